// The server's log sink: which targets a line reaches under the settings' switches, time stamps,
// the log file's opening, reopening and roll-over, and failures that must stay inside the sink.
#include "server/logsink.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "testservice.h"
#include "testutil.h"
#include "vrnk/props.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

struct HostLine {
  std::string text;
  int severity;
  int isService;
};

// Guards g_hostLines, so that the callback may add a line on one thread while a test reads on
// another.
std::mutex g_hostLock;
std::vector<HostLine> g_hostLines;

void recordHostLine(const char* text, int severity, int isService) {
  std::lock_guard<std::mutex> guard(g_hostLock);
  // A std::string cannot be built from a null pointer, so a null text is recorded as "(null)".
  g_hostLines.push_back({text ? text : "(null)", severity, isService});
}

std::vector<HostLine> hostLines() {
  std::lock_guard<std::mutex> guard(g_hostLock);
  // The caller gets a copy made under the lock and can walk through it without holding the lock.
  return g_hostLines;
}

// Lines "line <from>" to "line <to>" as the log file holds them.
std::string fileLines(int from, int to) {
  std::string text;
  // Both ends are included, and each line closes with CR LF, as the sink writes it to the file.
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

class LogSink : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vrnk.sink.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_root = pattern;
    dir = m_root / "logs.d";  // a dot in a directory name, as in /var/log/vrnk.d
    fs::create_directory(dir);
    ::setenv("VRNK_REGISTRY", (m_root / "none.reg").c_str(), 1);
    // The settings object outlives the single test, so every switch the tests here change is put
    // back to a known value first.
    props = CGlobal::getPropsObj();
    ASSERT_NE(props, nullptr);
    props->setLogFile(0);
    props->setLogEvent(0);
    props->setTimestampFormat(eTIMESTAMP(0));
    props->setMaxFileSizeMb(10);
    props->setLogPath("");
    {
      // Lines from the previous test are dropped before the callback is installed again, as the
      // tests count from zero.
      std::lock_guard<std::mutex> guard(g_hostLock);
      g_hostLines.clear();
    }
    setHostLogCallback(recordHostLine);
    CGlobal::setMessageCallback(serverMessageSink);
    // The service comes last, once settings and callbacks are ready. The sink logs nothing while
    // no service object exists.
    service = std::make_unique<TestService>("Sink Test");
  }

  void TearDown() override {
    // With the service gone first, a late message can no longer reach the callback or create a
    // file in the directory about to be removed.
    service.reset();
    CGlobal::setMessageCallback(nullptr);
    setHostLogCallback(nullptr);
    fs::remove_all(m_root);
  }

  void logToFile(const fs::path& path) {
    props->setLogFile(1);
    props->setLogPath(path.c_str());
  }
  void logLines(int from, int to) {
    // One message per number, both ends included. The roll-over tests rely on this, because the
    // sink counts lines to decide when to check the size.
    for (int i = from; i <= to; ++i) CGlobal::messageLog(MSG_INFO, "line %d", i);
  }

  fs::path dir;
  CProps* props = nullptr;
  std::unique_ptr<TestService> service;

 private:
  fs::path m_root;
};

struct SwitchCase {
  int isService;
  int logEvent;
  int logFile;
};

class LogSinkSwitches : public LogSink, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(LogSinkSwitches, EveryLineReachesTheCallbackAndTheSwitchedTargets) {
  const SwitchCase c = GetParam();
  service->setServiceMode(c.isService);
  props->setLogEvent(c.logEvent);
  props->setLogFile(c.logFile);
  props->setLogPath((dir / "server.log").c_str());

  CGlobal::messageLog(MSG_INFO, "hello %d", 7);

  const auto host = hostLines();
  ASSERT_EQ(host.size(), 1u);
  EXPECT_EQ(host[0].text, "hello 7");
  EXPECT_EQ(host[0].severity, 2);
  EXPECT_EQ(host[0].isService, c.isService);

  const auto events = service->eventLog().events();
  // The event log needs both conditions: in console mode the logEvent switch alone has no effect.
  if (c.isService && c.logEvent) {
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventId, 109u);
    // The whole formatted line travels as the single string of event 109.
    EXPECT_EQ(events[0].strings, (std::vector<std::string>{"hello 7"}));
  } else {
    EXPECT_TRUE(events.empty());
  }

  // The file depends on its own switch only, not on the service mode. With the switch off, a
  // configured path does not even create the file.
  if (c.logFile)
    EXPECT_EQ(slurp(dir / "server.log"), "hello 7\r\n");
  else
    EXPECT_FALSE(fs::exists(dir / "server.log"));
}

