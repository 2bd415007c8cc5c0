// Smart files against an in-memory model across the move to a temporary file, the large-value heap
// and CGlobal::initUTL.
#include "vrnk/smartfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdarg>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "vrnk/exceptions.h"
#include "testutil.h"
#include "vrnk/global.h"
#include "vrnk/props.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary directory (to count the spilled files) and a fresh heap.
class SmartFileTest : public TempDirTest {
 protected:
  // Order matters here: TMPDIR has to name the test's own directory before a smart file can spill,
  // or tempFiles would miss the file. Dropping the heap gives the test a known start, because
  // create raises an error while a heap exists.
  void SetUp() override {
    if (const char* old = getenv("TMPDIR")) oldTmp = old;
    setenv("TMPDIR", dir.c_str(), 1);
    CUtlHeapSmartFile::destroy();
    props()->setSmartFileMemLim(64000);
  }
  void TearDown() override {
    CUtlHeapSmartFile::destroy();
    props()->setSmartFileMemLim(64000);
    // An empty oldTmp stands for a TMPDIR that was not set, so the variable is removed again
    // instead of being set to an empty string.
    if (oldTmp.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", oldTmp.c_str(), 1);
    }
  }
  static CProps* props() { return CGlobal::getPropsObj(); }
  // Counts every entry in the directory, so a test that puts files of its own there would upset
  // the checks on spilling.
  int tempFiles() const {
    int n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
    return n;
  }
  // Asks for exactly getLength() bytes, which avoids the short read that would send a file-mode
  // position back to 0. The position is left at the end, not where the caller had it.
  static std::string readAll(CUtlSmartFile& f) {
    std::string out(size_t(f.getLength()), '?');
    f.seek(0, CKZLFile::begin);
    EXPECT_EQ(f.read(out.data(), uint32_t(out.size())), out.size());
    return out;
  }

  std::string oldTmp;
};

// The stream as it should be: bytes, position, and whether it lives in the file by now.
struct Model {
  std::string bytes;
  size_t pos = 0;
  bool inFile = false;
  int64_t limit = 0;
  bool heap = false;

  // A one-way switch: nothing sets inFile back to false, even when the stream shrinks. With a heap
  // and limit 100, size 100 stays in memory and 101 moves. Without a heap one byte is enough, but
  // size 0 still stays.
  void needs(int64_t size) {
    if (!inFile && (size > limit || (!heap && size > 0))) inFile = true;
  }
  void write(const std::string& data) {
    needs(int64_t(pos + data.size()));
    // setLength can leave the position past the end, so the gap is filled with zeros first. This
    // happens for an empty write too.
    if (bytes.size() < pos) bytes.resize(pos, '\0');
    // Overwrites what lies under the data and appends the rest: "abcd" at position 3 with "XY"
    // replaces one byte and gives "abcXY".
    bytes.replace(pos, std::min(data.size(), bytes.size() - pos), data);
    pos += data.size();
  }
  std::string read(size_t n) {
    const size_t got = pos < bytes.size() ? std::min(n, bytes.size() - pos) : 0;
    // A position past the end reads nothing. The start is then set to 0 because substr throws when
    // its start exceeds the size.
    std::string out = bytes.substr(pos < bytes.size() ? pos : 0, got);
    pos += got;
    if (inFile && got < n) pos = 0;  // the short read closed the file
    return out;
  }
  // The position stays where it is, even if it now lies past the new end; the next write fills the
  // gap.
  void setLength(size_t n) {
    needs(int64_t(n));
    bytes.resize(n, '\0');
  }
};

// maxWrite bounds each random write and read, and also how far setLength may go past the current
// length.
struct Config {
  int32_t limit;
  bool heap;
  size_t maxWrite;
};

class SmartFileModel : public SmartFileTest, public ::testing::WithParamInterface<Config> {};

