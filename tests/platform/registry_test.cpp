// The file-backed registry stand-in: its file format, result codes, access rules and persistence.
#include "platform/registry.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testenv.h"
#include "testutil.h"

namespace reg = platform::registry;

namespace {

// Gives each test its own registry file, named through VRNK_REGISTRY, and helpers that reach the
// store through its public calls or go to the file behind its back.
class RegistryTest : public TempDirTest {
 protected:
  void SetUp() override {
    file_ = path("test.reg");
    setenv("VRNK_REGISTRY", file_.c_str(), 1);
  }
  // Keys are closed first, while VRNK_REGISTRY still names this test's file, because closing
  // writes pending changes. The immutable flag is then cleared, as a file that carries it cannot
  // be deleted.
  void TearDown() override {
    for (reg::Key k : open_) reg::closeKey(k);
    setImmutable(false);
    unsetenv("VRNK_REGISTRY");
  }

  reg::Key create(const char* path) {
    reg::Key k = reg::kNoKey;
    EXPECT_EQ(reg::kSuccess, reg::createKey(reg::kLocalMachine, path, &k));
    open_.push_back(k);
    return k;
  }
  // A failed open is expected to leave the handle at kNoKey, so only real handles are recorded for
  // closing.
  reg::Key open(const char* path, bool writable, int32_t expected = reg::kSuccess) {
    reg::Key k = reg::kNoKey;
    EXPECT_EQ(expected, reg::openKey(reg::kLocalMachine, path, writable, &k));
    if (k != reg::kNoKey) open_.push_back(k);
    return k;
  }
  // Gives the raw bytes, line ends included; a missing file reads as an empty string.
  std::string fileText() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Replaces the file as another process would (a new inode).
  void writeFile(const std::string& text) {
    // The new file lies in the same directory, so the rename replaces the old one in a single
    // step. The unnamed stream is destroyed at the end of its statement, which flushes and closes
    // it before the rename.
    std::string temp = file_ + ".new";
    std::ofstream(temp, std::ios::binary) << text;
    ASSERT_EQ(0, rename(temp.c_str(), file_.c_str()));
  }
  // Passes the four bytes in the machine's own order; the expected strings, such as 07 00 00 00
  // for 7, assume little-endian.
  static int32_t setDword(reg::Key k, const char* name, uint32_t v) {
    return reg::setValue(k, name, reg::kTypeDword, reinterpret_cast<const uint8_t*>(&v), 4);
  }
  static int32_t setText(reg::Key k, const char* name, const std::string& text) {
    return reg::setValue(k, name, reg::kTypeSz, reinterpret_cast<const uint8_t*>(text.c_str()),
                         uint32_t(text.size() + 1));
  }
  static std::string read(reg::Key k, const char* name, uint32_t* type = nullptr, int32_t* code = nullptr) {
    uint8_t buf[512];
    uint32_t size = sizeof buf;
    int32_t rc = reg::queryValue(k, name, type, buf, &size);
    if (code) *code = rc;
    return rc == reg::kSuccess ? std::string(reinterpret_cast<char*>(buf), size) : std::string("<none>");
  }
  // Makes the file unwritable even for root; false when the file system does not allow it.
  bool setImmutable(bool on) {
    // Opened for reading only, since a file that is mode 0400 or already immutable would refuse a
    // writing open.
    int fd = ::open(file_.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      // Starts from the flags just read, so the file's other attributes are kept.
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }

  std::string file_;
  // Handles that TearDown closes. A test that closes one of them itself has to erase it from here
  // first.
  std::vector<reg::Key> open_;
};

// Four levels below the root: creating it also creates its three parents, which get sections of
// their own in the file.
const char* const kPath = "SOFTWARE\\Halvorn\\Varnisk Server\\Parameters";

}  // namespace

TEST_F(RegistryTest, MissingFileIsAnEmptyRegistry) {
  open(kPath, false, reg::kFileNotFound);
  open(kPath, true, reg::kFileNotFound);
  // Asking for write access did not create the file either; that takes createKey and a write.
  EXPECT_NE(0, access(file_.c_str(), F_OK));
  EXPECT_EQ(file_, reg::filePath());
  unsetenv("VRNK_REGISTRY");
  EXPECT_EQ("varnisk.reg", reg::filePath());
}

TEST_F(RegistryTest, WritesTheExportFormatWithMode0600) {
  reg::Key k = create(kPath);
  ASSERT_EQ(reg::kSuccess, setDword(k, "PortMin", 0x22b9));
  ASSERT_EQ(reg::kSuccess, setText(k, "LogPath", "C:\\logs\\\"x\".log"));
  const uint8_t bin[] = {0x0a, 0x1b, 0xff};
  ASSERT_EQ(reg::kSuccess, reg::setValue(k, "PrivateKeyPW", reg::kTypeBinary, bin, 3));
  // Two bytes without a NUL. The quoted form stands for a terminated text, so this one is written
  // as hex(1) to keep its exact length.
  ASSERT_EQ(reg::kSuccess, reg::setValue(k, "Unterminated", reg::kTypeSz, reinterpret_cast<const uint8_t*>("ab"), 2));
  // A line break inside quotes would split the entry over two lines, so this text goes out as
  // hex(1) too, with its NUL as the last 00.
  ASSERT_EQ(reg::kSuccess, setText(k, "Lines", "a\r\nb"));
  // A dword of two bytes does not fit the eight-digit form and is written as hex(4).
  ASSERT_EQ(reg::kSuccess, reg::setValue(k, "Short", reg::kTypeDword, bin, 2));
  // The empty name is the key's default value, written as @. Null data is accepted with size 0.
  ASSERT_EQ(reg::kSuccess, reg::setValue(k, "", reg::kTypeBinary, nullptr, 0));
  ASSERT_EQ(reg::kSuccess, reg::flushKey(k));

  EXPECT_EQ(
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn]\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Varnisk Server]\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Varnisk Server\\Parameters]\r\n"
      "\"PortMin\"=dword:000022b9\r\n"
      "\"LogPath\"=\"C:\\\\logs\\\\\\\"x\\\".log\"\r\n"
      "\"PrivateKeyPW\"=hex:0a,1b,ff\r\n"
      "\"Unterminated\"=hex(1):61,62\r\n"
      "\"Lines\"=hex(1):61,0d,0a,62,00\r\n"
      "\"Short\"=hex(4):0a,1b\r\n"
      "@=hex:\r\n",
      fileText());
  struct stat st;
  ASSERT_EQ(0, stat(file_.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // No temporary file is left beside it.
  EXPECT_EQ(0, std::system(("test $(ls '" + dir.string() + "' | wc -l) -eq 1").c_str()));
}

TEST_F(RegistryTest, ValuesSurviveAReadOfTheFileByAnotherProcess) {
  reg::Key k = create(kPath);
  ASSERT_EQ(reg::kSuccess, setText(k, "IPAddress", "10.0.0.1"));
  const uint8_t bin[] = {1, 2, 0, 0xfe};
  ASSERT_EQ(reg::kSuccess, reg::setValue(k, "Bin", reg::kTypeBinary, bin, 4));
  ASSERT_EQ(reg::kSuccess, reg::setValue(k, "Raw", reg::kTypeSz, reinterpret_cast<const uint8_t*>("ab"), 2));
  ASSERT_EQ(reg::kSuccess, reg::flushKey(k));
  const std::string saved = fileText();
  // Rewriting the same text under a new inode makes the store read it again from scratch.
  writeFile(saved);
  uint32_t type = 0;
  // Names are found whatever their case. The explicit length 9 keeps the NUL, at which a plain
  // literal would end.
  EXPECT_EQ(std::string("10.0.0.1\0", 9), read(k, "ipaddress", &type));
  EXPECT_EQ(reg::kTypeSz, type);
  EXPECT_EQ(std::string("\x01\x02\x00\xfe", 4), read(k, "BIN", &type));
  EXPECT_EQ(reg::kTypeBinary, type);
  EXPECT_EQ("ab", read(k, "Raw", &type));
  EXPECT_EQ(reg::kTypeSz, type);
  // Reading alone must not change the file.
  EXPECT_EQ(saved, fileText());
}

TEST_F(RegistryTest, ReadsHandWrittenFiles) {
  // Each oddity here has to be accepted: a byte order mark, the older header, bare LF line ends, a
  // comment, a lower-case root, a two-digit dword and hex data continued after a backslash.
  writeFile(
      "\xEF\xBB\xBFREGEDIT4\n"
      "; a comment\n"
      "[hkey_local_machine\\Software\\Halvorn\\Varnisk Server\\Parameters]\n"
      "\"MaxConnects\"=dword:1E\n"
      "\"Blob\"=hex:01,02,\\\n"
      "  03,04\n"
      "@=\"default\"\n"
      "\"MaxConnects\"=dword:0000001f\n");
  reg::Key k = open(kPath, false);
  uint32_t type = 0;
  // The last line for a name wins: 1f, not the earlier 1E.
  EXPECT_EQ(std::string("\x1f\0\0\0", 4), read(k, "MaxConnects", &type));
  EXPECT_EQ(reg::kTypeDword, type);
  EXPECT_EQ(std::string("\x01\x02\x03\x04", 4), read(k, "Blob"));
  EXPECT_EQ(std::string("default\0", 8), read(k, ""));
  // The later line replaced the earlier one in place: two values, not three.
  char name[64];
  uint32_t size = sizeof name;
  // Indexes 0 to 2 are MaxConnects, Blob and the default value with its empty name; the repeated
  // MaxConnects line adds no fourth entry.
  EXPECT_EQ(reg::kSuccess, reg::enumValue(k, 2, name, &size));
  EXPECT_STREQ("", name);
  // The size is both input and output: the call overwrites it with the name's length, so it is set
  // again before each use.
  size = sizeof name;
  EXPECT_EQ(reg::kNoMoreItems, reg::enumValue(k, 3, name, &size));
  // Writing is allowed: every line was understood.
  EXPECT_EQ(reg::kSuccess, setDword(open(kPath, true), "x", 1));
}

// One line that cannot be parsed makes the whole registry read-only, because a rewrite from the
// parsed values would lose that line. The good values stay readable.
TEST_F(RegistryTest, DamagedFileIsReadButNeverRewritten) {
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\" + std::string(kPath) + "]\r\n"
      "\"Good\"=dword:00000007\r\n"
      "\"Typo\"=dwrod:1\r\n";
  writeFile(text);
  reg::Key k = open(kPath, false);
  EXPECT_EQ(std::string("\x07\0\0\0", 4), read(k, "Good"));
  open(kPath, true, reg::kAccessDenied);
  reg::Key created = reg::kNoKey;
  EXPECT_EQ(reg::kAccessDenied, reg::createKey(reg::kLocalMachine, kPath, &created));
  EXPECT_EQ(reg::kAccessDenied, setDword(k, "Good", 8));
  EXPECT_EQ(text, fileText());
}

