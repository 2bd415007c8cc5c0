// The seam under the platform layer: installing and restoring an Env, and the platform functions
// taking their results, and their failures' reasons, from the Env in place.
#include "platform/env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/socket.h"
#include "testenv.h"

namespace {

using testenv::Op;

TEST(Env, InstallingReturnsWhatWasThereAndNullRestoresTheSystem) {
  EXPECT_EQ(&platform::env(), platform::systemEnv());
  testenv::FaultEnv a, b;
  EXPECT_EQ(platform::installEnv(&a), platform::systemEnv());
  EXPECT_EQ(platform::installEnv(&b), &a);
  EXPECT_EQ(&platform::env(), &b);
  EXPECT_EQ(platform::installEnv(nullptr), &b);
  EXPECT_EQ(&platform::env(), platform::systemEnv());
  {
    testenv::ScopedEnv installed(&a, testenv::Scope::program);
    EXPECT_EQ(&platform::env(), &a);
  }
  EXPECT_EQ(&platform::env(), platform::systemEnv());
}

TEST(Env, FailuresCarryTheReasonTheEnvGave) {
  testenv::FaultEnv faults;
  testenv::ScopedEnv installed(&faults, testenv::Scope::program);

  // Files: errno is the reason lastError reports.
  faults.fail(Op::makeTempFile, EROFS, 1, 1);  // the second call fails, the third works again
  std::string path;
  const int fd = platform::makeTempFile(platform::tempDirectory(), "vrnkenv", path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform::makeTempFile(platform::tempDirectory(), "vrnkenv", path), -1);
  EXPECT_EQ(platform::lastError(), EROFS);
  faults.fail(Op::writeFile, ENOSPC);
  EXPECT_EQ(platform::writeFile(fd, "x", 1), -1);
  EXPECT_EQ(platform::lastError(), ENOSPC);
  EXPECT_TRUE(platform::closeFile(fd));
  EXPECT_TRUE(platform::removeFile(path.c_str()));
  EXPECT_EQ(faults.calls(Op::makeTempFile), 2);

  // Sockets: errno becomes the thread's socket error number.
  faults.fail(Op::socketOpenTcp, EMFILE, 0, 1);
  EXPECT_EQ(platform::socketOpenTcp(), INVALID_SOCKET);
  EXPECT_EQ(platform::socketLastError(), WSAEMFILE);
  SOCKET pair[2];
  ASSERT_EQ(platform::socketPair(pair), 0);
  faults.fail(Op::socketSend, ECONNRESET);
  EXPECT_EQ(platform::socketSend(pair[0], "x", 1), SOCKET_ERROR);
  EXPECT_EQ(platform::socketLastError(), WSAECONNRESET);
  platform::socketClose(pair[0]);
  platform::socketClose(pair[1]);
}

TEST(Env, SystemClockMovesForwardAndSleeps) {
  const int64_t start = platform::monotonicMs();
  platform::sleepMs(20);
  platform::sleepMs(-5);
  EXPECT_GE(platform::monotonicMs() - start, 20);
  EXPECT_GT(platform::wallClockSeconds(), int64_t(1600000000));
}

}  // namespace