// Runs the same random operations on a smart file and on Model, then compares length, position and
// number of spilled files after each step, so a failure names the first operation where the two
// part.
TEST_P(SmartFileModel, BehavesLikeTheModelAcrossTheMoveToTheFile) {
  const Config cfg = GetParam();
  props()->setSmartFileMemLim(cfg.limit);
  if (cfg.heap) {
    ASSERT_NE(CUtlHeapSmartFile::create(1 << 20, 10 << 20), nullptr);
  }

  // Fixed seeds make a failing sequence repeatable. Each seed starts with a new file and a new
  // model.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](size_t hi) { return size_t(std::uniform_int_distribution<size_t>(0, hi)(rng)); };
    Model model;
    model.limit = cfg.limit;
    model.heap = cfg.heap;
    CUtlSmartFile file;
    std::string op;
    for (int step = 0; step < 400; ++step) {
      // pick includes its upper bound, so this draws 0 to 9: three in ten steps write, two read,
      // two seek, one sets the length and two only run the checks below.
      switch (pick(9)) {
        case 0: case 1: case 2: {
          std::string data(pick(cfg.maxWrite), '\0');
          for (char& c : data) c = char('A' + pick(25));
          op = "write " + std::to_string(data.size());
          file.write(data.data(), uint32_t(data.size()));
          model.write(data);
          break;
        }
        case 3: case 4: {
          const size_t n = pick(cfg.maxWrite);
          op = "read " + std::to_string(n);
          std::string got(n, '?');
          // Cuts the buffer to the count that read returned, so a short read is compared by its
          // length as well as its bytes.
          got.resize(file.read(got.data(), uint32_t(n)));
          ASSERT_EQ(got, model.read(n)) << op << " at step " << step;
          break;
        }
        case 5: case 6: {
          // The target stays within 0 and the current length, because a seek outside the bytes
          // raises an error in memory mode.
          const size_t target = pick(model.bytes.size());
          const auto origin = CKZLFile::SeekPosition(pick(2));
          // The offset passed to seek is the target minus the base of the chosen origin: with 10
          // bytes, target 4 and origin end, it is -6 and seek must return 4.
          const int64_t base = origin == CKZLFile::begin     ? 0
                               : origin == CKZLFile::current ? int64_t(model.pos)
                                                             : int64_t(model.bytes.size());
          op = "seek " + std::to_string(target);
          ASSERT_EQ(file.seek(int32_t(int64_t(target) - base), origin), int32_t(target));
          model.pos = target;
          break;
        }
        case 7: {
          const size_t n = pick(model.bytes.size() + cfg.maxWrite);
          op = "setLength " + std::to_string(n);
          file.setLength(int32_t(n));
          model.setLength(n);
          break;
        }
        default:
          op = "lengths";
          break;
      }
      ASSERT_EQ(file.getLength(), int32_t(model.bytes.size())) << op << " at step " << step;
      ASSERT_EQ(file.getPosition(), int32_t(model.pos)) << op << " at step " << step;
      // Pins the move to the exact step: no file before the model spills, and one file from then
      // on.
      ASSERT_EQ(tempFiles(), model.inFile ? 1 : 0) << op << " at step " << step;
    }
    const size_t pos = model.pos;
    ASSERT_EQ(readAll(file), model.bytes);
    model.pos = pos;
  }
  EXPECT_EQ(tempFiles(), 0);  // every spilled file went with its smart file
}

// Limit 0 spills at the first byte, limit 100 after a few writes of up to 40 bytes, and 64000
// needs writes of up to 9000 to be crossed within 400 steps. The NoHeap suffix keeps the two names
// with limit 64000 apart, as test names must be unique.
INSTANTIATE_TEST_SUITE_P(Limits, SmartFileModel,
                         ::testing::Values(Config{0, true, 40}, Config{100, true, 40},
                                           Config{64000, true, 9000}, Config{64000, false, 40}),
                         [](const ::testing::TestParamInfo<Config>& info) {
                           return "limit" + std::to_string(info.param.limit) +
                                  (info.param.heap ? "" : "NoHeap");
                         });

