// CGlobal's message log and state, and CSection.
#include "vrnk/global.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/testhooks.h"
#include "platform/process.h"
#include "vrnk/props.h"

namespace {

// Tests CGlobal's message log through a sink that records each call, then its platform and state
// accessors, and last CSection over critical sections. The MessageLog fixture empties the shared
// records and installs recordingSink before each of its tests, then removes it afterwards.
// Threaded tests join their workers before reading results.
struct Line {
  eMSG_SEVERITY severity;
  std::string format;
  std::string text;
};

std::mutex linesMutex;
std::vector<Line> lines;
std::atomic<int> inSink{0};
std::atomic<bool> overlapped{false};

void recordingSink(eMSG_SEVERITY severity, const char* format, ...) {
  // A nonzero previous count means another thread is still inside the sink. The flag stays set
  // until the next SetUp, so one overlap among thousands of calls is enough.
  if (inSink.fetch_add(1) != 0) overlapped = true;
  va_list args;
  va_start(args, format);
  // Reads exactly one string argument, which is right only because the log passes the format "%s";
  // the first log test checks that format.
  const char* text = va_arg(args, const char*);
  va_end(args);
  {
    // The vector has its own lock, so overlapping calls are reported by the flag instead of
    // corrupting the records.
    std::lock_guard<std::mutex> lock(linesMutex);
    lines.push_back({severity, format, text});
  }
  inSink.fetch_sub(1);
}

class MessageLog : public ::testing::Test {
 protected:
  void SetUp() override {
    lines.clear();
    overlapped = false;
    CGlobal::setMessageCallback(recordingSink);
  }
  // Removes the sink so that messages logged by later tests do not land in these records.
  void TearDown() override { CGlobal::setMessageCallback(nullptr); }
};

TEST(MessageLogWithoutSink, FormatsNothingAndReturnsZero) {
  CGlobal::setMessageCallback(nullptr);
  EXPECT_EQ(CGlobal::messageLog(MSG_INFO, "%d %s", 1, "x"), 0);
  EXPECT_EQ(CGlobal::messagePrintf("%s", "y"), 0);
}

TEST_F(MessageLog, HandsTheFinishedTextToTheSinkAsPercentS) {
  // The result is the length of the finished text: "42" gives 2 and "100% done" gives 9.
  EXPECT_EQ(CGlobal::messageLog(MSG_REQUEST_ERROR, "%d", 42), 2);
  EXPECT_EQ(CGlobal::messagePrintf("100%% %s", "done"), 9);
  // A finished text containing '%' goes through "%s" untouched.
  EXPECT_EQ(CGlobal::messageLog(MSG_THREAD_ERROR, "%s", "50% %s %n of %d"), 15);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].severity, MSG_REQUEST_ERROR);
  EXPECT_EQ(lines[0].format, "%s");
  EXPECT_EQ(lines[0].text, "42");
  EXPECT_EQ(lines[1].severity, MSG_INFO);
  EXPECT_EQ(lines[1].text, "100% done");
  EXPECT_EQ(lines[2].text, "50% %s %n of %d");
}

TEST_F(MessageLog, CutsLongTextsAt8192Bytes) {
  const std::string huge(20000, 'x');
  // The limit counts the terminating zero, so 8191 characters remain. A text of exactly 8191
  // passes whole.
  EXPECT_EQ(CGlobal::messageLog(MSG_INFO, "%s", huge.c_str()), 8191);
  EXPECT_EQ(CGlobal::messageLog(MSG_INFO, "%s%s", huge.c_str(), "tail"), 8191);
  const std::string fits(8191, 'y');
  EXPECT_EQ(CGlobal::messageLog(MSG_INFO, "%s", fits.c_str()), 8191);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, std::string(8191, 'x'));
  EXPECT_EQ(lines[2].text, fits);
}

TEST_F(MessageLog, LinesFromManyThreadsNeverInterleave) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) CGlobal::messageLog(MSG_INFO, "thread %d line %d", t, i);
    });
  for (auto& th : threads) th.join();
  // The flag proves that the log calls the sink one thread at a time, and the count of 4000 that
  // no line is lost.
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(lines.size(), 8u * 500u);
  for (const Line& l : lines) EXPECT_EQ(l.text.rfind("thread ", 0), 0u);
}