TEST_F(RegistryTest, ReadOnlyFileRefusesWriteAccess) {
  reg::Key writer = create(kPath);
  setDword(writer, "Kept", 3);
  // The change has to be flushed first, or there would be no file for chmod to act on.
  ASSERT_EQ(reg::kSuccess, reg::flushKey(writer));
  ASSERT_EQ(0, chmod(file_.c_str(), 0400));
  // Root passes the access check whatever the mode says, so the immutable flag is tried next. The
  // test is skipped where the file system refuses that as well.
  if (access(file_.c_str(), W_OK) == 0 && !setImmutable(true)) GTEST_SKIP() << "cannot make the file read-only";
  const std::string before = fileText();
  open(kPath, true, reg::kAccessDenied);
  reg::Key k = open(kPath, false);
  EXPECT_EQ(std::string("\x03\0\0\0", 4), read(k, "Kept"));
  EXPECT_EQ(reg::kAccessDenied, setDword(k, "Kept", 4));
  EXPECT_EQ(reg::kAccessDenied, reg::deleteValue(k, "Kept"));
  EXPECT_EQ(before, fileText());
}

TEST_F(RegistryTest, ReadOnlyHandleRefusesWrites) {
  setDword(create(kPath), "v", 1);
  reg::Key k = open(kPath, false);
  EXPECT_EQ(reg::kAccessDenied, setDword(k, "v", 2));
  EXPECT_EQ(reg::kAccessDenied, reg::deleteValue(k, "v"));
  // The sub-key "x" does not exist, yet the answer is kAccessDenied: the handle's rights are
  // checked before the name is looked up.
  EXPECT_EQ(reg::kAccessDenied, reg::deleteKey(k, "x"));
}

