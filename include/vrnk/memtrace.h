// The allocation tracer: a traced form of the library allocator for debugging sessions. It records
// each live block with the source file and line that asked for it (up to 2700 blocks), can log
// every allocation and release, lists the blocks not yet freed, and checks a guard word behind
// each small block. Everything goes to the message log at severity 2. Tracing is off until
// deTraceControl(0, 1).
//
// Blocks from deTraceAlloc and deTraceReAlloc are ordinary allocator blocks (KZLmemFree and
// KZLmemRealloc accept them) with 4 bytes of guard behind them; the guard is checked only while the
// block is released through deTraceFree or deTraceReAlloc. Calls are serialized by a lock.
#pragma once

#include <cstdint>

#include "vrnk/export.h"

extern "C" {

// KZLmemAlloc(size), recorded under file and line (a null file counts as "").
VRNK_EXPORT void* deTraceAlloc(uint32_t size, const char* file, int line);
// A null block is deTraceAlloc; otherwise KZLmemRealloc, and the record moves to the new block.
// On failure null, and the old block stays valid and recorded.
VRNK_EXPORT void* deTraceReAlloc(void* block, uint32_t size, const char* file, int line);
// Forgets the block's record and releases it with KZLmemFree.
VRNK_EXPORT void deTraceFree(void* block);
// Empties the record table (the options stay) and zeroes the published heap byte count.
VRNK_EXPORT void deTraceReset(void);
// Logs the recorded blocks of at least minSize bytes (unless totalsOnly), then the totals.
VRNK_EXPORT void deTraceDump(short minSize, int totalsOnly);
// Logs a "Bad end size" line for every recorded block under 4096 bytes whose guard was overwritten.
VRNK_EXPORT void deTraceCheck(void);
// Sets option `code`: 0 tracing on, 1 record releases only, 2 log each call, 3 check on each call,
// 4 ignore blocks below `value` bytes, 5 ignore blocks above `value` bytes, 10 log when the
// sequence number reaches `value`. Other codes are ignored.
VRNK_EXPORT void deTraceControl(int code, int value);

}  // extern "C"