INSTANTIATE_TEST_SUITE_P(AllCombinations, LogSinkSwitches,
                         ::testing::Values(SwitchCase{0, 0, 0}, SwitchCase{0, 0, 1}, SwitchCase{0, 1, 0},
                                           SwitchCase{0, 1, 1}, SwitchCase{1, 0, 0}, SwitchCase{1, 0, 1},
                                           SwitchCase{1, 1, 0}, SwitchCase{1, 1, 1}),
                         [](const auto& info) {
                           // GoogleTest wants unique names made of letters and digits: {1, 1, 0}
                           // becomes "ServiceEvent" and {0, 0, 0} plain "Console".
                           return std::string(info.param.isService ? "Service" : "Console") +
                                  (info.param.logEvent ? "Event" : "") + (info.param.logFile ? "File" : "");
                         });

TEST_F(LogSink, SeverityPicksTheEventTypeAndTraceLinesGoNowhere) {
  service->setServiceMode(1);
  props->setLogEvent(1);
  logToFile(dir / "server.log");
  struct Case {
    eMSG_SEVERITY severity;
    uint16_t type;
  };
  // The last entry is a severity without a name in this table; it is still logged, as information.
  const Case cases[] = {{MSG_INFO, EVENTLOG_INFORMATION_TYPE}, {MSG_REQUEST_ERROR, EVENTLOG_WARNING_TYPE},
                        {MSG_THREAD_ERROR, EVENTLOG_ERROR_TYPE}, {MSG_FATAL, EVENTLOG_ERROR_TYPE},
                        {eMSG_SEVERITY(6), EVENTLOG_INFORMATION_TYPE}};
  // Sent ahead of the others, so a trace line that did get through would shift the events and
  // raise the counts from five to six.
  CGlobal::messageLog(MSG_TRACE, "trace");
  for (const Case& c : cases) CGlobal::messageLog(c.severity, "severity %d", int(c.severity));

  const auto events = service->eventLog().events();
  ASSERT_EQ(events.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(events[i].type, cases[i].type) << "severity " << cases[i].severity;
    EXPECT_EQ(events[i].strings[0], "severity " + std::to_string(cases[i].severity));
  }
  EXPECT_EQ(hostLines().size(), std::size(cases));
  EXPECT_EQ(slurp(dir / "server.log").find("trace"), std::string::npos);
}

TEST(LogTimestamp, FormatsCutFromTheLocalTimeText) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const time_t t = 1000000000;  // Sun Sep  9 01:46:40 2001 UTC: a blank-padded day
  struct Case {
    int format;
    const char* prefix;
  };
  // Each non-empty prefix ends in a space, so the message can follow directly. Formats outside 1
  // to 4, such as 5 and -1, give an empty prefix and the length 0.
  for (const Case& c : {Case{0, ""}, Case{1, "1000000000 "}, Case{2, "01:46:40 "}, Case{3, "Sep  9 01:46:40 "},
                        Case{4, "Sun Sep  9 01:46:40 2001 "}, Case{5, ""}, Case{-1, ""}}) {
    char out[64];
    const int n = formatTimestamp(c.format, t, out, sizeof out);
    EXPECT_STREQ(out, c.prefix) << "format " << c.format;
    EXPECT_EQ(n, int(std::strlen(c.prefix)));
  }
  char tiny[6];
  // Six bytes hold five characters and the zero. The result is the length actually stored, not the
  // 25 characters the full prefix would need.
  EXPECT_EQ(formatTimestamp(4, t, tiny, sizeof tiny), 5);
  EXPECT_STREQ(tiny, "Sun S");
}

TEST_F(LogSink, PrefixGoesToEveryTargetButOnlyTheFileGetsTheLineEnd) {
  service->setServiceMode(1);
  props->setLogEvent(1);
  logToFile(dir / "server.log");
  props->setTimestampFormat(TIMESTAMP_TIME);
  CGlobal::messageLog(MSG_INFO, "%s", "stamped");
  // regex_match has to cover the whole text, so a line end passed on to the callback or the event
  // log would fail here.
  const std::regex line("\\d\\d:\\d\\d:\\d\\d stamped");
  ASSERT_EQ(hostLines().size(), 1u);
  EXPECT_TRUE(std::regex_match(hostLines()[0].text, line)) << hostLines()[0].text;
  EXPECT_TRUE(std::regex_match(service->eventLog().events().at(0).strings.at(0), line));
  const std::string file = slurp(dir / "server.log");
  // Checked before the substr below: with fewer than two characters, size() - 2 would wrap around
  // to a huge position and substr would throw.
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
  EXPECT_TRUE(std::regex_match(file.substr(0, file.size() - 2), line)) << file;
}

