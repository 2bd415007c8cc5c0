// Aged and shared objects, the object list's order and its counters and finders, on a test clock.
#include "vrnk/sharedobj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testenv.h"

namespace {

int64_t clockNow = 1700000000;

// The library's wall clock, which the age stamps read, shows clockNow while this lives.
struct TestClock : platform::EnvWrapper {
  TestClock() : EnvWrapper(platform::systemEnv()) {}
  int64_t wallClockSeconds() override { return clockNow; }
  testenv::ScopedEnv installed{this};
};

// An aged shared object with a name; objects with equal names compare equal.
class Named : public CKZLAgedSharedObj {
 public:
  explicit Named(std::string name) : m_name(std::move(name)) {}
  int compare(const CKZLSharedObj& other) const override {
    return m_name == dynamic_cast<const Named&>(other).m_name ? 0 : 1;
  }
  const std::string& name() const { return m_name; }

 private:
  std::string m_name;
};

void* element(Named& o) { return static_cast<CKZLAgedSharedObj*>(&o); }
const Named& named(void* e) { return dynamic_cast<const Named&>(*static_cast<CKZLAgedSharedObj*>(e)); }

std::string order(const CKZLPtrList& list) {
  std::string out;
  for (POSITION pos = list.GetHeadPosition(); pos;) out += named(list.GetNext(pos)).name();
  return out;
}

class KeepOrder : public CKZLObjListSortEvaluator {
 public:
  explicit KeepOrder(int flag) : CKZLObjListSortEvaluator(flag) {}
  int compare(void*, void*) override {
    ++calls;
    return 0;
  }
  int calls = 0;
};

TEST(CKZLAgedObj, AgeCountsFromTheLastUse) {
  TestClock clock;
  Named o("a");
  EXPECT_EQ(o.GetAge(), 0u);
  clockNow += 7;
  EXPECT_EQ(o.GetAge(), 7u);
  o.Use();
  EXPECT_EQ(o.GetAge(), 0u);
  Named copy(o);
  clockNow -= 100;  // a clock set back
  EXPECT_EQ(copy.GetAge(), 0u);
  clockNow += 100;
}

TEST(CKZLSharedObj, ReferenceCounts) {
  Named o("a");
  EXPECT_EQ(o.GetNumRefs(), 1u);
  EXPECT_EQ(o.GetMostRefs(), 0u);
  EXPECT_EQ(o.GetTotalRefs(), 0u);
  EXPECT_EQ(o.AddRef(), 2u);
  EXPECT_EQ(o.AddRef(), 3u);
  EXPECT_EQ(o.CKZLSharedObj::DeleteRef(), 2u);
  EXPECT_EQ(o.GetNumRefs(), 2u);
  EXPECT_EQ(o.GetMostRefs(), 3u);
  EXPECT_EQ(o.GetTotalRefs(), 2u);
  Named b("a"), c("b");
  EXPECT_EQ(o == b, 1);
  EXPECT_EQ(o != c, 1);
}

TEST(CKZLAgedSharedObj, DroppingTheLastReferenceRestamps) {
  TestClock clock;
  Named o("a");
  o.AddRef();
  clockNow += 20;
  EXPECT_EQ(o.DeleteRef(), 1u);  // from 2: no new stamp
  EXPECT_EQ(o.GetAge(), 20u);
  EXPECT_EQ(o.DeleteRef(), 0u);  // from 1: stamped as it becomes unused
  EXPECT_EQ(o.GetAge(), 0u);
}

TEST(CKZLObjList, AddSortAndRemove) {
  Named a("A"), b("B"), c("C");
  CKZLObjList list;
  for (Named* o : {&a, &b, &c}) list.Add(element(*o));
  EXPECT_EQ(order(list), "CBA");
  KeepOrder keep(1), reverse(0);
  list.Sort(keep);
  EXPECT_EQ(order(list), "CBA");
  list.Sort(reverse);
  EXPECT_EQ(order(list), "ABC");
  EXPECT_EQ(keep.calls + reverse.calls, 0);  // Sort never compares
  list.Remove(element(b));
  list.Remove(element(b));  // absent: nothing
  EXPECT_EQ(order(list), "AC");
}

TEST(CKZLObjList, CountersAreStrictAndAccumulate) {
  TestClock clock;
  Named young("y"), ten("t"), dropped("d");
  clockNow -= 10;
  ten.Use();
  clockNow += 10;
  dropped.DeleteRef();  // unused from now on
  young.DeleteRef();
  CKZLObjList list;
  for (Named* o : {&young, &ten, &dropped}) list.Add(element(*o));

  OldObjCounter old10(10);
  EXPECT_EQ(old10.GetCount(&list), 0);  // ages 0, 10, 0 after the restamp
  clockNow += 1;
  EXPECT_EQ(OldObjCounter(10).GetCount(&list), 1);  // ten is now 11 seconds old
  EXPECT_EQ(old10.GetCount(&list), 1);              // adds to its earlier count
  EXPECT_EQ(old10.GetCount(&list), 2);

  EXPECT_EQ(UnusedObjCounter().GetCount(&list), 2);
  EXPECT_EQ(OldUnusedObjCounter(0).GetCount(&list), 2);  // both unused ones aged 1
  EXPECT_EQ(OldUnusedObjCounter(1).GetCount(&list), 0);
}

TEST(CKZLObjList, FindersPickTheLastMatchAndTheOldestUnused) {
  Named a("A"), b("B"), c("C"), b2("B");
  CKZLObjList list;
  for (Named* o : {&a, &b, &c}) list.Add(element(*o));  // C, B, A
  for (Named* o : {&a, &b, &c}) o->DeleteRef();

  OldestUnusedFinder finder(&list, 2);
  EXPECT_EQ(order(list), "ABC");  // the finder's sort reversed the list
  CKZLPtrList* found = finder.GetList(&list);
  EXPECT_EQ(order(*found), "AB");
  delete found;  // the caller's

  list.Add(element(b2));  // B2, A, B, C
  Named probe("B");
  EXPECT_EQ(ObjFinder(&probe).GetMatch(&list), static_cast<CKZLSharedObj*>(&b));
  Named nobody("Z");
  EXPECT_EQ(ObjFinder(&nobody).GetMatch(&list), nullptr);
}

}  // namespace
