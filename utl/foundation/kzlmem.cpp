// The counted allocator over the C library heap. The heap's own size of a block
// (malloc_usable_size) is what the byte counter adds and subtracts, so the counter returns exactly
// to its baseline when every block is freed.
//
// The counter is kept in shares, one per thread, so that threads allocating at once never write
// the same cache line: a share is written by its own thread only, with plain loads and stores.
// Each share holds two totals that only grow, the bytes allocated and the bytes released; the
// count is their difference summed over all shares, read on demand (KZLmemBytesInUse). While a
// counter block is published, every change also goes to the block's heapBytes, because an outside
// monitor reads that field at any time.
#include "vrnk/kzlmem.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "vrnk/kzlobject.h"
#include "vrnk/perfcounters.h"

KZLPerfCounters* pCounterBlock = nullptr;

namespace {

constexpr size_t kCacheLine = 64;
// From this size on, blocks come from calloc (see KZLmemAlloc).
constexpr uint32_t kCallocFrom = 4096;

struct alignas(kCacheLine) Share {
  std::atomic<uint64_t> allocated{0};
  std::atomic<uint64_t> released{0};
  // Set while a thread owns the share; a share whose thread has ended is taken by the next new
  // thread, totals and all, so shares never outnumber the threads alive at once.
  std::atomic<bool> owned{false};
  // Updated with atomic additions: the share of threads past their thread-local teardown.
  bool common = false;
  Share* next = nullptr;
};

// Every share ever made, newest first; shares are never freed.
std::atomic<Share*> shares{nullptr};
// What KZLmemSetBytesInUse adds to the difference of the totals.
alignas(kCacheLine) std::atomic<uint64_t> adjustment{0};

// Allocations left before injected failures start; negative means no injection. Read by every
// allocation, written only by tests: alone on its line, so that the reads stay local.
alignas(kCacheLine) std::atomic<long> allocationsBeforeFailure{-1};

// The published block whose heapBytes holds the count; null until the first change after a block
// is published, and again after the tracer clears the field.
alignas(kCacheLine) std::atomic<KZLPerfCounters*> mirrorBlock{nullptr};
std::mutex mirrorLock;

void link(Share* s) {
  Share* head = shares.load(std::memory_order_relaxed);
  do s->next = head;
  while (!shares.compare_exchange_weak(head, s, std::memory_order_release, std::memory_order_relaxed));
}

Share* commonShare() {
  static Share* common = [] {
    Share* s = new Share;
    s->common = true;
    s->owned.store(true);
    link(s);
    return s;
  }();
  return common;
}

// The calling thread's share; the initial-exec model keeps its lookup a single load.
__attribute__((tls_model("initial-exec"))) thread_local Share* myShare = nullptr;

// Hands the share back when its thread ends. Blocks freed later in the thread's teardown (by
// other thread-local destructors) count in the common share.
struct ShareOwner {
  Share* share = nullptr;
  ~ShareOwner() {
    myShare = commonShare();
    if (share) share->owned.store(false, std::memory_order_release);
  }
};
thread_local ShareOwner shareOwner;

__attribute__((noinline)) Share* claimShare() {
  Share* found = nullptr;
  for (Share* s = shares.load(std::memory_order_acquire); s && !found; s = s->next) {
    bool free = false;
    if (!s->owned.load(std::memory_order_relaxed) &&
        s->owned.compare_exchange_strong(free, true, std::memory_order_acquire))
      found = s;
  }
  if (!found) {
    commonShare();  // made first, so that a thread's teardown never needs to allocate
    found = new Share;
    found->owned.store(true, std::memory_order_relaxed);
    link(found);
  }
  shareOwner.share = found;
  myShare = found;
  return found;
}

inline Share* share() {
  Share* s = myShare;
  return s ? s : claimShare();
}

inline void bump(Share* s, std::atomic<uint64_t>& total, uint64_t n) {
  if (s->common) [[unlikely]]
    total.fetch_add(n, std::memory_order_release);
  else
    total.store(total.load(std::memory_order_relaxed) + n, std::memory_order_release);
}

uint32_t countNow() {
  // Releases first, then allocations: a release seen here happened after its allocation, which
  // the second pass therefore sees too, so the difference never counts a release without it. The
  // second pass takes the list afresh for the same reason: the allocation may lie in a share made
  // after the first pass began.
  uint64_t released = 0;
  uint64_t allocated = 0;
  for (Share* s = shares.load(std::memory_order_acquire); s; s = s->next)
    released += s->released.load(std::memory_order_acquire);
  for (Share* s = shares.load(std::memory_order_acquire); s; s = s->next)
    allocated += s->allocated.load(std::memory_order_acquire);
  return uint32_t(allocated - released + adjustment.load(std::memory_order_acquire));
}

// Carries a change into the published block: its heapBytes is itself a count, changed by one
// atomic addition, so it holds the exact count at every moment an outside reader looks.
__attribute__((noinline)) void mirror(KZLPerfCounters* block, int64_t delta) {
  if (mirrorBlock.load(std::memory_order_acquire) != block) {
    // A block newly published (on the start-up thread, before other threads allocate) or cleared
    // by the allocation tracer: the count so far, which already holds this change, is stored.
    std::lock_guard<std::mutex> guard(mirrorLock);
    if (mirrorBlock.load(std::memory_order_relaxed) != block) {
      vrnk::perfStore(block->heapBytes, countNow());
      mirrorBlock.store(block, std::memory_order_release);
      return;
    }
  }
  vrnk::perfAdd(block->heapBytes, uint32_t(delta));
}

inline void account(Share* s, int64_t delta) {
  if (delta >= 0)
    bump(s, s->allocated, uint64_t(delta));
  else
    bump(s, s->released, uint64_t(-delta));
  if (KZLPerfCounters* block = pCounterBlock) [[unlikely]] {
    mirror(block, delta);
  } else if (mirrorBlock.load(std::memory_order_relaxed)) [[unlikely]] {
    mirrorBlock.store(nullptr);  // withdrawn: a block published later starts from the count
  }
}

inline bool injectedFailure() {
  long left = allocationsBeforeFailure.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) return true;
    if (allocationsBeforeFailure.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
      return false;
  }
  return false;
}

}  // namespace

