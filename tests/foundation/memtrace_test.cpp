// The allocation tracer's log on small scenarios, and the string resources.
#include "vrnk/memtrace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "vrnk/global.h"
#include "vrnk/kzlmem.h"
#include "vrnk/perfcounters.h"
#include "vrnk/strresource.h"

namespace {

// The log shared by the sink and the tests. Tests clear it just before the calls they want to
// examine, so an expectation covers only those calls.
std::vector<std::string> lines;

void recordingSink(eMSG_SEVERITY severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The format is ignored and the first variadic argument is read as the text. This works only
  // while the tracer passes its finished line as a single string argument.
  std::string text = va_arg(args, const char*);
  va_end(args);
  // One line end is stripped from an informational message. Anything else gets a prefix, so it
  // fails the comparison in the test instead of passing unnoticed.
  if (severity == MSG_INFO && !text.empty() && text.back() == '\n') text.pop_back();
  else text = "unexpected severity or line end: " + text;
  lines.push_back(text);
}

// Formats an address as the tracer prints it: uppercase hexadecimal with no 0x in front.
std::string hex(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

// Every test starts from the tracer's load-time options, an empty table and an empty log.
class Tracer : public ::testing::Test {
 protected:
  void SetUp() override {
    CGlobal::setMessageCallback(recordingSink);
    deTraceFree(deTraceAlloc(1, "", 0));  // makes sure the table exists
    // Switches are set to 0 and the upper size limit, code 5, to 65000. A test that changed an
    // option therefore cannot affect the next one.
    for (auto [code, value] : {std::pair{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 65000}, {10, 0}})
      deTraceControl(code, value);
    deTraceReset();
    // This comes last because the control calls and the reset above log lines of their own.
    lines.clear();
  }
  void TearDown() override {
    deTraceControl(0, 0);
    CGlobal::setMessageCallback(nullptr);
  }
};

// The first traced allocation of a process; exits 0 when it made the table and logged one reset.
[[noreturn]] void traceFirstAllocations() {
  CGlobal::setMessageCallback(recordingSink);
  deTraceDump(0, 0);  // no table yet: nothing
  // Tracing is still off here, yet this call creates the table, which logs the reset line. The
  // block is not recorded, hence the total of 0 in the last dump.
  auto* a = static_cast<unsigned char*>(deTraceAlloc(10, "x.cpp", 1));
  void* b = deTraceAlloc(20, "x.cpp", 2);
  bool zero = true;
  for (int i = 0; i < 10; ++i) zero = zero && a[i] == 0;
  deTraceFree(a);
  deTraceFree(b);
  deTraceDump(0, 1);
  const std::vector<std::string> expected = {"Resetting trace stats.", "unfreed  0 0"};
  // The log lives in the child process, so the comparison happens here and only the exit code
  // reaches the parent. _exit skips exit handlers and static destructors.
  _exit(zero && lines == expected ? 0 : 1);
}

TEST(TracerAtLoad, TheFirstTracedAllocationMakesTheTableAndLogsOneReset) {
  // In a freshly started copy of this program that runs this test alone, so that no other test
  // has made the table yet, whatever ran before in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, so the table it makes does not appear in this one.
  EXPECT_EXIT(traceFirstAllocations(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Tracer, ControlCodesSetAndLogTheirOption) {
  const std::pair<int, const char*> cases[] = {
      {0, "TraceOn (0=off) 1"},
      {1, "bTraceFreesOnly (0=off):  1"},
      {2, "bTraceCalls (0=off):  1"},
      {3, "bCheck (check heap on every call, 0=off) :  1"},
      {4, "Ignoring allocs <  1"},
      {5, "Ignoring allocs >  1"},
      {10, "Sequence stop at:  1"},
  };
  for (auto [code, line] : cases) {
    lines.clear();
    deTraceControl(code, 1);
    EXPECT_EQ(lines, std::vector<std::string>{line});
  }
  lines.clear();
  // Codes outside the table above are ignored without a log line.
  for (int code : {6, 7, 9, 11, -1}) deTraceControl(code, 1);
  EXPECT_TRUE(lines.empty());
}

TEST_F(Tracer, RecordsLogsAndDumpsASmallScenario) {
  deTraceControl(0, 1);
  deTraceControl(2, 1);
  lines.clear();
  // The tracer keeps only the last 12 characters of a file name, so this path is logged as
  // "nnection.cpp".
  auto* a = static_cast<char*>(deTraceAlloc(100, "c:\\src\\module\\connection.cpp", 42));
  auto* b = static_cast<char*>(deTraceAlloc(300, "b.cpp", 7));
  // Allocated past the tracer, to show below that deTraceFree also accepts a block it has no
  // record of.
  void* untraced = KZLmemAlloc(50);
  std::memcpy(b, "Hello, world 12345 and then some more", 37);
  ASSERT_EQ(lines.size(), 2u);
  // Slots count from 0 and sequence numbers from 1. SetUp's reset restarts both, so these numbers
  // do not depend on which tests ran before.
  EXPECT_EQ(lines[0], "ALLOC:    0. nnection.cpp:    42 (  100," + hex(a) + ")     1");
  EXPECT_EQ(lines[1], "ALLOC:    1.        b.cpp:     7 (  300," + hex(b) + ")     2");

  lines.clear();
  // The first argument is a minimum size for the listing, so the 100-byte block is left out. The
  // total still counts both: 100 + 300 = 400 bytes in 2 blocks. The contents column shows 28
  // bytes, with anything but letters, digits included, as dots.
  deTraceDump(200, 0);
  const std::vector<std::string> dump = {
      "Allocs not yet freed...",
      "Slot Filename      Line# (Size, Address)  Sequence Contents",
      "==== ============= ===== ================ ======== ==============================",
      "   1.         b.cpp:     7 (  300," + hex(b) + ")      2 Hello..world.......and.then.",
      "unfreed  400 2",
  };
  EXPECT_EQ(lines, dump);

  lines.clear();
  // A second argument of 1 leaves only the total line.
  deTraceDump(0, 1);
  EXPECT_EQ(lines, std::vector<std::string>{"unfreed  400 2"});

  lines.clear();
  deTraceFree(untraced);  // never recorded: released without a line
  // The FREE line repeats the slot, file, line and sequence of the allocation, not the place of
  // the release.
  deTraceFree(a);
  deTraceDump(0, 1);
  const std::vector<std::string> after = {
      "FREE:     0. nnection.cpp:    42 (  100," + hex(a) + ")     1", "unfreed  300 1"};
  EXPECT_EQ(lines, after);
  deTraceFree(b);
}

TEST_F(Tracer, FiltersAndAFullTableStopRecordingSilently) {
  deTraceControl(0, 1);
  std::vector<void*> blocks;
  // One byte above the limit of 65000 is not recorded; the next block, exactly at the limit, is.
  blocks.push_back(deTraceAlloc(65001, "big", 1));
  blocks.push_back(deTraceAlloc(65000, "big", 2));
  lines.clear();
  deTraceDump(0, 1);
  EXPECT_EQ(lines, std::vector<std::string>{"unfreed  65000 1"});

  // Adds 2699 records to the one already there, which fills the table at 2700. The bytes come to
  // 65000 + 2699 = 67699.
  for (int i = 1; i < 2700; ++i) blocks.push_back(deTraceAlloc(1, "many", i));
  void* extra = deTraceAlloc(1, "many", 0);
  ASSERT_NE(extra, nullptr);  // allocated all the same
  lines.clear();
  deTraceDump(0, 1);
  EXPECT_EQ(lines, std::vector<std::string>{"unfreed  67699 2700"});

  deTraceFree(extra);
  // The list also holds the unrecorded 65001-byte block, which is released like the others without
  // upsetting the totals.
  for (void* p : blocks) deTraceFree(p);
  lines.clear();
  deTraceDump(0, 1);
  EXPECT_EQ(lines, std::vector<std::string>{"unfreed  0 0"});
}

TEST_F(Tracer, TheCheckFindsAnOverwrittenGuardWord) {
  deTraceControl(0, 1);
  auto* a = static_cast<char*>(deTraceAlloc(16, "a", 1));
  // A block of size 0 is recorded and checked too, so the check below reports 2.
  auto* empty = static_cast<char*>(deTraceAlloc(0, "e", 2));
  lines.clear();
  deTraceCheck();
  EXPECT_EQ(lines, std::vector<std::string>{"heap check  2"});

  a[16] = 'X';  // one byte past the block
  deTraceControl(3, 1);
  lines.clear();
  deTraceFree(empty);  // checks before each call
  // The check runs before the release, so it still reports 2 with the empty block in the table.
  EXPECT_EQ(lines, (std::vector<std::string>{"heap check  2", "Bad end size 0"}));
  deTraceControl(3, 0);
  deTraceFree(a);
}

TEST_F(Tracer, AReallocationMovesTheRecordAndAFailedOneKeepsIt) {
  deTraceControl(0, 1);
  // Asks for a log line when the sequence reaches 3, which the last allocation in this test uses.
  deTraceControl(10, 3);
  // Reallocating null acts as a plain allocation and takes sequence number 1; the move to 2000
  // bytes takes 2.
  auto* a = static_cast<char*>(deTraceReAlloc(nullptr, 10, "r", 1));
  std::memcpy(a, "abcdefghij", 10);
  a = static_cast<char*>(deTraceReAlloc(a, 2000, "r", 2));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::memcmp(a, "abcdefghij", 10), 0);

  // Makes the next allocation fail; -1 below switches the failure off again before anything else
  // allocates.
  vrnk::testing::failAllocationsAfter(0);
  void* failed = deTraceReAlloc(a, 100000, "r", 3);
  vrnk::testing::failAllocationsAfter(-1);
  EXPECT_EQ(failed, nullptr);

  lines.clear();
  deTraceDump(0, 0);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "   0.             r:     2 ( 2000," + hex(a) + ")      2 abcdefghij" + std::string(18, '.'));
  EXPECT_EQ(lines[4], "unfreed  2000 1");

  lines.clear();
  void* b = deTraceAlloc(5, "s", 4);
  // The stop at 3 fires here, which shows that the failed reallocation did not use up a sequence
  // number.
  EXPECT_EQ(lines, std::vector<std::string>{"SequenceStop 3"});
  deTraceFree(a);
  deTraceFree(b);
}

TEST_F(Tracer, ABlockReleasedWhileTracingIsOffLeavesTheTableSilently) {
  deTraceControl(0, 1);
  deTraceControl(2, 1);
  deTraceControl(3, 1);
  void* freed = deTraceAlloc(40, "f", 1);
  void* moved = deTraceAlloc(40, "m", 2);
  void* kept = deTraceAlloc(8, "k", 3);
  deTraceControl(0, 0);
  // The record must go even with tracing off. Otherwise the later check would read the guard word
  // of memory already released.
  deTraceFree(freed);
  moved = deTraceReAlloc(moved, 5000, "m", 4);  // not recorded again while tracing is off
  deTraceControl(0, 1);
  lines.clear();
  deTraceCheck();  // must not look at the released blocks
  deTraceDump(0, 0);
  const std::vector<std::string> expected = {
      "heap check  3",
      "Allocs not yet freed...",
      "Slot Filename      Line# (Size, Address)  Sequence Contents",
      "==== ============= ===== ================ ======== ==============================",
      "   2.             k:     3 (    8," + hex(kept) + ")      3 ........",
      "unfreed  8 1",
  };
  EXPECT_EQ(lines, expected);
  deTraceControl(3, 0);
  deTraceFree(moved);
  deTraceFree(kept);
}

TEST_F(Tracer, AResetEmptiesTheTableAndThePublishedHeapCount) {
  KZLPerfCounters block{};
  // A nonzero start value makes the reset to 0 visible.
  block.heapBytes = 777;
  pCounterBlock = &block;
  deTraceControl(0, 1);
  void* a = deTraceAlloc(10, "a", 1);
  lines.clear();
  deTraceReset();
  deTraceDump(0, 1);
  // The global must stop pointing at this local block before the function returns.
  pCounterBlock = nullptr;
  EXPECT_EQ(lines, (std::vector<std::string>{"Resetting trace stats.", "unfreed  0 0"}));
  EXPECT_EQ(block.heapBytes, 0u);
  deTraceFree(a);  // no longer recorded: just released
}

TEST(StringResources, ReadTheBuiltInTable) {
  EXPECT_STREQ(KZLgetString(102), "Insufficient memory");
  EXPECT_STREQ(KZLgetString(100), "Opening the database '%s' ...");
  // Month names sit at 200 plus the month number: 205 is May and 212 is December.
  EXPECT_STREQ(KZLgetString(205), "May");
  EXPECT_STREQ(KZLgetString(212), "December");
  EXPECT_STREQ(KZLgetString(200), "\x18" "Jan");  // a block: the text ends at its first zero byte
  // An unknown id, past the end or negative, gives an empty string rather than null.
  EXPECT_STREQ(KZLgetString(213), "");
  EXPECT_STREQ(KZLgetString(-1), "");
}

TEST(LimitedCompare, CutsBothTextsAtTheShortestOfNAndTheirLengths) {
  auto u = [](const char* s) { return reinterpret_cast<const unsigned char*>(s); };
  struct Case {
    const char* a;
    const char* b;
    unsigned short n;
    int sign;
    int signNoCase;
  } cases[] = {
      {"abcd", "abxy", 2, 0, 0},  {"abcd", "ab", 3, 0, 0},   {"abc", "abd", 5, -1, -1},
      {"abcd", "ab", 4, 1, 1},    {"ABcd", "abxy", 2, -1, 0}, {"\xe9", "z", 1, 1, 1},
      {"", "abc", 0, 0, 0},       {"abc", "abc", 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "/" << c.b << "/" << c.n);
    // The results are compared as exactly -1, 0 or 1. Bytes compare as unsigned: 0xE9 is 233 and
    // ranks above 'z' at 122, while a signed comparison would put it below.
    EXPECT_EQ(lstrncmp(u(c.a), u(c.b), c.n), c.sign);
    // Case folding turns the -1 of "ABcd" against "abxy" over two characters into 0.
    EXPECT_EQ(lstrncmpi(u(c.a), u(c.b), c.n), c.signNoCase);
  }
}

}  // namespace