TEST_F(RegistryTest, QueryAndEnumerationCodes) {
  reg::Key k = create(kPath);
  setText(k, "LongerName", "0123456789");
  setDword(k, "b", 5);

  uint32_t size = 0, type = 0;
  // Without a buffer the call succeeds and only reports the size: 10 characters and the NUL make
  // 11.
  EXPECT_EQ(reg::kSuccess, reg::queryValue(k, "LONGERNAME", &type, nullptr, &size));
  EXPECT_EQ(11u, size);
  EXPECT_EQ(reg::kTypeSz, type);
  uint8_t small[4] = {9, 9, 9, 9};
  size = sizeof small;
  // A buffer that is too small gets the needed size back and none of the data, so small[0] is
  // still 9.
  EXPECT_EQ(reg::kMoreData, reg::queryValue(k, "LongerName", nullptr, small, &size));
  EXPECT_EQ(11u, size);
  EXPECT_EQ(9, small[0]);
  EXPECT_EQ(reg::kFileNotFound, reg::queryValue(k, "missing", nullptr, nullptr, &size));
  EXPECT_EQ(reg::kInvalidParameter, reg::queryValue(k, "b", nullptr, small, nullptr));

  char name[10];
  size = sizeof name;
  EXPECT_EQ(reg::kMoreData, reg::enumValue(k, 0, name, &size));  // 10 characters need 11 bytes
  char name12[12];
  size = sizeof name12;
  EXPECT_EQ(reg::kSuccess, reg::enumValue(k, 0, name12, &size));
  EXPECT_STREQ("LongerName", name12);
  // On input the size must leave room for the NUL, on output it leaves it out: 11 bytes needed, 10
  // reported.
  EXPECT_EQ(10u, size);
  size = sizeof name12;
  EXPECT_EQ(reg::kSuccess, reg::enumValue(k, 1, name12, &size));
  EXPECT_STREQ("b", name12);
  size = sizeof name12;
  EXPECT_EQ(reg::kNoMoreItems, reg::enumValue(k, 2, name12, &size));

  // Replacing a value keeps its place and its first spelling.
  setDword(k, "LONGERNAME", 1);
  size = sizeof name12;
  EXPECT_EQ(reg::kSuccess, reg::enumValue(k, 0, name12, &size));
  EXPECT_STREQ("LongerName", name12);

  // A line break in a name would break up the line-based file, so it is refused when the value is
  // set.
  EXPECT_EQ(reg::kInvalidParameter, setDword(k, "bad\nname", 1));
  EXPECT_EQ(reg::kSuccess, reg::deleteValue(k, "B"));
  EXPECT_EQ(reg::kFileNotFound, reg::deleteValue(k, "b"));

  EXPECT_EQ(reg::kInvalidHandle, reg::queryValue(12345, "b", nullptr, nullptr, &size));
  EXPECT_EQ(reg::kInvalidHandle, reg::closeKey(12345));
}

