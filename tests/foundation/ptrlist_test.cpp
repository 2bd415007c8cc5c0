// CKZLPtrList against std::list over seeded random operations, plus its edge cases.
#include "vrnk/ptrlist.h"

#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <random>
#include <vector>

#include "testutil.h"

namespace {

// Drives a CKZLPtrList and a std::list through the same seeded operations and compares count and
// both ends after each step, then the whole order forwards and backwards. Elements are numbers
// turned into pointers and are never dereferenced. A POSITION and a list iterator are looked up
// afresh for the same index in each step, because the step may remove the node they name. The
// smaller tests cover searching, adding one list to another, and null positions.
void* p(uintptr_t n) { return reinterpret_cast<void*>(n); }

// GetNext returns the element at pos and moves pos on; it turns null after the tail, which ends
// the loop.
std::vector<void*> forward(const CKZLPtrList& l) {
  std::vector<void*> out;
  for (POSITION pos = l.GetHeadPosition(); pos;) out.push_back(l.GetNext(pos));
  return out;
}

// Walks the links the other way, so a wrong back link shows up even when the forward order is
// right.
std::vector<void*> backward(const CKZLPtrList& l) {
  std::vector<void*> out;
  for (POSITION pos = l.GetTailPosition(); pos;) out.push_back(l.GetPrev(pos));
  return out;
}

// The caller owns the list and must delete it. Being on the heap, one list can be destroyed while
// another filled from it is still in use.
CKZLPtrList* listOf(std::initializer_list<uintptr_t> items) {
  auto* l = new CKZLPtrList;
  for (uintptr_t i : items) l->AddTail(p(i));
  return l;
}

TEST(CKZLPtrList, RandomOperationsMatchAList) {
  // The constructor argument, 0 and 1 included, must make no difference to what callers see. It
  // also varies the seed.
  for (int blockSize : {10, 1, 0, 3}) {
    SCOPED_TRACE(blockSize);
    std::mt19937 rng(99 + blockSize);
    auto below = [&](size_t n) { return int(rng() % (n ? n : 1)); };
    CKZLPtrList l(blockSize);
    std::list<void*> m;
    uintptr_t next = 1;
    for (int step = 0; step < 5000; ++step) {
      const int index = below(m.size());
      // Names the same element as pos. On an empty list index is 0 and this is end(), while
      // FindIndex gives null.
      auto at = std::next(m.begin(), m.empty() ? 0 : index);
      POSITION pos = l.FindIndex(index);
      ASSERT_EQ(pos == nullptr, m.empty());
      switch (rng() % 11) {
        case 0:
          l.AddHead(p(next));
          m.push_front(p(next++));
          break;
        case 1:
          l.AddTail(p(next));
          m.push_back(p(next++));
          break;
        case 2:
          // The returned position must name the new element. On an empty list pos is null, and the
          // insert still has to work.
          ASSERT_EQ(l.GetAt(l.InsertBefore(pos, p(next))), p(next));
          m.insert(m.empty() ? m.begin() : at, p(next++));
          break;
        case 3:
          l.InsertAfter(pos, p(next));
          // Stepping past end() is not allowed, so the empty list takes the other branch.
          m.insert(m.empty() ? m.end() : std::next(at), p(next++));
          break;
        case 4:
          if (pos) {
            // Both pos and at are dead after this; the next step looks them up again.
            l.RemoveAt(pos);
            m.erase(at);
          }
          break;
        case 5:
          if (!m.empty()) {
            ASSERT_EQ(l.RemoveHead(), m.front());
            m.pop_front();
          }
          break;
        case 6:
          if (!m.empty()) {
            ASSERT_EQ(l.RemoveTail(), m.back());
            m.pop_back();
          }
          break;
        case 7:
          if (pos) {
            l.SetAt(pos, p(next));
            *at = p(next++);
          }
          break;
        case 8:
          // Adding the list to itself doubles it, so the bound stops the growth: 499 elements
          // become at most 998.
          if (m.size() < 500) {
            const std::list<void*> copy = m;
            if (rng() % 2) {
              // The source grows while it is being read. The call must stop after the old elements
              // and not chase its own new tail.
              l.AddTail(l);
              m.insert(m.end(), copy.begin(), copy.end());
            } else {
              // The added block keeps its order: 1, 2 becomes 1, 2, 1, 2 and not 2, 1, 1, 2.
              l.AddHead(l);
              m.insert(m.begin(), copy.begin(), copy.end());
            }
          }
          break;
        case 9: {
          CKZLPtrList other;
          std::list<void*> om;
          // Both lists get the same number, as next moves on only in the second half.
          for (int k = below(4); k > 0; --k) other.AddTail(p(next)), om.push_back(p(next++));
          l.AddHead(other);
          m.insert(m.begin(), om.begin(), om.end());
          break;
        }
        case 10:
          // Clears in about one step of 110, leaving room for longer lists.
          if (rng() % 10 == 0) {
            l.RemoveAll();
            m.clear();
          }
          break;
      }
      ASSERT_EQ(l.GetCount(), int(m.size())) << "step " << step;
      ASSERT_EQ(l.IsEmpty(), m.empty() ? 1 : 0);
      if (!m.empty()) {
        ASSERT_EQ(l.GetHead(), m.front());
        // GetHead and GetTail raise 5501 on an empty list, hence the test for emptiness around
        // them.
        ASSERT_EQ(l.GetTail(), m.back());
      }
    }
    const std::vector<void*> want(m.begin(), m.end());
    ASSERT_EQ(forward(l), want);
    ASSERT_EQ(backward(l), std::vector<void*>(want.rbegin(), want.rend()));
  }
}

TEST(CKZLPtrList, AddListsAndFind) {
  CKZLPtrList* abc = listOf({1, 2, 3});
  EXPECT_EQ(forward(*abc), (std::vector<void*>{p(1), p(2), p(3)}));
  CKZLPtrList* d = listOf({4});
  // The three elements go in front as a block, giving 1, 2, 3, 4.
  d->AddHead(*abc);
  EXPECT_EQ(forward(*d), (std::vector<void*>{p(1), p(2), p(3), p(4)}));
  delete abc;  // d holds nodes of its own
  EXPECT_EQ(forward(*d), (std::vector<void*>{p(1), p(2), p(3), p(4)}));
  delete d;

  CKZLPtrList* twice = listOf({7, 8, 7, 9});
  POSITION first = twice->Find(p(7));
  ASSERT_EQ(first, twice->GetHeadPosition());
  // The search begins after the given position: from index 0 it finds the 7 at index 2. If it
  // included the start, it would return first again.
  POSITION second = twice->Find(p(7), first);
  EXPECT_EQ(second, twice->FindIndex(2));
  EXPECT_EQ(twice->Find(p(7), second), nullptr);
  EXPECT_EQ(twice->Find(p(5)), nullptr);
  // An index outside the list, here the count itself or -1, gives null and does not raise.
  EXPECT_EQ(twice->FindIndex(4), nullptr);
  EXPECT_EQ(twice->FindIndex(-1), nullptr);
  twice->GetHead() = p(1);  // by reference
  EXPECT_EQ(twice->GetAt(twice->GetHeadPosition()), p(1));
  delete twice;
}

TEST(CKZLPtrList, EmptyListAndNullPositionsRaise5501) {
  CKZLPtrList l;
  const CKZLPtrList& cl = l;
  // GetNext moves the position it is given, so it needs a variable and not a bare nullptr.
  POSITION none = nullptr;
  EXPECT_EQ(errorCodeOf([&] { l.GetHead(); }), "5501");
  EXPECT_EQ(errorCodeOf([&] { cl.GetTail(); }), "5501");
  EXPECT_EQ(errorCodeOf([&] { l.RemoveHead(); }), "5501");
  EXPECT_EQ(errorCodeOf([&] { l.RemoveTail(); }), "5501");
  EXPECT_EQ(errorCodeOf([&] { l.GetNext(none); }), "5501");
  EXPECT_EQ(errorCodeOf([&] { l.GetAt(none); }), "5501");
  EXPECT_EQ(errorCodeOf([&] { l.RemoveAt(none); }), "5501");
  // The failed removals must not have pushed the count below zero.
  EXPECT_EQ(l.GetCount(), 0);
  // A null position is accepted for inserting, unlike in the calls above. On the empty list the
  // new element becomes the head.
  POSITION head = l.InsertBefore(nullptr, p(2));
  EXPECT_EQ(head, l.GetHeadPosition());
  // The list now holds 2, and a null position puts 3 behind it at the tail.
  POSITION tail = l.InsertAfter(nullptr, p(3));
  EXPECT_EQ(tail, l.GetTailPosition());
  EXPECT_EQ(forward(l), (std::vector<void*>{p(2), p(3)}));
}

}  // namespace