TEST_F(LogSink, OverLongLineIsCutWithRoomForTheLineEnd) {
  logToFile(dir / "server.log");
  props->setTimestampFormat(TIMESTAMP_FULL);
  const std::string text(9000, 'x');
  CGlobal::messageLog(MSG_INFO, "%s", text.c_str());
  ASSERT_EQ(hostLines().size(), 1u);
  const std::string line = hostLines()[0].text;
  // The three bytes held back are for CR, LF and the terminating zero. The time stamp counts
  // towards the limit too, so a longer prefix leaves less of the message.
  EXPECT_EQ(line.size(), size_t(kSinkLineSize - 3));
  // The line simply stops inside the message; no mark is added to show the cut.
  EXPECT_EQ(line.substr(line.size() - 3), "xxx");
  EXPECT_EQ(slurp(dir / "server.log"), line + "\r\n");
}

TEST(LogBackupName, ReplacesTheExtensionOfTheFinalComponentOnly) {
  struct Case {
    const char* name;
    const char* backup;
  };
  // A dot in a directory name does not count, nor does one that starts the final component:
  // ".hidden" gains ".bak" instead of being replaced. A trailing dot is an empty extension, so
  // "file." becomes "file.bak".
  for (const Case& c : {Case{"server.log", "server.bak"}, Case{"/var/log/vrnk.d/server.log", "/var/log/vrnk.d/server.bak"},
                        Case{"/var/log/vrnk.d/server", "/var/log/vrnk.d/server.bak"}, Case{"server", "server.bak"},
                        Case{"a.b.log", "a.b.bak"}, Case{"file.", "file.bak"}, Case{"logs/.hidden", "logs/.hidden.bak"},
                        Case{"./server", "./server.bak"}}) {
    EXPECT_STREQ(logBackupName(c.name), c.backup) << c.name;
  }
}

TEST(LogSizeLimit, CountsDecimalMegabytesWithinThirtyTwoBits) {
  struct Case {
    int32_t mb;
    unsigned bytes;
  };
  // A megabyte is 1,000,000 bytes here. 4294 of them make 4,294,000,000, which still fits in 32
  // bits; 4295 would pass 4,294,967,295, so the limit stays at UINT32_MAX instead of wrapping to a
  // small number.
  for (const Case& c : {Case{0, 0}, Case{1, 1000000}, Case{4294, 4294000000u}, Case{4295, UINT32_MAX},
                        Case{100000, UINT32_MAX}}) {
    EXPECT_EQ(logSizeLimit(c.mb), c.bytes) << c.mb;
  }
}

class LogRollover : public LogSink, public ::testing::WithParamInterface<const char*> {};

// With a limit of 0 every size check rolls: the 500th line starts a fresh log.
TEST_P(LogRollover, RollsAtEveryFiveHundredthLineIntoOneBackupBesideTheLog) {
  const fs::path log = dir / GetParam();
  // Both parameters, "server.log" and "server", lead to this same backup name.
  const fs::path backup = dir / "server.bak";
  // Where a backup name cut at the directory's dot would land; it must stay untouched.
  const fs::path outside = dir.parent_path() / "logs.bak";
  spit(outside, "not a log");
  logToFile(log);
  props->setMaxFileSizeMb(0);

  // One line short of the check, so even a limit of 0 has not rolled anything yet.
  logLines(1, 499);
  EXPECT_FALSE(fs::exists(backup));
  logLines(500, 500);
  EXPECT_EQ(slurp(backup), fileLines(1, 499));
  EXPECT_EQ(slurp(log), fileLines(500, 500));

  logLines(501, 1000);
  EXPECT_EQ(slurp(backup), fileLines(500, 999));
  EXPECT_EQ(slurp(log), fileLines(1000, 1000));
  EXPECT_EQ(slurp(outside), "not a log");
  // Just the log and its backup; further rolls must not leave more files behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutExtension, LogRollover, ::testing::Values("server.log", "server"),
                         [](const auto& info) { return std::string(info.param) == "server" ? "NoExtension" : "Extension"; });

