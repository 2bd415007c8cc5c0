// The counted allocator: zero-filling, exact accounting, the published counter and threads.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "vrnk/kzlmem.h"
#include "vrnk/kzlobject.h"
#include "vrnk/perfcounters.h"

namespace {

bool allZero(const void* block, size_t n) {
  const auto* p = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// Publishes a local counter block for the scope of a test.
struct PublishedBlock {
  KZLPerfCounters block{};
  PublishedBlock() { pCounterBlock = &block; }
  ~PublishedBlock() { pCounterBlock = nullptr; }
};

TEST(KZLmem, AllocGrowShrinkFreeReturnsToBaselineAndIsMirrored) {
  PublishedBlock published;
  for (uint32_t size : {0u, 1u, 100u, 4096u, 1u << 20}) {
    SCOPED_TRACE(size);
    const uint32_t base = KZLmemBytesInUse();
    void* p = KZLmemAlloc(size);
    ASSERT_NE(p, nullptr);
    const size_t real = malloc_usable_size(p);
    EXPECT_GE(real, size == 0 ? 4u : size);
    EXPECT_TRUE(allZero(p, real));
    EXPECT_EQ(KZLmemBytesInUse() - base, real);
    EXPECT_EQ(published.block.heapBytes, KZLmemBytesInUse());

    std::memset(p, 0xAB, real);
    void* grown = KZLmemRealloc(p, uint32_t(real * 3 + 7));
    ASSERT_NE(grown, nullptr);
    const size_t grownReal = malloc_usable_size(grown);
    EXPECT_EQ(static_cast<unsigned char*>(grown)[real - 1], 0xAB);
    EXPECT_TRUE(allZero(static_cast<char*>(grown) + real, grownReal - real));
    EXPECT_EQ(KZLmemBytesInUse() - base, grownReal);
    EXPECT_EQ(published.block.heapBytes, KZLmemBytesInUse());

    void* shrunk = KZLmemRealloc(grown, 0);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(KZLmemBytesInUse() - base, malloc_usable_size(shrunk));
    KZLmemFree(shrunk);
    EXPECT_EQ(KZLmemBytesInUse(), base);
    EXPECT_EQ(published.block.heapBytes, base);
  }
  KZLmemFree(nullptr);  // ignored
  void* fresh = KZLmemRealloc(nullptr, 10);  // a null block allocates
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(allZero(fresh, 10));
  KZLmemFree(fresh);
}

TEST(KZLmem, CounterIsExactUnderConcurrentUse) {
  const uint32_t base = KZLmemBytesInUse();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      std::vector<void*> held;
      for (int i = 0; i < 20000; ++i) {
        held.push_back(KZLmemAlloc(uint32_t((i * 37 + t) % 700)));
        if (i % 3 == 0) held.back() = KZLmemRealloc(held.back(), uint32_t(i % 1500));
        if (held.size() > 50) {
          KZLmemFree(held.front());
          held.erase(held.begin());
        }
      }
      for (void* p : held) KZLmemFree(p);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(KZLmemBytesInUse(), base);
}

// Blocks allocated on one thread and freed on another, while a third thread reads the count: the
// count never drops below what the test holds, and is exact once all is freed.
TEST(KZLmem, CountReadDuringCrossThreadFreesNeverUndercounts) {
  const uint32_t base = KZLmemBytesInUse();
  std::mutex lock;
  std::deque<void*> handed;
  std::atomic<bool> done{false};
  std::atomic<long> undercounts{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);

  std::thread producer([&] {
    for (int i = 0; i < 200000 && std::chrono::steady_clock::now() < deadline; ++i) {
      void* p = KZLmemAlloc(uint32_t(16 + i % 300));
      std::lock_guard<std::mutex> guard(lock);
      handed.push_back(p);
    }
    done = true;
  });
  std::thread consumer([&] {
    for (;;) {
      void* p = nullptr;
      {
        std::lock_guard<std::mutex> guard(lock);
        if (!handed.empty()) {
          p = handed.front();
          handed.pop_front();
        } else if (done) {
          return;
        }
      }
      KZLmemFree(p);
    }
  });
  std::thread reader([&] {
    while (!done)
      if (int32_t(KZLmemBytesInUse() - base) < 0) ++undercounts;
  });
  producer.join();
  consumer.join();
  reader.join();
  EXPECT_EQ(undercounts.load(), 0);
  EXPECT_EQ(KZLmemBytesInUse(), base);
}

// A thread whose thread-local objects free library blocks as it ends, and threads started after
// it that take over the counts of ended ones.
TEST(KZLmem, CountStaysExactAcrossThreadEnds) {
  struct Holder {
    void* block = nullptr;
    ~Holder() { KZLmemFree(block); }
  };
  const uint32_t base = KZLmemBytesInUse();
  void* survivor = nullptr;
  for (int round = 0; round < 20; ++round) {
    std::thread([&, round] {
      static thread_local Holder holder;  // made before the thread's first allocation
      holder.block = KZLmemAlloc(100);
      void* kept = KZLmemAlloc(uint32_t(200 + round));
      if (round == 0) survivor = kept;  // freed later by another thread
      else KZLmemFree(kept);
    }).join();
  }
  EXPECT_GT(KZLmemBytesInUse(), base);
  KZLmemFree(survivor);
  EXPECT_EQ(KZLmemBytesInUse(), base);
}

// heapBytes follows the count while threads allocate at once, and a block published again after
// a withdrawal, or cleared by the tracer, starts from the whole count.
TEST(KZLmem, PublishedCountFollowsThreadsAndRepublication) {
  const uint32_t base = KZLmemBytesInUse();
  void* kept = KZLmemAlloc(1000);
  {
    PublishedBlock published;
    void* first = KZLmemAlloc(10);  // published before other threads run
    EXPECT_EQ(published.block.heapBytes, KZLmemBytesInUse());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([t] {
        std::vector<void*> held;
        for (int i = 0; i < 5000; ++i) {
          held.push_back(KZLmemAlloc(uint32_t(8 + (i * 13 + t) % 600)));
          if (held.size() > 20) {
            KZLmemFree(held.front());
            held.erase(held.begin());
          }
        }
        for (void* p : held) KZLmemFree(p);
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(published.block.heapBytes, KZLmemBytesInUse());
    KZLmemFree(first);
    EXPECT_EQ(published.block.heapBytes, KZLmemBytesInUse());

    vrnk::clearPublishedHeapBytes();
    EXPECT_EQ(published.block.heapBytes, 0u);
    void* after = KZLmemAlloc(10);
    EXPECT_EQ(published.block.heapBytes, KZLmemBytesInUse());
    KZLmemFree(after);
  }
  void* unseen = KZLmemAlloc(5000);  // changes while nothing is published
  {
    PublishedBlock again;  // most likely at the same address as the first
    void* p = KZLmemAlloc(10);
    EXPECT_EQ(again.block.heapBytes, KZLmemBytesInUse());
    KZLmemFree(p);
    KZLmemFree(unseen);
    KZLmemFree(kept);
    EXPECT_EQ(again.block.heapBytes, KZLmemBytesInUse());
  }
  EXPECT_EQ(KZLmemBytesInUse(), base);
}

struct Counted : CKZLObject {
  static inline int constructed = 0;
  int value;
  Counted() : value(7) { ++constructed; }
};

TEST(KZLmem, FailedObjectAllocationYieldsNullAndRunsNoConstructor) {
  Counted::constructed = 0;
  vrnk::testing::failAllocationsAfter(0);
  Counted* none = new Counted;
  vrnk::testing::failAllocationsAfter(-1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(Counted::constructed, 0);

  const uint32_t base = KZLmemBytesInUse();
  Counted* some = new Counted;
  ASSERT_NE(some, nullptr);
  EXPECT_EQ(some->value, 7);
  EXPECT_GT(KZLmemBytesInUse(), base);
  delete some;
  EXPECT_EQ(KZLmemBytesInUse(), base);

  vrnk::testing::failAllocationsAfter(0);
  void* block = KZLmemAlloc(8);
  void* grown = KZLmemAlloc(8);
  vrnk::testing::failAllocationsAfter(-1);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(grown, nullptr);
  void* kept = KZLmemAlloc(8);
  vrnk::testing::failAllocationsAfter(0);
  EXPECT_EQ(KZLmemRealloc(kept, 4096), nullptr);  // a failed growth keeps the old block
  vrnk::testing::failAllocationsAfter(-1);
  static_cast<char*>(kept)[0] = 1;
  KZLmemFree(kept);
  EXPECT_EQ(KZLmemBytesInUse(), base);
}

}  // namespace
