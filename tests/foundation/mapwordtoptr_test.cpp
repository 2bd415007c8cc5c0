// CKZLMapWordToPtr against std::unordered_map over seeded random operations; buckets, iteration,
// storage release and CKZLContainer's ids.
#include "vrnk/mapwordtoptr.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "testutil.h"
#include "vrnk/kzlmem.h"

namespace {

// Turns a small number into a pointer value that the tests only store and compare, never
// dereference.
void* p(uintptr_t n) { return reinterpret_cast<void*>(n); }

// Every (key, value) by iteration, in iteration order.
std::vector<std::pair<uint32_t, void*>> walk(const CKZLMapWordToPtr& map) {
  std::vector<std::pair<uint32_t, void*>> out;
  // The header has no step expression because GetNextAssoc moves pos itself and leaves it null
  // after the last entry. An empty map starts at null, so the body never runs.
  for (POSITION pos = map.GetStartPosition(); pos;) {
    uint32_t key;
    void* value;
    map.GetNextAssoc(pos, key, value);
    out.emplace_back(key, value);
  }
  return out;
}

TEST(CKZLMapWordToPtr, RandomOperationsMatchAnUnorderedMap) {
  struct Shape {
    unsigned buckets;
    int blockSize;
  } shapes[] = {{17, 10}, {1, 1}, {1000, 0}, {3, 7}};
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.buckets);
    // A fixed seed per shape, 17 * 31 + 5 = 532 for the first, makes a failing run repeat exactly.
    std::mt19937 rng(shape.buckets * 31 + 5);
    CKZLMapWordToPtr map(shape.blockSize);
    map.InitHashTable(shape.buckets, rng() % 2);
    std::unordered_map<uint32_t, void*> m;
    auto key = [&] {  // small keys collide often; some span the whole range
      return rng() % 4 ? uint32_t(rng() % 300) : uint32_t(rng());
    };
    for (int step = 0; step < 6000; ++step) {
      const uint32_t k = key();
      switch (rng() % 6) {
        case 0:
        case 1:
          // Values start at 1, so a null value in either map can only come from the operator[]
          // insertion in case 2.
          map.SetAt(k, p(step + 1));
          m[k] = p(step + 1);
          break;
        case 2:
          ASSERT_EQ(map[k], m[k]);  // both insert a null value when absent
          break;
        case 3:
        case 4:
          ASSERT_EQ(map.RemoveKey(k), int(m.erase(k)));
          break;
        case 5: {
          // A marker above the largest stored value, 6000, so a lookup that wrongly wrote a stored
          // value on a miss would show.
          void* value = p(12345);
          const int found = map.Lookup(k, value);
          ASSERT_EQ(found, m.count(k) ? 1 : 0);
          // On a miss the caller's variable must stay as it was. m[k] is evaluated only on a hit,
          // so this check cannot insert into the reference map.
          ASSERT_EQ(value, found ? m[k] : p(12345));
          break;
        }
      }
      ASSERT_EQ(map.GetCount(), int(m.size()));
      ASSERT_EQ(map.GetHashTableSize(), shape.buckets);
    }
    const auto seen = walk(map);
    ASSERT_EQ(seen.size(), m.size());
    // Building a std::map merges equal keys, so an entry visited twice would make fromMap smaller
    // than m even though the walk's length matched.
    std::map<uint32_t, void*> fromMap(seen.begin(), seen.end());
    ASSERT_EQ(fromMap.size(), m.size());  // no entry twice
    for (const auto& [k, v] : m) ASSERT_EQ(fromMap[k], v);
    map.RemoveAll();
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.GetStartPosition(), nullptr);
  }
}

TEST(CKZLMapWordToPtr, IterationRunsByBucketNewestFirst) {
  CKZLMapWordToPtr map;
  // Keys hash by dropping their low 4 bits: 16 and 17 share bucket 1, 0 sits in bucket 0,
  // 16 * 17 = 272 wraps around to bucket 0 too.
  for (uint32_t key : {16u, 0u, 17u, 272u, 48u}) map[key] = p(key + 1);
  std::vector<uint32_t> order;
  for (const auto& entry : walk(map)) order.push_back(entry.first);
  // 16, 17 and 272 shift to 1, 1 and 17, and 17 modulo 17 buckets is 0. Bucket 0 therefore yields
  // 272 before the older 0, bucket 1 yields 17 before 16, and 48 follows from bucket 3.
  EXPECT_EQ(order, (std::vector<uint32_t>{272, 0, 17, 16, 48}));
}

TEST(CKZLMapWordToPtr, LastRemovalFreesTheTableAndBlocks) {
  const uint32_t base = KZLmemBytesInUse();
  CKZLMapWordToPtr map;
  map[16] = p(1);
  map[17] = p(2);
  EXPECT_GT(KZLmemBytesInUse(), base);
  EXPECT_EQ(map.RemoveKey(16), 1);
  // A repeated removal while 17 is still stored reports 0 and must not disturb the count that
  // triggers the final release.
  EXPECT_EQ(map.RemoveKey(16), 0);
  EXPECT_EQ(map.RemoveKey(17), 1);
  EXPECT_EQ(KZLmemBytesInUse(), base);
  map[5] = p(3);  // a later insertion allocates again
  void* value = nullptr;
  EXPECT_EQ(map.Lookup(5, value), 1);
  EXPECT_EQ(value, p(3));
}

TEST(CKZLMapWordToPtr, RefusedTableSizes) {
  CKZLMapWordToPtr map;
  // A refused size throws and leaves the default of 17 buckets in place.
  EXPECT_EQ(errorCodeOf([&] { map.InitHashTable(0); }), "5501");
  EXPECT_EQ(map.GetHashTableSize(), 17u);
  map[1] = p(1);
  EXPECT_EQ(errorCodeOf([&] { map.InitHashTable(101); }), "5501");  // would orphan the entry
  EXPECT_EQ(map.GetHashTableSize(), 17u);
  void* value = nullptr;
  EXPECT_EQ(map.Lookup(1, value), 1);
  POSITION none = nullptr;
  uint32_t key;
  EXPECT_EQ(errorCodeOf([&] { map.GetNextAssoc(none, key, value); }), "5501");
}

TEST(CKZLContainer, IssuesIdsAndRemovesOnce) {
  CKZLContainer c;
  int a, b;
  EXPECT_EQ(c.add(&a), 1u);
  EXPECT_EQ(c.add(&b), 2u);
  EXPECT_EQ(c.locate(2), &b);
  EXPECT_EQ(c.remove(1), 1);
  EXPECT_EQ(c.remove(1), 0);
  EXPECT_EQ(c.locate(1), nullptr);
  EXPECT_EQ(c.GetCount(), 2);  // locate left an entry behind for id 1
  // Ids are not reused: 1 was removed, yet the next id is 3.
  EXPECT_EQ(c.add(&a), 3u);
}

}  // namespace