TEST_F(RegistryTest, SubKeys) {
  reg::Key parent = create("SOFTWARE\\Halvorn");
  create("SOFTWARE\\Halvorn\\Varnisk Server\\Parameters");
  // The parents are matched without regard to case, so only Other is new, and it is listed after
  // the key created before it.
  create("software\\halvorn\\Other");
  char name[16];
  EXPECT_EQ(reg::kSuccess, reg::enumKey(parent, 0, name, sizeof name));
  EXPECT_STREQ("Varnisk Server", name);
  EXPECT_EQ(reg::kSuccess, reg::enumKey(parent, 1, name, sizeof name));
  EXPECT_STREQ("Other", name);
  EXPECT_EQ(reg::kNoMoreItems, reg::enumKey(parent, 2, name, sizeof name));
  // "Varnisk Server" has 14 characters and needs 15 bytes with its NUL.
  EXPECT_EQ(reg::kMoreData, reg::enumKey(parent, 0, name, 14));

  EXPECT_EQ(reg::kAccessDenied, reg::deleteKey(parent, "Varnisk Server"));  // has a sub-key
  reg::Key leaf = open("SOFTWARE\\Halvorn\\Varnisk Server\\Parameters", true);
  // The name may be a path of several levels below the handle, in any case. Only its last key is
  // deleted, so "Varnisk Server" can still be opened at the end.
  EXPECT_EQ(reg::kSuccess, reg::deleteKey(parent, "VARNISK SERVER\\Parameters"));
  // The handle outlives its key and answers kKeyDeleted, not kInvalidHandle.
  EXPECT_EQ(reg::kKeyDeleted, setDword(leaf, "v", 1));
  EXPECT_EQ(reg::kFileNotFound, reg::deleteKey(parent, "Varnisk Server\\Parameters"));
  open("SOFTWARE\\Halvorn\\Varnisk Server\\Parameters", false, reg::kFileNotFound);
  open("SOFTWARE\\Halvorn\\Varnisk Server", false);
}

