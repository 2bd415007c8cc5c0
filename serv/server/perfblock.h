// The performance-counter block: a named shared-memory block of the pinned KZLPerfCounters layout
// that an outside monitor reads while the service runs. The service creates it (mode 0600, owned
// by the service's user) and publishes it through pCounterBlock; connections take and give back
// the 32 client slots. Slot addresses come from the layout and a mask this process keeps, never
// from values read back from the block, which other processes of the user can write.
#pragma once

#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/perfcounters.h"

// The block's name and size.
inline constexpr const char* kPerfBlockName = "VOKTAWEB_PERFMON_BLOCK";
inline constexpr uint32_t kPerfBlockSize = 4096;
inline constexpr uint32_t kPerfFirstSlotOffset = 68;
inline constexpr uint32_t kPerfSlotCount = 32;

// Creates (or opens, keeping its totals) the block `name` and publishes it in pCounterBlock.
// Returns 1 when a block exists. A block that cannot be made, one that belongs to another user or
// one too small for the layout is refused: CXIO "3011" is logged at severity 3 and pCounterBlock
// stays null. Called on the start-up thread before other threads run.
VRNK_EXPORT int createPerfBlock(const char* name = kPerfBlockName);
// Ends the block's life as a name at the end of the run: the name is removed (a monitor that has
// the block open keeps reading it) while this process's view and pCounterBlock stay valid.
VRNK_EXPORT void closePerfBlock();
// Takes the view away too and clears pCounterBlock. Requires: no thread updates the counters.
VRNK_EXPORT void unmapPerfBlock();

// Takes the slot one above the highest slot in use, zeroes it and stores the connection id.
// Null when there is no block or slot 31 is in use; the block's totals count the connection all
// the same.
VRNK_EXPORT KZLPerfClient* allocPerfSlot(uint32_t connectionId);
// Gives a slot back; its bytes stay until it is taken again. Null, or a slot not of this
// process's block, does nothing.
VRNK_EXPORT void releasePerfSlot(KZLPerfClient* slot);

// Counter updates of the server's events; each does nothing without a block.
VRNK_EXPORT void perfSetConnections(int count);
// One request read on a connection whose count is now `connectionRequests`.
VRNK_EXPORT void perfCountRequest(KZLPerfClient* slot, uint32_t connectionRequests);
VRNK_EXPORT void perfCountRows(uint32_t rows);
