// The library's counted allocator. Every library allocation goes through it; one process-wide byte
// count follows the live blocks and is mirrored into the published performance-counter block.
// Thread-safe; the count is exact whenever it is read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vrnk/export.h"

extern "C" {

// A new zero-filled block of at least `size` bytes (0 counts as 4), or null when memory is exhausted.
VRNK_EXPORT void* KZLmemAlloc(uint32_t size);
// Resizes a block (null allocates; 0 counts as 4). Bytes added by growth are zero. On failure returns
// null and the old block stays valid and counted.
VRNK_EXPORT void* KZLmemRealloc(void* block, uint32_t size);
// Releases a block; null is ignored.
VRNK_EXPORT void KZLmemFree(void* block);

// Bytes currently held in the allocator's blocks, measured as the heap's own size of each block.
VRNK_EXPORT uint32_t KZLmemBytesInUse(void);
// Sets the byte counter (the allocation tracer's reset uses it).
VRNK_EXPORT void KZLmemSetBytesInUse(uint32_t bytes);

}  // extern "C"

namespace vrnk {
// Stores 0 into the published block's heapBytes (the allocation tracer's reset); the next change
// of the count stores the whole count there again.
VRNK_EXPORT void clearPublishedHeapBytes();
}  // namespace vrnk

namespace vrnk::testing {
// Fault injection for tests: after `n` more successful allocations, every allocation (and growth)
// fails until reset with a negative n.
VRNK_EXPORT void failAllocationsAfter(long n);
}  // namespace vrnk::testing