TEST_F(SmartFileTest, StaysInMemoryUpToTheLimitAndMovesEveryByteBeyondIt) {
  ASSERT_NE(CUtlHeapSmartFile::create(1 << 20, 10 << 20), nullptr);
  CUtlSmartFile file;
  std::string data(64000, 'm');
  file.write(data.data(), uint32_t(data.size()));
  EXPECT_EQ(tempFiles(), 0);
  file.write("!", 1);
  // An ASSERT, since the next line dereferences the directory iterator and needs an entry to be
  // there.
  ASSERT_EQ(tempFiles(), 1);
  EXPECT_EQ(fs::file_size(fs::directory_iterator(dir)->path()), 64001u);
  EXPECT_EQ(file.getLength(), 64001);
  EXPECT_EQ(readAll(file), data + "!");
}

TEST_F(SmartFileTest, WithoutAHeapTheFirstWriteMovesToTheFile) {
  CUtlSmartFile file;
  file.write("", 0);
  EXPECT_EQ(tempFiles(), 0);
  file.write("a", 1);
  EXPECT_EQ(tempFiles(), 1);
}

// The position stays at 100 through both length changes. Bytes 10 to 59 come from the longer
// length and 60 to 99 from the gap before the write, and all 90 must be zero, giving 101 bytes in
// all.
TEST_F(SmartFileTest, ALengthThatGrowsAgainShowsZerosNotTheEarlierBytes) {
  ASSERT_NE(CUtlHeapSmartFile::create(1 << 20, 10 << 20), nullptr);
  CUtlSmartFile file;
  const std::string secret(100, 'S');
  file.write(secret.data(), 100);
  file.setLength(10);
  file.setLength(60);
  file.write("x", 1);  // at position 100, past the length
  std::string expected = std::string(10, 'S') + std::string(90, '\0') + "x";
  EXPECT_EQ(readAll(file), expected);

  // A freed buffer's bytes do not reach the next smart file either.
  { CUtlSmartFile other; other.write(secret.data(), 100); }
  CUtlSmartFile fresh;
  fresh.setLength(100);
  EXPECT_EQ(readAll(fresh), std::string(100, '\0'));
}

// With 10 bytes the valid positions are 0 to 10, the end itself included. So -10 from the end
// gives 0, while -11 from the end and 11 from the beginning are refused, as is an origin value of
// 3.
TEST_F(SmartFileTest, MemorySeeksOutsideTheBytesAreRefused) {
  ASSERT_NE(CUtlHeapSmartFile::create(1 << 20, 10 << 20), nullptr);
  CUtlSmartFile file;
  file.write("0123456789", 10);
  struct Case {
    int32_t offset;
    CKZLFile::SeekPosition origin;
    int32_t result;  // -1: CXIO "3008"
  } cases[] = {{5, CKZLFile::end, -1},     {-10, CKZLFile::end, 0},   {-11, CKZLFile::end, -1},
               {10, CKZLFile::begin, 10},  {11, CKZLFile::begin, -1}, {-1, CKZLFile::begin, -1},
               {0, CKZLFile::SeekPosition(3), -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "/" << c.origin);
    // Starts each case from a known position, so that a refused seek can be shown to leave it at
    // 3.
    file.seek(3, CKZLFile::begin);
    if (c.result < 0) {
      EXPECT_EQ(raisedKey([&] { file.seek(c.offset, c.origin); }), "IO3008");
      EXPECT_EQ(file.getPosition(), 3);
    } else {
      EXPECT_EQ(file.seek(c.offset, c.origin), c.result);
    }
  }
}

// Two bytes are left at position 4, so asking for 8 is a short read and the position returns to 0.
// The next read therefore gives "abc" where one might expect nothing.
TEST_F(SmartFileTest, AFileModeReadPastTheEndStartsOverAtTheBeginning) {
  CUtlSmartFile file;  // no heap: file mode from the first write
  file.write("abcdef", 6);
  file.seek(4, CKZLFile::begin);
  char buf[8];
  EXPECT_EQ(file.read(buf, 8), 2u);
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(file.read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "abc");
}

