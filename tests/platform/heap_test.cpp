// Private heaps: the byte budget, zero-filled blocks and growth, and blocks of other heaps.
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool allZero(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

TEST(Heap, HandsOutAtMostItsBudget) {
  // In both calls the first size is larger than the second, and no heap is created.
  EXPECT_EQ(platform::heapCreate(10, 0), nullptr);
  EXPECT_EQ(platform::heapCreate(200, 100), nullptr);
  platform::Heap* heap = platform::heapCreate(0, 100);
  ASSERT_NE(heap, nullptr);
  void* a = platform::heapAlloc(heap, 60);
  ASSERT_NE(a, nullptr);
  // With 60 of 100 bytes in use, 41 more would make 101 and is refused, while the 40 below fills
  // the budget exactly.
  EXPECT_EQ(platform::heapAlloc(heap, 41), nullptr);
  void* b = platform::heapAlloc(heap, 40);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(platform::heapBytesInUse(heap), 100u);
  EXPECT_EQ(platform::heapRealloc(heap, b, 41), nullptr);  // no room: the block stays as it was
  EXPECT_TRUE(platform::heapFree(heap, a));
  // Only b's 40 bytes are in use now. Growing to 100 fits because the old size is not counted
  // beside the new one, which would make 140.
  b = platform::heapRealloc(heap, b, 100);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(platform::heapBytesInUse(heap), 100u);
  platform::heapDestroy(heap);  // releases b with it
}

TEST(Heap, NewBlocksAndGrowthAreZero) {
  platform::Heap* heap = platform::heapCreate(0, 1 << 20);
  auto* a = static_cast<char*>(platform::heapAlloc(heap, 1000));
  ASSERT_TRUE(a && allZero(a, 1000));
  // Non-zero filler makes stale bytes visible: after the shrink to 10, bytes 10 to 999 must come
  // back as zero when the block grows again.
  std::memset(a, 'x', 1000);
  a = static_cast<char*>(platform::heapRealloc(heap, a, 10));
  ASSERT_NE(a, nullptr);
  a = static_cast<char*>(platform::heapRealloc(heap, a, 5000));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::memcmp(a, "xxxxxxxxxx", 10), 0);
  EXPECT_TRUE(allZero(a + 10, 4990));
  EXPECT_TRUE(platform::heapFree(heap, a));
  platform::heapDestroy(heap);
}

TEST(Heap, BlocksOfAnotherHeapAreRefused) {
  platform::Heap* one = platform::heapCreate(0, 100);
  platform::Heap* two = platform::heapCreate(0, 100);
  void* a = platform::heapAlloc(one, 10);
  // A refusal leaves the block untouched and still owned by its first heap, which can free it
  // below.
  EXPECT_FALSE(platform::heapFree(two, a));
  EXPECT_EQ(platform::heapRealloc(two, a, 20), nullptr);
  EXPECT_FALSE(platform::heapFree(one, nullptr));
  EXPECT_TRUE(platform::heapFree(one, a));
  platform::heapDestroy(one);
  platform::heapDestroy(two);
}

}  // namespace
