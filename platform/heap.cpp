// Private heaps over malloc (see heap.h). Each block carries a small header that links it into its
// heap, so that destroying the heap releases what is left and a block of another heap is refused.
#include "platform/heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// Hands out zero-filled blocks charged against a per-heap byte limit. This header sits directly
// before the bytes the caller sees, so a block pointer leads back to its size, its owner and its
// neighbours in the heap's list. Allocating, resizing and freeing update the list and the byte
// count together under the heap's mutex.
struct alignas(16) BlockHeader {
  BlockHeader* prev;
  BlockHeader* next;
  size_t size;
  Heap* owner;
};
static_assert(sizeof(BlockHeader) % 16 == 0);

BlockHeader* headerOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }
void* blockOf(BlockHeader* h) { return h + 1; }

}  // namespace

struct Heap {
  std::mutex lock;
  size_t maximum;
  size_t inUse = 0;
  BlockHeader* blocks = nullptr;

  void link(BlockHeader* h) {
    h->prev = nullptr;
    h->next = blocks;
    if (blocks) blocks->prev = h;
    blocks = h;
  }
  void unlink(BlockHeader* h) {
    if (h->prev) h->prev->next = h->next;
    else blocks = h->next;
    if (h->next) h->next->prev = h->prev;
  }
  // Subtracting avoids the overflow that inUse + extra could have, and relies on inUse never
  // exceeding maximum: with 70 of 100 in use, 30 fits and 31 does not.
  bool fits(size_t extra) const { return extra <= maximum - inUse; }
};

Heap* heapCreate(size_t initialBytes, size_t maximumBytes) {
  // The initial size is only checked against the maximum; nothing is reserved.
  if (maximumBytes == 0 || initialBytes > maximumBytes) return nullptr;
  Heap* heap = new (std::nothrow) Heap;
  if (heap) heap->maximum = maximumBytes;
  return heap;
}

void heapDestroy(Heap* heap) {
  if (!heap) return;
  // No lock is taken, so no other thread may still be using the heap.
  for (BlockHeader* h = heap->blocks; h;) {
    BlockHeader* next = h->next;
    std::free(h);
    h = next;
  }
  delete heap;
}

void* heapAlloc(Heap* heap, size_t bytes) {
  if (!heap || bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  std::lock_guard<std::mutex> guard(heap->lock);
  if (!heap->fits(bytes)) return nullptr;
  auto* h = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + bytes));
  if (!h) return nullptr;
  h->size = bytes;
  h->owner = heap;
  heap->link(h);
  heap->inUse += bytes;
  return blockOf(h);
}

void* heapRealloc(Heap* heap, void* block, size_t bytes) {
  if (!block) return heapAlloc(heap, bytes);
  if (!heap || bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  std::lock_guard<std::mutex> guard(heap->lock);
  BlockHeader* h = headerOf(block);
  if (h->owner != heap) return nullptr;
  const size_t old = h->size;
  if (bytes > old && !heap->fits(bytes - old)) return nullptr;
  // Taken out of the list first, because realloc may move the block and leave its neighbours
  // pointing at the old address. If realloc fails, the old block is untouched and is linked again.
  heap->unlink(h);
  auto* moved = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + bytes));
  if (!moved) {
    heap->link(h);
    return nullptr;
  }
  // realloc leaves added bytes undefined; growing from 10 to 16 clears the 6 bytes from offset 10.
  if (bytes > old) std::memset(reinterpret_cast<char*>(blockOf(moved)) + old, 0, bytes - old);
  moved->size = bytes;
  heap->link(moved);
  heap->inUse = heap->inUse - old + bytes;
  return blockOf(moved);
}

bool heapFree(Heap* heap, void* block) {
  if (!heap || !block) return false;
  std::lock_guard<std::mutex> guard(heap->lock);
  BlockHeader* h = headerOf(block);
  if (h->owner != heap) return false;
  heap->unlink(h);
  heap->inUse -= h->size;
  h->owner = nullptr;
  std::free(h);
  return true;
}

size_t heapBytesInUse(const Heap* heap) {
  if (!heap) return 0;
  std::lock_guard<std::mutex> guard(const_cast<Heap*>(heap)->lock);
  return heap->inUse;
}

}  // namespace platform