TEST_F(RegistryTest, ChangesOfAnotherWriterAreSeen) {
  reg::Key k = create(kPath);
  setDword(k, "v", 1);
  ASSERT_EQ(reg::kSuccess, reg::flushKey(k));
  std::string text = fileText();
  // Both texts are 14 characters long, so the file keeps its size, and the change has to be
  // noticed by other signs, such as the new inode.
  text.replace(text.find("dword:00000001"), 14, "dword:00000002");
  writeFile(text);
  EXPECT_EQ(std::string("\x02\0\0\0", 4), read(k, "v"));
  // A write starts from what the file holds now.
  setDword(k, "w", 3);
  ASSERT_EQ(reg::kSuccess, reg::flushKey(k));
  // The other writer's 2 survives; writing back the 1 set earlier through this handle would have
  // undone it.
  EXPECT_NE(std::string::npos, fileText().find("\"v\"=dword:00000002"));
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  // The threads only open the key, and openKey does not create one, so it has to exist before they
  // start.
  create(kPath);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread uses and closes a handle of its own and keeps it out of open_, which has no
    // lock.
    threads.emplace_back([t] {
      reg::Key k = reg::kNoKey;
      ASSERT_EQ(reg::kSuccess, reg::openKey(reg::kLocalMachine, kPath, true, &k));
      for (int i = 0; i < 25; ++i) {
        std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
        EXPECT_EQ(reg::kSuccess, setDword(k, name.c_str(), uint32_t(i)));
      }
      reg::closeKey(k);
    });
  }
  for (auto& th : threads) th.join();
  reg::Key k = open(kPath, false);
  char name[32];
  uint32_t count = 0, size = sizeof name;
  while (reg::enumValue(k, count, name, &size) == reg::kSuccess) ++count, size = sizeof name;
  // Four threads with 25 distinct names each make 100; a smaller count means that one writer
  // overwrote another's values.
  EXPECT_EQ(100u, count);
}

TEST_F(RegistryTest, ChangesReachTheFileInOneRewriteWhenTheirKeyIsClosedOrFlushed) {
  testenv::FaultEnv counting;
  // Declared after the Env it installs, so it is destroyed first and the Env in place never
  // dangles. Both are gone before TearDown closes the remaining keys.
  testenv::ScopedEnv installed(&counting, testenv::Scope::program);
  reg::Key k = create(kPath);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(reg::kSuccess, setDword(k, ("v" + std::to_string(i)).c_str(), i));
  EXPECT_NE(0, access(file_.c_str(), F_OK));  // nothing written yet
  EXPECT_EQ(std::string("\x07\0\0\0", 4), read(k, "v7"));  // but every change is seen
  ASSERT_EQ(reg::kSuccess, reg::flushKey(k));
  EXPECT_EQ(1, counting.calls(testenv::Op::renameFile));
  const std::string text = fileText();
  // Nine lines are not values: 1 header and 4 times a blank line with a section line. The other 40
  // are the values v0 to v39.
  EXPECT_EQ(40, std::count(text.begin(), text.end(), '\n') - 9);  // the header, and two lines for each of the four keys

  // Closing writes what is pending; a key without changes writes nothing.
  ASSERT_EQ(reg::kSuccess, setDword(k, "last", 1));
  reg::Key reader = open(kPath, false);
  EXPECT_EQ(reg::kSuccess, reg::closeKey(reader));
  // The reader made no changes, so closing it leaves the pending value of k unwritten, although
  // both handles are on the same key.
  EXPECT_EQ(std::string::npos, fileText().find("\"last\""));
  // Taken off the list because the test closes it here; TearDown would otherwise close it a second
  // time.
  open_.erase(std::find(open_.begin(), open_.end(), k));
  EXPECT_EQ(reg::kSuccess, reg::closeKey(k));
  EXPECT_NE(std::string::npos, fileText().find("\"last\"=dword:00000001"));
  // One rename for the flush and one for the close of k; the reader's close added none.
  EXPECT_EQ(2, counting.calls(testenv::Op::renameFile));
}

