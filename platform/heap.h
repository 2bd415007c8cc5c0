// Private heaps: separate byte budgets over the C library heap. Every block a heap hands out is
// zero-filled, and so is every byte a reallocation adds, so no block ever shows bytes of an
// earlier one. A heap may be used from several threads at once.
#pragma once

#include <cstddef>

namespace platform {

struct Heap;

// A heap that hands out at most `maximumBytes` bytes at a time (block sizes as asked, no overhead
// counted). `initialBytes` is the size the heap is expected to start with and may not exceed the
// maximum. Null when refused.
Heap* heapCreate(size_t initialBytes, size_t maximumBytes);
// Releases the heap and every block still in it.
void heapDestroy(Heap* heap);
// A zero-filled block of `bytes` bytes, or null when the budget or memory is exhausted.
void* heapAlloc(Heap* heap, size_t bytes);
// Resizes a block of this heap (bytes added are zero); null on failure, when the block stays valid.
void* heapRealloc(Heap* heap, void* block, size_t bytes);
// Returns a block of this heap; false for null.
bool heapFree(Heap* heap, void* block);
// Bytes currently handed out.
size_t heapBytesInUse(const Heap* heap);

}  // namespace platform
