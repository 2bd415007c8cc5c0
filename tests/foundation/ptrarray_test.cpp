// CKZLPtrArray against std::vector over seeded random operations, plus the range errors and the
// growth rules callers see.
#include "vrnk/ptrarray.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "testutil.h"
#include "vrnk/kzlmem.h"

namespace {

// Runs the same seeded operations on a CKZLPtrArray and on a std::vector that serves as the model,
// and compares sizes after each step and contents at the end of each seed. The stored pointers are
// plain numbers turned into addresses and are never dereferenced. The other tests pin down what
// random steps avoid: bad indexes, stale slots after shrinking, and allocations that fail. In
// those the array must raise its error and keep its elements.
void* p(uintptr_t n) { return reinterpret_cast<void*>(n); }

std::vector<void*> contents(const CKZLPtrArray& a) {
  std::vector<void*> out;
  for (int i = 0; i < a.GetSize(); ++i) out.push_back(a.GetAt(i));
  return out;
}

// The seeds are fixed, so a failure repeats exactly. Adding or moving a call to rng changes every
// later step of the run.
TEST(CKZLPtrArray, RandomOperationsMatchAVector) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // Gives 0 to n-1, and 0 for n = 0, where the modulo would otherwise divide by zero.
    auto below = [&](size_t n) { return int(rng() % (n ? n : 1)); };
    CKZLPtrArray a;
    std::vector<void*> m;
    // Starts at 1, so no inserted value can be mistaken for the null that fills gaps.
    uintptr_t next = 1;
    for (int step = 0; step < 4000; ++step) {
      switch (rng() % 13) {
        case 0:
        case 1:
          // Add returns the index of the new element, which is the size before the call.
          ASSERT_EQ(a.Add(p(next)), int(m.size()));
          m.push_back(p(next++));
          break;
        case 2: {
          const int index = below(m.size() + 5);
          a.SetAtGrow(index, p(next));
          // Slots between the old end and the index become null: with size 3 and index 6 the size
          // turns 7 and slots 3 to 5 are null.
          if (index >= int(m.size())) m.resize(index + 1, nullptr);
          m[index] = p(next++);
          break;
        }
        case 3: {
          // The count can be 0. Past the end that still grows the array: size 3, index 5, count 0
          // gives size 5.
          const int index = below(m.size() + 4), count = below(4);
          a.InsertAt(index, p(next), count);
          if (index >= int(m.size())) m.resize(index, nullptr);
          m.insert(m.begin() + index, count, p(next++));
          break;
        }
        case 4:
          if (!m.empty()) {
            const int index = below(m.size());
            // Between 0 and what is left from the index on, since a range past the end would raise
            // 5501.
            const int count = below(m.size() - index + 1);
            a.RemoveAt(index, count);
            m.erase(m.begin() + index, m.begin() + index + count);
          }
          break;
        case 5: {
          const int size = below(m.size() * 2 + 3);
          // The second argument is -1, 0 or 1. The model ignores it, because it must not affect
          // size or contents.
          a.SetSize(size, below(3) - 1);
          m.resize(size, nullptr);
          break;
        }
        case 6:
          if (!m.empty()) {
            const int index = below(m.size());
            a.SetAt(index, p(next));
            m[index] = p(next++);
          }
          break;
        case 7:
          if (m.size() < 2000) {  // doubles the array
            a += a;
            m.insert(m.end(), m.begin(), m.end());
          }
          break;
        case 8:
          // Inserting the array into itself doubles it, so the bound keeps these steps from
          // growing it without end.
          if (m.size() < 2000) {
            const int index = below(m.size() + 3);
            a.InsertAt(index, a);
            const std::vector<void*> copy = m;
            if (!copy.empty()) {  // an empty array inserts nothing, not even the gap
              if (index >= int(m.size())) m.resize(index, nullptr);
              m.insert(m.begin() + index, copy.begin(), copy.end());
            }
          }
          break;
        case 9: {
          CKZLPtrArray other;
          std::vector<void*> om;
          // The comma puts the same number into both containers before next moves on.
          for (int k = below(5); k > 0; --k) om.push_back(p(next)), other.Add(p(next++));
          const int index = below(m.size() + 2);
          a.InsertAt(index, other);
          // As with the array inserted into itself, an empty source leaves the size alone even
          // when the index lies past the end, unlike a count of 0 above.
          if (!om.empty()) {
            if (index >= int(m.size())) m.resize(index, nullptr);
            m.insert(m.begin() + index, om.begin(), om.end());
          }
          break;
        }
        case 10:
          // The model has no counterpart: giving back spare storage must not show in size or
          // contents.
          a.FreeExtra();
          break;
        case 11: {
          CKZLPtrArray copy(a);
          a = copy;  // the copy goes out of scope: a must hold its own storage
          break;
        }
        case 12:
          // Clears in about one step of 104, so the array has time to grow in between.
          if (rng() % 8 == 0) {
            a.RemoveAll();
            m.clear();
          }
          break;
      }
      ASSERT_EQ(a.GetSize(), int(m.size())) << "step " << step;
      ASSERT_EQ(a.GetUpperBound(), int(m.size()) - 1);
    }
    ASSERT_EQ(contents(a), m);
  }
}

