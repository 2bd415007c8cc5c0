// Appending owned elements: a failed allocation raises "5501", and an element the array cannot
// take is freed, never lost.
#include "sqltext/ownedadd.h"

#include <gtest/gtest.h>

#include "testutil.h"
#include "vrnk/kzlmem.h"

namespace {

TEST(OwnedAdd, TakesRefusesAndReleases) {
  int released = 0;
  auto release = [&](int* element) {
    ++released;
    delete element;
  };

  CKZLPtrArray taken;
  vrnk::sqltext::addOwned(taken, new int(1), release);
  ASSERT_EQ(taken.GetSize(), 1);
  delete static_cast<int*>(taken[0]);

  CKZLPtrArray array;
  EXPECT_EQ(
      errorCodeOf([&] { vrnk::sqltext::addOwned(array, static_cast<int*>(nullptr), release); }),
      "5501");
  EXPECT_EQ(released, 0);

  // The empty array cannot get its storage: the element is released and the array's error (with
  // every allocation failing, whatever could be raised) goes on.
  int* element = new int(2);
  bool raised = false;
  vrnk::testing::failAllocationsAfter(0);
  try {
    vrnk::sqltext::addOwned(array, element, release);
  } catch (...) {
    raised = true;
  }
  vrnk::testing::failAllocationsAfter(-1);
  EXPECT_TRUE(raised);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(array.GetSize(), 0);
}

}  // namespace
