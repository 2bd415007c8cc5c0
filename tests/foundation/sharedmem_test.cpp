// CUtlSharedMemory: one block per name, shared between objects and processes.
#include "vrnk/sharedmem.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "vrnk/exceptions.h"
#include "testutil.h"

namespace {

// A name no other test run uses.
CKZLString uniqueName(const char* what) {
  CKZLString name;
  name.Format("vrnk_test_%s_%d", what, int(getpid()));
  return name;
}

TEST(SharedMemory, ObjectsOfOneNameShareTheBlockAndALaterConnectKeepsIt) {
  const CKZLString name = uniqueName("share");
  CUtlSharedMemory first(name, 64);
  EXPECT_EQ(first.getSize(), 64);
  EXPECT_EQ(std::string(first.getName()), std::string(name));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(first.getInt(i), 0);
  first.setInt(3, -7);
  first.setInt(15, 0x12345678);

  CUtlSharedMemory second(name, 64);
  EXPECT_EQ(second.getInt(3), -7);
  EXPECT_EQ(second.getInt(15), 0x12345678);
  second.setInt(0, 42);
  EXPECT_EQ(first.getInt(0), 42);

  // A smaller view of the same block is fine; a larger one than the block is refused.
  CUtlSharedMemory part(name, 16);
  EXPECT_EQ(part.getInt(3), -7);
  CUtlSharedMemory tooBig;
  EXPECT_EQ(raisedKey([&] { tooBig.connect(name, 128); }), "VERF5501");
  EXPECT_EQ(tooBig.getSize(), 0);

  first.reset(-1);
  EXPECT_EQ(second.getInt(1), -1);
}

TEST(SharedMemory, SlotsOutsideTheMappedBlockAreRefused) {
  CUtlSharedMemory none;
  EXPECT_EQ(raisedKey([&] { none.getInt(0); }), "VERF5501");
  none.reset(1);  // nothing to reset

  CUtlSharedMemory m(uniqueName("bounds"), 10);  // two whole slots
  m.setInt(1, 5);
  for (int32_t index : {-1, 2, 1 << 30, INT32_MIN}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(raisedKey([&] { m.getInt(index); }), "VERF5501");
    EXPECT_EQ(raisedKey([&] { m.setInt(index, 1); }), "VERF5501");
  }
  EXPECT_EQ(raisedKey([&] { CUtlSharedMemory bad(uniqueName("zero"), 0); }), "VERF5501");
}

TEST(SharedMemory, ConnectingAgainLetsTheFirstBlockGo) {
  CUtlSharedMemory m(uniqueName("a"), 8);
  m.setInt(0, 1);
  m.connect(uniqueName("b"), 8);
  EXPECT_EQ(m.getInt(0), 0);
  EXPECT_EQ(std::string(m.getName()), std::string(uniqueName("b")));
  // The first block lost its only user and its name: connecting to it again makes a new one.
  CUtlSharedMemory again(uniqueName("a"), 8);
  EXPECT_EQ(again.getInt(0), 0);
}

TEST(SharedMemory, ASecondProcessSeesAndChangesTheSameSlots) {
  const CKZLString name = uniqueName("fork");
  CUtlSharedMemory parent(name, 4096);
  parent.setInt(7, 1234);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int rc = 1;
    try {
      CUtlSharedMemory mine(name, 4096);
      if (mine.getInt(7) == 1234) {
        mine.setInt(8, 5678);
        rc = 0;
      }
    } catch (...) {
      rc = 2;
    }
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(parent.getInt(8), 5678);
}

}  // namespace