TEST(CKZLPtrArray, RangeErrorsRaise5501AndChangeNothing) {
  CKZLPtrArray a;
  a.Add(p(1));
  a.Add(p(2));
  // The const reference selects the const operator[], which must check its range as well.
  const CKZLPtrArray& ca = a;
  // The array holds two elements, so 2 is the first bad index. RemoveAt(1, 2) starts inside but
  // would end at 3.
  const std::vector<std::function<void()>> calls = {
      [&] { a.GetAt(-1); },          [&] { a.GetAt(2); },
      [&] { a.SetAt(2, p(9)); },     [&] { a.SetAt(-1, p(9)); },
      [&] { a.ElementAt(2); },       [&] { (void)ca[2]; },
      [&] { (void)a[-1]; },          [&] { a.SetSize(-1); },
      [&] { a.SetAtGrow(-1, p(9)); }, [&] { a.InsertAt(-1, p(9)); },
      [&] { a.InsertAt(0, p(9), -1); }, [&] { a.RemoveAt(1, 2); },
      [&] { a.RemoveAt(-1, 1); },    [&] { a.RemoveAt(0, -1); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(errorCodeOf(calls[i]), "5501") << "call " << i;
    // Compared after each call, so one that alters the array before raising is caught at once.
    EXPECT_EQ(contents(a), (std::vector<void*>{p(1), p(2)})) << "call " << i;
  }
  CKZLPtrArray empty;
  EXPECT_EQ(errorCodeOf([&] { empty.GetAt(0); }), "5501");
}

TEST(CKZLPtrArray, GrowingZeroFillsAndShrinkingKeepsStorage) {
  CKZLPtrArray a;
  a.SetSize(5);
  for (int i = 0; i < 5; ++i) a[i] = p(i + 10);
  a.SetSize(2);
  // Slots 2 to 4 held 12 to 14 before the shrink. Growing again must clear them, not bring the old
  // values back.
  a.SetSize(5);
  EXPECT_EQ(contents(a), (std::vector<void*>{p(10), p(11), nullptr, nullptr, nullptr}));

  // Index 5 + 3 = 8 makes the size 9, with null in slots 5 to 7.
  a.SetAtGrow(a.GetSize() + 3, p(99));
  EXPECT_EQ(a.GetSize(), 9);
  EXPECT_EQ(a[5], nullptr);
  EXPECT_EQ(a[7], nullptr);
  EXPECT_EQ(a[8], p(99));

  a.InsertAt(12, p(7), 2);  // past the end: grows to 14 first
  EXPECT_EQ(a.GetSize(), 14);
  EXPECT_EQ(a[11], nullptr);
  EXPECT_EQ(a[12], p(7));
  EXPECT_EQ(a[13], p(7));
}

TEST(CKZLPtrArray, FailedGrowthRaises1502AndKeepsTheElements) {
  CKZLPtrArray a;
  a.Add(p(1));
  // From here on allocations fail, so the growth below cannot get its storage.
  vrnk::testing::failAllocationsAfter(0);
  std::string code;
  try {
    a.SetSize(100000);
  } catch (...) {
    code = "raised";
  }
  // Lifted before the checks, so that nothing they do runs into a refused allocation.
  vrnk::testing::failAllocationsAfter(-1);
  EXPECT_EQ(code, "raised");
  EXPECT_EQ(contents(a), std::vector<void*>{p(1)});
  // With the hook off, the sheer size must be refused: at 8 bytes a pointer this asks for about 16
  // GiB.
  EXPECT_EQ(errorCodeOf([&] { a.SetSize(INT32_MAX); }), "1502");
  EXPECT_EQ(contents(a), std::vector<void*>{p(1)});
}

}  // namespace