extern "C" {

void* KZLmemAlloc(uint32_t size) {
  if (size == 0) size = 4;
  if (injectedFailure()) [[unlikely]]
    return nullptr;
  void* block;
  size_t real;
  if (size < kCallocFrom) {
    // Small blocks come from the heap's per-thread cache, which calloc passes by; clearing them
    // here costs less than calloc's own path.
    block = std::malloc(size);
    if (!block) return nullptr;
    real = malloc_usable_size(block);
    std::memset(block, 0, real);
  } else {
    // Large blocks are cleared by calloc, which skips memory the system hands out zeroed; only
    // the slack the heap adds beyond the size asked for is cleared here.
    block = std::calloc(1, size);
    if (!block) return nullptr;
    real = malloc_usable_size(block);
    if (real > size) std::memset(static_cast<char*>(block) + size, 0, real - size);
  }
  account(share(), int64_t(real));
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
  account(share(), int64_t(newReal) - int64_t(oldReal));
  return moved;
}

void KZLmemFree(void* block) {
  if (!block) return;
  const size_t real = malloc_usable_size(block);
  std::free(block);
  account(share(), -int64_t(real));
}

uint32_t KZLmemBytesInUse(void) { return countNow(); }

void KZLmemSetBytesInUse(uint32_t bytes) {
  adjustment.fetch_add(uint64_t(bytes - countNow()), std::memory_order_acq_rel);
  if (KZLPerfCounters* block = pCounterBlock) {
    std::lock_guard<std::mutex> guard(mirrorLock);
    mirrorBlock.store(block);
    vrnk::perfStore(block->heapBytes, bytes);
  }
}

}  // extern "C"

void vrnk::clearPublishedHeapBytes() {
  std::lock_guard<std::mutex> guard(mirrorLock);
  if (KZLPerfCounters* block = pCounterBlock) vrnk::perfStore(block->heapBytes, 0);
  mirrorBlock.store(nullptr);
}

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