TEST_F(LogSink, LogUnderTheLimitIsNotRolled) {
  logToFile(dir / "server.log");
  props->setMaxFileSizeMb(1);
  logLines(1, 500);
  EXPECT_FALSE(fs::exists(dir / "server.bak"));
  EXPECT_EQ(slurp(dir / "server.log"), fileLines(1, 500));
}

// A backup that cannot be replaced (a directory with content) makes the rename fail: the sink
// raises nothing, drops the line of the failed check and keeps the log's lines.
TEST_F(LogSink, FailedRollKeepsTheLogAndRaisesNothing) {
  fs::create_directories(dir / "server.bak" / "keep");
  logToFile(dir / "server.log");
  props->setMaxFileSizeMb(0);
  logLines(1, 510);
  EXPECT_EQ(slurp(dir / "server.log"), fileLines(1, 499) + fileLines(501, 510));
  EXPECT_EQ(hostLines().size(), 510u);
  EXPECT_TRUE(fs::is_directory(dir / "server.bak" / "keep"));
}

TEST_F(LogSink, FailedWriteRaisesNothingAndTheLineReachesTheCallback) {
  // On Linux this device can be opened, but every write to it fails as if the disk were full.
  // Other platforms may lack it.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  logToFile("/dev/full");
  EXPECT_NO_THROW(logLines(1, 3));
  EXPECT_EQ(hostLines().size(), 3u);
}

TEST_F(LogSink, UnopenableLogPathStillServesTheCallback) {
  // Two ways to fail: no path at all, and a file in a directory that does not exist.
  for (const fs::path& path : {fs::path(), dir / "missing" / "server.log"}) {
    {
      std::lock_guard<std::mutex> guard(g_hostLock);
      // Emptied for each path, otherwise the second round would count four lines instead of two.
      g_hostLines.clear();
    }
    logToFile(path);
    EXPECT_NO_THROW(logLines(1, 2));
    EXPECT_EQ(hostLines().size(), 2u) << path;
  }
  // The sink does not create missing directories on the way to its file.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A log path that cannot be opened yet is tried again with the next line, also after an open file.
TEST_F(LogSink, UnopenableLogPathIsTriedAgain) {
  logToFile(dir / "first.log");
  logLines(1, 1);
  logToFile(dir / "later" / "server.log");
  // The new path cannot be opened yet, so this line reaches no file; it must not end up in
  // first.log, which was open until now.
  logLines(2, 2);
  fs::create_directory(dir / "later");
  // No setting has changed since the failure: the directory now exists, and the next line alone
  // makes the sink try again.
  logLines(3, 3);
  EXPECT_EQ(slurp(dir / "first.log"), fileLines(1, 1));
  EXPECT_EQ(slurp(dir / "later" / "server.log"), fileLines(3, 3));
}

TEST_F(LogSink, ChangedLogPathStartsANewEmptyFile) {
  // These contents must be gone at the end, which shows that a file opened under a changed path is
  // emptied and not appended to.
  spit(dir / "second.log", "old contents\r\n");
  logToFile(dir / "first.log");
  logLines(1, 2);
  logToFile(dir / "second.log");
  logLines(3, 3);
  EXPECT_EQ(slurp(dir / "first.log"), fileLines(1, 2));
  EXPECT_EQ(slurp(dir / "second.log"), fileLines(3, 3));
}

TEST_F(LogSink, WithoutServiceObjectNothingIsLogged) {
  logToFile(dir / "server.log");
  service.reset();
  // Even the fatal severity does not get a line through without a service object.
  CGlobal::messageLog(MSG_FATAL, "lost");
  EXPECT_TRUE(hostLines().empty());
  EXPECT_FALSE(fs::exists(dir / "server.log"));
}

// Shutdown cannot be undone in a process, so it is tried in a child.
TEST_F(LogSink, DuringShutdownNothingIsLoggedAnywhere) {
  // This style runs the test binary again for the child instead of going on from a bare fork, so
  // the child goes through SetUp itself and has its own directory.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  service->setServiceMode(1);
  props->setLogEvent(1);
  logToFile(dir / "server.log");
  // What the child recorded stays in its own memory, so it judges the three targets itself and
  // reports through its exit code: 0 when all stayed silent. _Exit leaves without running
  // destructors or exit handlers.
  EXPECT_EXIT(
      {
        CGlobal::setShutdown();
        CGlobal::messageLog(MSG_FATAL, "after shutdown");
        const bool silent = hostLines().empty() && service->eventLog().events().empty() &&
                            !fs::exists(dir / "server.log");
        std::_Exit(silent ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