TEST_F(RegistryTest, AFailedRewriteLeavesTheFileAsItWasAndDropsTheChanges) {
  reg::Key k = create(kPath);
  setDword(k, "v", 1);
  ASSERT_EQ(reg::kSuccess, reg::flushKey(k));
  const std::string before = fileText();

  testenv::FaultEnv faults;
  testenv::ScopedEnv installed(&faults, testenv::Scope::program);
  faults.fail(testenv::Op::syncFile, EIO);
  setDword(k, "v", 2);
  setDword(k, "w", 3);
  // The failed sync is reported as kWriteFault by the flush, not by the setDword calls, which only
  // record their changes.
  EXPECT_EQ(reg::kWriteFault, reg::flushKey(k));
  EXPECT_EQ(before, fileText());
  EXPECT_EQ(0, std::system(("test $(ls '" + dir.string() + "' | wc -l) -eq 1").c_str()));  // no temporary file
  // Reads fall back to what the file holds: v is 1 again and w was never there.
  EXPECT_EQ(std::string("\x01\0\0\0", 4), read(k, "v"));
  EXPECT_EQ("<none>", read(k, "w"));
  EXPECT_EQ(reg::kSuccess, reg::flushKey(k));  // nothing left to write
}

TEST_F(RegistryTest, PendingChangesAndAnotherWritersChangesAreBothKept) {
  reg::Key k = create(kPath);
  setDword(k, "v", 1);
  ASSERT_EQ(reg::kSuccess, reg::flushKey(k));
  // Still pending when the file is replaced below, so the flush has to read the new file and apply
  // this change on top of it.
  setDword(k, "mine", 7);
  std::string text = fileText();
  text.replace(text.find("dword:00000001"), 14, "dword:00000002");
  writeFile(text);
  ASSERT_EQ(reg::kSuccess, reg::flushKey(k));
  EXPECT_NE(std::string::npos, fileText().find("\"v\"=dword:00000002"));
  EXPECT_NE(std::string::npos, fileText().find("\"mine\"=dword:00000007"));
}

TEST_F(RegistryTest, KeyNamesAndDepthAreBounded) {
  // Builds a path of equal names: 3 levels give k\k\k, and one level with a length gives a single
  // long name. It hides the fixture's path() inside this test.
  auto path = [](size_t levels, size_t nameLength = 1) {
    std::string p;
    for (size_t i = 0; i < levels; ++i) p += (i ? "\\" : "") + std::string(nameLength, 'k');
    return p;
  };
  // Each limit is tried at its exact value, which is accepted, and at one more, which is refused.
  struct Case {
    std::string path;
    int32_t created;
  } cases[] = {
      {path(reg::kMaxKeyDepth), reg::kSuccess},
      {path(reg::kMaxKeyDepth + 1), reg::kInvalidParameter},
      {path(1, reg::kMaxKeyNameLength), reg::kSuccess},
      {path(1, reg::kMaxKeyNameLength + 1), reg::kInvalidParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.size());
    reg::Key k = reg::kNoKey;
    EXPECT_EQ(c.created, reg::createKey(reg::kLocalMachine, c.path.c_str(), &k));
    if (k != reg::kNoKey) {
      EXPECT_EQ(reg::kSuccess, reg::closeKey(k));
    }
    // A refused path must leave nothing behind, and opening it reports kFileNotFound, not the
    // kInvalidParameter that createKey gives.
    open(c.path.c_str(), false, c.created == reg::kSuccess ? reg::kSuccess : reg::kFileNotFound);
  }
  // The depth counts from the root, also below an opened key.
  reg::Key half = create(path(reg::kMaxKeyDepth / 2).c_str());
  reg::Key k = reg::kNoKey;
  // The two halves add up to the limit exactly only if kMaxKeyDepth is even; one level more in the
  // next call is then over it.
  EXPECT_EQ(reg::kSuccess, reg::createKey(half, path(reg::kMaxKeyDepth / 2).c_str(), &k));
  reg::closeKey(k);
  EXPECT_EQ(reg::kInvalidParameter, reg::createKey(half, path(reg::kMaxKeyDepth / 2 + 1).c_str(), &k));
  // What was created is written and read back.
  writeFile(fileText());
  // The replaced file is parsed afresh, which shows that reading accepts a path of the full depth
  // too.
  open(path(reg::kMaxKeyDepth).c_str(), false);
}