TEST_F(SmartFileTest, OversizedStreamsAndNegativeLengthsAreRefusedAndChangeNothing) {
  ASSERT_NE(CUtlHeapSmartFile::create(1 << 20, 10 << 20), nullptr);
  CUtlSmartFile file;
  file.write("abc", 3);
  // One byte is enough because the oversized writes must be refused before the data is read.
  static char big[1];
  EXPECT_EQ(raisedKey([&] { file.write(big, UINT32_MAX); }), "VERF5501");
  // INT32_MAX - 2 fits in an int32_t by itself, but added to position 3 it passes INT32_MAX by
  // one, so the check has to cover the end position and not just the count.
  EXPECT_EQ(raisedKey([&] { file.write(big, uint32_t(INT32_MAX) - 2); }), "VERF5501");
  EXPECT_EQ(raisedKey([&] { file.setLength(-1); }), "VERF5501");
  EXPECT_EQ(file.getLength(), 3);
  EXPECT_EQ(file.getPosition(), 3);
  EXPECT_EQ(tempFiles(), 0);
  EXPECT_TRUE(file.isValid());
}

TEST_F(SmartFileTest, TheLargeValueHeapIsMadeOnce) {
  EXPECT_EQ(raisedKey([] { CUtlHeapSmartFile::create(-1, 10); }), "VERF5501");
  EXPECT_EQ(CUtlHeapSmartFile::create(0, 0), nullptr);  // no maximum: no heap
  CUtlHeapSmartFile::destroy();
  ASSERT_NE(CUtlHeapSmartFile::create(1000, 2000), nullptr);
  EXPECT_EQ(raisedKey([] { CUtlHeapSmartFile::create(1000, 2000); }), "VERF5501");

  // A heap smaller than the memory limit: a value that does not fit moves to the file.
  CUtlSmartFile file;
  // The memory limit is still 64000, so only the heap's maximum of 2000 can force the move: 1500
  // bytes fit and 3000 do not.
  std::string data(1500, 'h');
  file.write(data.data(), 1500);
  EXPECT_EQ(tempFiles(), 0);
  file.write(data.data(), 1500);
  EXPECT_EQ(tempFiles(), 1);
  EXPECT_EQ(readAll(file), data + data);
}

std::vector<std::string> logged;
// Does not apply the format: it records the severity and the first variable argument, read as a C
// string. A message whose first argument is something else, or that has none, would be undefined
// behaviour here.
void recordingSink(eMSG_SEVERITY severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logged.push_back(std::to_string(int(severity)) + " " + va_arg(args, const char*));
  va_end(args);
}

// Settings and the message callback are global, so the test saves the two sizes first and puts
// everything back at the end. The heap that initUTL makes is dropped by TearDown.
TEST_F(SmartFileTest, InitUTLMakesTheHeapFromTheSettings) {
  CGlobal::setMessageCallback(recordingSink);
  logged.clear();
  const int32_t initial = props()->getSmartFileInit();
  const int32_t maximum = props()->getSmartFileMax();

  props()->setSmartFileMax(0);
  CGlobal::initUTL();
  EXPECT_TRUE(logged.empty());
  { CUtlSmartFile f; f.write("a", 1); }
  EXPECT_EQ(CUtlHeapSmartFile::create(0, 0), nullptr);  // there was no heap to refuse a second one

  // 1048576 bytes are logged as 1.000 MBytes, so three times that shows as 3.000.
  props()->setSmartFileInit(1048576);
  props()->setSmartFileMax(3 * 1048576);
  CGlobal::initUTL();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "2 Creating heap for large datatypes:  1.000 initial MBytes,  3.000 max MBytes");
  // The refusal proves that initUTL really made a heap and did not only log the message.
  EXPECT_EQ(raisedKey([] { CUtlHeapSmartFile::create(1, 1); }), "VERF5501");

  CGlobal::setMessageCallback(nullptr);
  props()->setSmartFileInit(initial);
  props()->setSmartFileMax(maximum);
}

}  // namespace
