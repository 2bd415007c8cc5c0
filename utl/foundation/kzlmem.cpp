// The counted allocator over the C library heap. The heap's own size of a block
// (malloc_usable_size) is what the byte counter adds and subtracts, so the counter returns exactly
// to its baseline when every block is freed.
#include "vrnk/kzlmem.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "vrnk/kzlobject.h"
#include "vrnk/perfcounters.h"

KZLPerfCounters* pCounterBlock = nullptr;

namespace {

std::atomic<uint32_t> bytesInUse{0};
// Allocations left before injected failures start; negative means no injection.
std::atomic<long> allocationsBeforeFailure{-1};

bool injectedFailure() {
  long left = allocationsBeforeFailure.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) return true;
    if (allocationsBeforeFailure.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
      return false;
  }
  return false;
}

// Adds a signed delta and mirrors the new value into the published block.
void account(int64_t delta) {
  const uint32_t now =
      bytesInUse.fetch_add(static_cast<uint32_t>(delta), std::memory_order_relaxed) +
      static_cast<uint32_t>(delta);
  if (KZLPerfCounters* block = pCounterBlock) vrnk::perfStore(block->heapBytes, now);
}

}  // namespace

extern "C" {

void* KZLmemAlloc(uint32_t size) {
  if (size == 0) size = 4;
  if (injectedFailure()) return nullptr;
  void* block = std::malloc(size);
  if (!block) return nullptr;
  const size_t real = malloc_usable_size(block);
  std::memset(block, 0, real);
  account(int64_t(real));
  return block;
}

void* KZLmemRealloc(void* block, uint32_t size) {
  if (!block) return KZLmemAlloc(size);
  if (size == 0) size = 4;
  const size_t oldReal = malloc_usable_size(block);
  if (size > oldReal && injectedFailure()) return nullptr;
  void* moved = std::realloc(block, size);
  if (!moved) return nullptr;
  const size_t newReal = malloc_usable_size(moved);
  if (newReal > oldReal) std::memset(static_cast<char*>(moved) + oldReal, 0, newReal - oldReal);
  account(int64_t(newReal) - int64_t(oldReal));
  return moved;
}

void KZLmemFree(void* block) {
  if (!block) return;
  const size_t real = malloc_usable_size(block);
  std::free(block);
  account(-int64_t(real));
}

uint32_t KZLmemBytesInUse(void) { return bytesInUse.load(std::memory_order_relaxed); }

void KZLmemSetBytesInUse(uint32_t bytes) {
  bytesInUse.store(bytes, std::memory_order_relaxed);
  if (KZLPerfCounters* block = pCounterBlock) vrnk::perfStore(block->heapBytes, bytes);
}

}  // extern "C"

namespace vrnk::testing {
void failAllocationsAfter(long n) { allocationsBeforeFailure.store(n < 0 ? -1 : n); }
}  // namespace vrnk::testing

void* CKZLObject::malloc(size_t size) {
  return size > UINT32_MAX ? nullptr : KZLmemAlloc(static_cast<uint32_t>(size));
}

void CKZLObject::free(void* block) { KZLmemFree(block); }

void* CKZLObject::realloc(void* block, size_t size) {
  return size > UINT32_MAX ? nullptr : KZLmemRealloc(block, static_cast<uint32_t>(size));
}