TEST_F(MessageLog, StillWorksAfterTeardownWhichRenewsTheSettings) {
  CProps* before = CGlobal::getPropsObj();
  ASSERT_NE(before, nullptr);
  // After teardown the log must still reach the installed sink, and getPropsObj must supply
  // settings again, the same object on repeated calls.
  CGlobal::dtor();
  EXPECT_EQ(CGlobal::messageLog(MSG_INFO, "%s", "after"), 5);
  ASSERT_EQ(lines.size(), 1u);
  CProps* after = CGlobal::getPropsObj();
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_EQ(CGlobal::getPropsObj(), after);
}

TEST(Global, IsWindowsNTAsksThePlatformOnce) {
  const int before = vrnk::testing::queryIsNTCalls();
  EXPECT_EQ(CGlobal::isWindowsNT(), 1);
  EXPECT_EQ(CGlobal::isWindowsNT(), 1);
  // The difference is 0 when an earlier call in this process already stored the answer, otherwise
  // 1; the second call must not ask again.
  EXPECT_LE(vrnk::testing::queryIsNTCalls() - before, 1);
}

TEST(Global, WorkingDirectory) {
  const std::string start = platform::currentDirectory();
  CGlobal::setWorkingDir();
  const std::string exe = platform::modulePath();
  // The expected directory keeps its trailing slash: /a/b/test gives /a/b/. The root must stay a
  // single slash.
  EXPECT_EQ(std::string(static_cast<const char*>(CGlobal::getWorkingDir())),
            exe.substr(0, exe.rfind('/') + 1));
  ASSERT_TRUE(platform::changeDirectory("/"));
  EXPECT_EQ(std::string(static_cast<const char*>(CGlobal::getWorkingDir())), "/");
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  platform::changeDirectory(start);
}

TEST(Global, StateAccessors) {
  CGlobal::setNumConnects(3);
  EXPECT_EQ(CGlobal::getNumConnects(), 3);
  int marker;
  CGlobal::setServerThread(&marker);
  EXPECT_EQ(CGlobal::getServerThread(), &marker);
  // Clears the pointer before marker goes out of scope.
  CGlobal::setServerThread(nullptr);
  EXPECT_EQ(CGlobal::isInShutdown(), 0);
}

// Enters `cs` a second time on the thread that holds it and tries it from another thread. The
// lock analysis knows no lock that its holder may take again, hence the exemption.
bool reenterAndTryFromAnother(CRITICAL_SECTION* cs) VRNK_NO_THREAD_SAFETY_ANALYSIS {
  CSection outer(cs);
  CSection inner(cs);  // recursive: must not deadlock
  std::atomic<bool> otherGotIn{false};
  std::thread other([&] { otherGotIn = TryEnterCriticalSection(cs); });
  // Joining while both guards are in scope makes sure the other thread tried a section that was
  // still held.
  other.join();
  return otherGotIn;
}

TEST(Section, ReentersOnTheSameThreadAndExcludesOthers) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EXPECT_FALSE(reenterAndTryFromAnother(&cs));
  std::atomic<bool> otherGotIn{false};
  std::thread later([&] {
    // The thread gets in only if the two guards left the section as often as they entered it.
    if (TryEnterCriticalSection(&cs)) {
      otherGotIn = true;
      LeaveCriticalSection(&cs);
    }
  });
  later.join();
  EXPECT_TRUE(otherGotIn);
  DeleteCriticalSection(&cs);
}

// With or without a spin count, the section keeps its holder alone and lets it enter again,
// while several threads fight over it.
TEST(Section, ExcludesOthersWithAndWithoutASpinCount) {
  for (const unsigned long spins : {0ul, 20000ul}) {
    SCOPED_TRACE(spins);
    CRITICAL_SECTION cs;
    EXPECT_EQ(InitializeCriticalSectionAndSpinCount(&cs, spins), 1);
    EXPECT_FALSE(reenterAndTryFromAnother(&cs));
    constexpr int kThreads = 6, kRounds = 20000;
    long counted = 0;  // plain: only the section keeps the increments apart
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
          CSection guard(&cs);
          ++counted;
        }
      });
    for (std::thread& t : threads) t.join();
    // Two unprotected increments can overwrite each other, so a section that let threads overlap
    // could end below 120000.
    EXPECT_EQ(counted, long(kThreads) * kRounds);
    DeleteCriticalSection(&cs);
  }
}

}  // namespace
