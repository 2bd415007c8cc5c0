// CKZLFile, CKZLStdioFile and CUtlFileTemp against the bytes on disk.
#include "vrnk/kzlfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vrnk/exceptions.h"
#include "testenv.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

// The directory iterator holds a descriptor of its own while it runs, and that one is counted too.
// The result is therefore one too high, which cancels out because the tests compare only two
// results with each other.
int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

using FileTest = TempDirTest;

// Runs `body`, which must raise; returns the exception's key and message.
template <typename F>
std::pair<std::string, std::string> raised(F body) {
  // Only CXObject is caught. An exception of another type leaves the helper and fails the test by
  // itself.
  try {
    body();
  } catch (CXObject& e) {
    // Prefix and code are joined, so callers compare one key such as "IO3009". The texts are
    // copied into strings because the exception object ends with the handler.
    return {std::string(e.getPrefix()) + std::string(e.getErrorCode()), std::string(e.getMessage())};
  }
  // This failure does not stop the test. The caller receives an empty pair, so its own check of
  // the key fails as well.
  ADD_FAILURE() << "nothing raised";
  return {};
}

// The size test must come first: for a shorter `s` the unsigned subtraction would wrap around and
// compare() would throw out_of_range.
bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Writing "XY" at the start of "abcdef" tells the outcomes apart: "XYcdef" means that the old
// content was kept, "XY" that the file was emptied or newly made.
TEST_F(FileTest, CreationFlagsDecideBetweenEmptyingKeepingAndRequiringTheFile) {
  const std::string p = path("f");
  struct Case {
    unsigned mode;
    bool exists;     // the file exists before the open
    bool opens;      // the open succeeds
    // Rows whose open fails leave the loop body before this is compared.
    std::string after;  // content after opening and writing "XY"
  } cases[] = {
      {CKZLFile::modeWrite, true, true, "XYcdef"},
      {CKZLFile::modeWrite, false, false, ""},
      {CKZLFile::modeWrite | CKZLFile::modeCreate, true, true, "XY"},
      {CKZLFile::modeWrite | CKZLFile::modeCreate, false, true, "XY"},
      {CKZLFile::modeReadWrite | CKZLFile::modeCreate | CKZLFile::modeNoTruncate, true, true, "XYcdef"},
      {CKZLFile::modeReadWrite | CKZLFile::modeCreate | CKZLFile::modeNoTruncate, false, true, "XY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Each row starts without the file, so what the row before it left behind cannot pass for an
    // existing file.
    fs::remove(p);
    if (c.exists) spit(p, "abcdef");
    CKZLFile f;
    if (!c.opens) {
      EXPECT_EQ(raised([&] { f.open(p.c_str(), c.mode); }).first, "IO3001");
      // The failed open must not leave an empty file behind.
      EXPECT_FALSE(fs::exists(p));
      continue;
    }
    ASSERT_EQ(f.open(p.c_str(), c.mode), 1);
    f.write("XY", 2);
    f.close();
    EXPECT_EQ(slurp(p), c.after);
  }
}

// A refused mode is reported in two ways: open() returns 0 without raising, while the constructor,
// which has no return value, raises IO3001. A missing file is different, since there open() itself
// raises.
TEST_F(FileTest, RefusedModesReturnZeroAndTheOpeningConstructorRaises) {
  const std::string p = path("f");
  spit(p, "abc");
  for (unsigned mode : {3u, 0x50u, 0x70u, 0x4000u, 0x4001u}) {
    SCOPED_TRACE(mode);
    CKZLFile f;
    EXPECT_EQ(f.open(p.c_str(), mode), 0);
    EXPECT_EQ(int(f), int(CKZLFile::hFileNull));
    EXPECT_EQ(raised([&] { CKZLFile g(p.c_str(), mode); }).first, "IO3001");
  }
  // The text flag is refused before anything changes: an open file stays open.
  CKZLFile f(p.c_str(), CKZLFile::modeRead);
  // The same descriptor number and the same name after the refused call show that the object
  // neither closed its file nor took over the new path.
  const int fd = int(f);
  EXPECT_EQ(f.open(path("other").c_str(), CKZLFile::typeText), 0);
  EXPECT_EQ(int(f), fd);
  EXPECT_EQ(std::string(f.getFileName()), p);
}

// Only the end of each message is compared, so the wording before it may change. The numbers are
// Linux errno values: 2 is ENOENT and 28 is ENOSPC.
TEST_F(FileTest, FailuresNameTheFileAndTheSystemError) {
  const std::string missing = path("missing");
  auto [key, message] = raised([&] { CKZLFile f(missing.c_str(), CKZLFile::modeRead); });
  EXPECT_EQ(key, "IO3001");
  EXPECT_TRUE(endsWith(message, " File specified: " + missing + " Error: 2")) << message;

  std::tie(key, message) = raised([&] { CKZLFile::remove(missing.c_str()); });
  EXPECT_EQ(key, "IO3007");
  EXPECT_TRUE(endsWith(message, " Error: 2")) << message;
  // The static remove() works on a path without an open file object, and its message carries only
  // the error number.
  EXPECT_EQ(message.find("File specified"), std::string::npos);

  std::tie(key, message) = raised([&] { CKZLFile::rename(missing.c_str(), path("x").c_str()); });
  EXPECT_EQ(key, "IO3006");
  EXPECT_TRUE(endsWith(message, " Error: 2")) << message;

  // A full device refuses the write.
  CKZLFile full("/dev/full", CKZLFile::modeWrite);
  std::tie(key, message) = raised([&] { full.write("abc", 3); });
  EXPECT_EQ(key, "IO3005");
  EXPECT_TRUE(endsWith(message, " File specified: /dev/full Error: 28")) << message;
}

// Failures the disk rarely shows, made by the test's Env under the library: each raises its own
// error with the system's reason, and a short write is never taken for a whole one.
TEST_F(FileTest, FailingWritesSyncsAndRenamesRaise) {
  using testenv::Op;
  const std::string p = path("f");
  struct Case {
    Op op;
    int err;
    std::string key;
  };
  const Case cases[] = {
      {Op::writeFile, EIO, "IO3005"},
      {Op::syncFile, EIO, "IO3010"},
      {Op::renameFile, EXDEV, "IO3006"},
      {Op::removeFile, EACCES, "IO3007"},
      {Op::openFile, EMFILE, "IO3001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // A new Env for each row starts with no planned failure and a call count of zero, which the
    // check for exactly one call relies on.
    testenv::FaultEnv faults;
    // The file is opened before the Env is installed. Otherwise this opening would count as a
    // call, and the file would not belong to the undisturbed setup.
    CKZLFile f(p.c_str(), CKZLFile::modeCreate | CKZLFile::modeReadWrite);
    // Declared after `faults`, so it is destroyed first and the Env is still alive when it is
    // uninstalled.
    testenv::ScopedEnv installed(&faults);
    faults.fail(c.op, c.err);
    auto [key, message] = raised([&] {
      switch (c.op) {
        case Op::writeFile: f.write("abc", 3); break;
        case Op::syncFile: f.flush(); break;
        case Op::renameFile: CKZLFile::rename(p.c_str(), path("g").c_str()); break;
        case Op::removeFile: CKZLFile::remove(p.c_str()); break;
        case Op::openFile: CKZLFile(p.c_str(), CKZLFile::modeRead); break;
        default: break;
      }
    });
    EXPECT_EQ(key, c.key);
    // The planned errno must come through unchanged, for example EIO as " Error: 5".
    EXPECT_TRUE(endsWith(message, " Error: " + std::to_string(c.err))) << message;
    // One call means that the library reports the failure at once and does not repeat the
    // operation.
    EXPECT_EQ(faults.calls(c.op), 1);
  }
  EXPECT_TRUE(fs::exists(p));  // neither renamed nor removed

  // The device fills up in the middle of a write: the part that fitted is on disk, the write
  // raises "3009".
  testenv::FaultEnv faults;
  CKZLFile f(p.c_str(), CKZLFile::modeCreate | CKZLFile::modeWrite);
  testenv::ScopedEnv installed(&faults);
  // Of the six bytes four fit, so "abcd" reaches the disk and the short write raises IO3009.
  faults.fillDeviceAfter(4);
  auto [key, message] = raised([&] { f.write("abcdef", 6); });
  EXPECT_EQ(key, "IO3009");
  EXPECT_EQ(slurp(p), "abcd");
  // With no room left not even a part is written, so this is an ordinary write error, IO3005, and
  // not a short write.
  EXPECT_EQ(raised([&] { f.write("g", 1); }).first, "IO3005");
}

TEST_F(FileTest, ReadWriteSeekAndLength) {
  CKZLFile none;
  char buf[16];
  EXPECT_EQ(none.read(buf, 0), 0u);  // no system call, so no error without a file

  const std::string p = path("f");
  CKZLFile f(p.c_str(), CKZLFile::modeReadWrite | CKZLFile::modeCreate);
  f.write("0123456789", 10);
  // The pointer stands at 10 after the write, and four back from there is 6.
  EXPECT_EQ(f.seek(-4, CKZLFile::current), 6u);
  EXPECT_EQ(f.getLength(), 10u);
  EXPECT_EQ(f.getPosition(), 6u);  // the length query puts the pointer back
  // Asking for 16 bytes with four left returns 4. Reaching the end is no error, and the next read
  // returns 0.
  EXPECT_EQ(f.read(buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(f.read(buf, sizeof buf), 0u);
  // The pointer stood at 10. Cutting the file moves it to the new end, 3, so that a later write
  // would not leave a gap.
  f.setLength(3);
  EXPECT_EQ(f.getPosition(), 3u);
  EXPECT_EQ(f.seekToEnd(), 3u);
  f.seekToBegin();
  EXPECT_EQ(f.read(buf, sizeof buf), 3u);
  // A position before the start is refused with IO3001, and the object stays usable for the flush
  // and close below. CKZLStdioFile reports the same mistake as IO3008.
  EXPECT_EQ(raised([&] { f.seek(-1, CKZLFile::begin); }).first, "IO3001");
  f.flush();
  f.close();
  EXPECT_EQ(slurp(p), "012");
  f.close();  // closing a closed file does nothing
}

// Descriptors are counted instead of watching for errors, because a leaked descriptor would
// otherwise go unnoticed.
TEST_F(FileTest, ReopeningClosesTheFileOpenedBefore) {
  spit(path("a"), "a");
  spit(path("b"), "b");
  const int before = openDescriptors();
  {
    CKZLFile f(path("a").c_str(), CKZLFile::modeRead);
    f.open(path("b").c_str(), CKZLFile::modeRead);
    EXPECT_EQ(openDescriptors(), before + 1);
    CKZLStdioFile s(path("a").c_str(), CKZLFile::modeRead);
    s.open(path("b").c_str(), CKZLFile::modeRead);
    s.open(path("a").c_str(), CKZLFile::modeRead);
    EXPECT_EQ(openDescriptors(), before + 2);
    char c;
    // Reading 'a' shows that the stream really uses the file opened last, not merely that the
    // count is right.
    EXPECT_EQ(s.read(&c, 1), 1u);
    EXPECT_EQ(c, 'a');
  }
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(FileTest, WrappedHandlesAndCopiesNeverCloseTheFile) {
  spit(path("a"), "a");
  const int before = openDescriptors();
  CKZLFile owner(path("a").c_str(), CKZLFile::modeRead);
  { CKZLFile copy(owner); }
  { CKZLFile wrapped{int(owner)}; }
  // Both short-lived objects are gone by now. Had either closed the shared descriptor, the count
  // would be lower and the read below would fail.
  EXPECT_EQ(openDescriptors(), before + 1);
  char c;
  EXPECT_EQ(owner.read(&c, 1), 1u);
}

TEST_F(FileTest, TemporaryFilesAreNewPrivateAndRemovedWhenAsked) {
  char* a = CKZLFile::CreateTempFile();
  char* b = CKZLFile::CreateTempFile();
  ASSERT_TRUE(a && b);
  EXPECT_STRNE(a, b);
  for (const char* name : {a, b}) {
    struct stat st;
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // rfind() with start position 0 can match only at the beginning, so this tests for a prefix.
    EXPECT_EQ(fs::path(name).filename().string().rfind("VRN", 0), 0u);
    // CreateTempFile leaves its file on disk, so the caller removes it, and must also release the
    // returned name with CKZLObject::free.
    unlink(name);
  }
  CKZLObject::free(a);
  CKZLObject::free(b);

  std::string kept, removed;
  {
    // With false the file outlives the object; the default removes it in the destructor.
    CUtlFileTemp keep(false);
    CUtlFileTemp drop;
    keep.write("abc", 3);
    drop.write("abc", 3);
    // The names are copied because both objects end with this block, while the checks on the disk
    // come after it.
    kept = std::string(keep.getFileName());
    removed = std::string(drop.getFileName());
    EXPECT_TRUE(fs::exists(removed));
    // Reopening starts over at the beginning of the same file.
    drop.close();
    // The three bytes read back show that neither the close removed the file nor the reopening
    // emptied it.
    drop.open();
    char buf[4];
    EXPECT_EQ(drop.read(buf, 4), 3u);
  }
  EXPECT_EQ(slurp(kept), "abc");
  EXPECT_FALSE(fs::exists(removed));
  fs::remove(kept);
}

// The rules differ from those of CKZLFile: modeReadWrite with modeCreate and modeNoTruncate gives
// "XYcdef" there but "abcdefXY" here, and a plain modeWrite appends instead of overwriting.
TEST_F(FileTest, StdioWritingModesAppendEmptyOrOverwrite) {
  const std::string p = path("f");
  struct Case {
    unsigned mode;
    std::string after;
  } cases[] = {
      {CKZLFile::modeWrite | CKZLFile::typeBinary, "abcdefXY"},  // a plain write opening appends
      {CKZLFile::modeWrite | CKZLFile::typeText, "abcdefXY"},
      {CKZLFile::modeReadWrite | CKZLFile::typeBinary, "XYcdef"},
      {CKZLFile::modeWrite | CKZLFile::modeCreate | CKZLFile::typeBinary, "XY"},
      {CKZLFile::modeReadWrite | CKZLFile::modeCreate | CKZLFile::typeBinary, "XY"},
      {CKZLFile::modeWrite | CKZLFile::modeCreate | CKZLFile::modeNoTruncate | CKZLFile::typeBinary,
       "abcdefXY"},
      {CKZLFile::modeReadWrite | CKZLFile::modeCreate | CKZLFile::modeNoTruncate |
           CKZLFile::typeBinary,
       "abcdefXY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    spit(p, "abcdef");
    CKZLStdioFile f;
    ASSERT_EQ(f.open(p.c_str(), c.mode), 1);
    f.write("XY", 2);
    f.close();
    EXPECT_EQ(slurp(p), c.after);
  }
  // Creating with read access only empties the file and gives a readable, empty stream.
  CKZLStdioFile r(p.c_str(), CKZLFile::modeRead | CKZLFile::modeCreate);
  char buf[4];
  EXPECT_EQ(r.read(buf, 4), 0u);
  EXPECT_EQ(slurp(p), "");
}

TEST_F(FileTest, TextStreamsStoreCrLfAndReadItBackAsLf) {
  const std::string p = path("t");
  {
    CKZLStdioFile f(p.c_str(), CKZLFile::modeWrite | CKZLFile::modeCreate | CKZLFile::typeText);
    // Both writeString() and write() translate: every LF gains a CR, so the empty line becomes a
    // bare CR LF pair.
    f.writeString("one\ntwo\n\n");
    f.write("x\ny", 3);
  }
  EXPECT_EQ(slurp(p), "one\r\ntwo\r\n\r\nx\r\ny");

  // Byte-wise reads see the pair as one LF even when it spans two reads; a lone CR stays.
  spit(p, "a\r\nb\rc\r\n\r");
  CKZLStdioFile f(p.c_str(), CKZLFile::modeRead);
  std::string seen;
  char c;
  while (f.read(&c, 1) == 1) seen += c;
  EXPECT_EQ(seen, "a\nb\rc\n\r");
  // Going back to the start must also clear the end-of-file state left by the loop, or the next
  // read would return nothing.
  f.seekToBegin();
  char buf[32];
  // The count is that of the translated bytes: nine on disk less the two CRs that belong to pairs.
  EXPECT_EQ(f.read(buf, sizeof buf), 7u);

  // Binary streams leave every byte as it is.
  CKZLStdioFile b(p.c_str(), CKZLFile::modeRead | CKZLFile::typeBinary);
  EXPECT_EQ(b.read(buf, sizeof buf), 9u);
  EXPECT_EQ(std::string(buf, 9), "a\r\nb\rc\r\n\r");
}

TEST_F(FileTest, LinesOfAnyLengthComeBackWholeIncludingTheLast) {
  // The lengths lie on and around 128 and 256, where a reader that collects a line in pieces could
  // lose or repeat a byte.
  const std::vector<int> lengths = {0, 1, 127, 128, 129, 255, 256, 300};
  for (bool text : {true, false}) {
    for (int last : {0, 128, 256, 5}) {  // the length of a last line without line feed
      SCOPED_TRACE(testing::Message() << "text " << text << " last " << last);
      std::string bytes;
      std::vector<std::string> expected;
      for (int len : lengths) {
        // The letter depends on the length, 127 giving 'x' and 128 'y', so swapped or merged lines
        // show up in the comparison.
        expected.push_back(std::string(size_t(len), char('a' + len % 26)));
        bytes += expected.back() + (text ? "\r\n" : "\n");
      }
      // With 0 the file ends in a line feed, and no extra empty line may be reported after it.
      if (last) {
        expected.push_back(std::string(size_t(last), 'z'));
        bytes += expected.back();
      }
      spit(path("l"), bytes);
      CKZLStdioFile f(path("l").c_str(), CKZLFile::modeRead | (text ? 0u : unsigned(CKZLFile::typeBinary)));
      CKZLString line;
      std::vector<std::string> got;
      while (f.readString(line)) got.push_back(std::string(line, size_t(line.GetLength())));
      EXPECT_EQ(got, expected);
      // The call that finds no more lines also empties the string, so the last line does not
      // linger in it.
      EXPECT_EQ(line.GetLength(), 0);
    }
  }
}

// Five bytes hold four characters and the NUL. "abc" with its LF just fits, while "defgh" is split
// into "defg" and "h" with the LF, and the end gives a null pointer.
TEST_F(FileTest, BufferLineReadsKeepTheLineFeed) {
  spit(path("l"), "abc\r\ndefgh\r\n");
  CKZLStdioFile f(path("l").c_str(), CKZLFile::modeRead);
  char buf[5];
  EXPECT_STREQ(f.readString(buf, sizeof buf), "abc\n");
  EXPECT_STREQ(f.readString(buf, sizeof buf), "defg");
  EXPECT_STREQ(f.readString(buf, sizeof buf), "h\n");
  EXPECT_EQ(f.readString(buf, sizeof buf), nullptr);
}

// Misuse, such as a stream without a file or a null text, raises VERF5501, whereas failures of the
// stream itself raise IO errors.
TEST_F(FileTest, StdioMisuseAndFailures) {
  CKZLStdioFile none;
  EXPECT_EQ(raised([&] { none.writeString("x"); }).first, "VERF5501");
  CKZLStdioFile f(path("f").c_str(), CKZLFile::modeWrite | CKZLFile::modeCreate);
  EXPECT_EQ(raised([&] { f.writeString(nullptr); }).first, "VERF5501");
  EXPECT_EQ(raised([&] { f.seek(-5, CKZLFile::begin); }).first, "IO3008");

  // Written bytes wait in the stream's buffer; the full device refuses them at the flush.
  CKZLStdioFile full("/dev/full", CKZLFile::modeWrite | CKZLFile::typeBinary);
  full.writeString("abc");
  auto [key, message] = raised([&] { full.flush(); });
  EXPECT_EQ(key, "IO3001");
  EXPECT_TRUE(endsWith(message, " File specified: /dev/full Error: 28")) << message;
  full.abort();
}

}  // namespace
