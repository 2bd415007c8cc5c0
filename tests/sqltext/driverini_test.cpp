// The driver INI file over real files in a temporary directory, with an engine whose allocation
// entry counts its live blocks (every test ends with none) and can fail on demand: where the file
// is taken from, how a key's line is found and its value cut, and what each failure leaves behind.
// Also the driver support classes.
#include "vrnk/driverini.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "testutil.h"

namespace fs = std::filesystem;

namespace {

// The counting engine: blocks from malloc, tracked while live. failAt > 0 makes that allocation
// (counting from 1) fail with failStatus.
struct CountingAllocator {
  static inline std::set<void*> live;
  static inline int calls = 0;
  static inline int failAt = 0;
  static inline int16_t failStatus = 7;

  static int16_t alloc(void** block, int32_t size) {
    ++calls;
    *block = nullptr;
    if (calls == failAt) return failStatus;
    *block = std::calloc(1, size_t(size));
    live.insert(*block);
    return 0;
  }
  static void release(void* block) {
    if (!block) return;
    EXPECT_EQ(live.erase(block), 1u) << "a block released twice or never allocated";
    std::free(block);
  }
};

class DriverIni : public TempDirTest {
 protected:
  void SetUp() override {
    CountingAllocator::live.clear();
    CountingAllocator::calls = 0;
    CountingAllocator::failAt = 0;
    table_ = {CountingAllocator::alloc, CountingAllocator::release};
    engine_.functionTable = &table_;
    if (const char* old = std::getenv("DRVINIPATH")) savedPath_ = old;
    ::unsetenv("DRVINIPATH");
  }
  void TearDown() override {
    if (savedPath_)
      ::setenv("DRVINIPATH", savedPath_->c_str(), 1);
    else
      ::unsetenv("DRVINIPATH");
    EXPECT_TRUE(CountingAllocator::live.empty()) << "blocks left allocated";
  }

  fs::path write(const std::string& relative, const std::string& bytes) {
    const fs::path p = dir / relative;
    fs::create_directories(p.parent_path());
    spit(p, bytes);
    return p;
  }

  short load(const std::string& name, parse_ini_struct** record) {
    return sqlc_get_ini_file(&engine_, reinterpret_cast<unsigned char*>(const_cast<char*>(name.c_str())),
                             record);
  }

  // Loads the file, fetches key and drops it. Returns the fetch's result and, in out, what the
  // buffer holds afterwards (it starts as "#unchanged").
  short fetchFrom(const fs::path& file, const char* key, std::string& out, int16_t maxLength = 64,
                  const char* fallback = "DFLT") {
    parse_ini_struct* record = nullptr;
    EXPECT_EQ(load(file.string(), &record), 0);
    EXPECT_NE(record, nullptr);
    if (!record) return -1;
    IniItem item{key, fallback, maxLength};
    record->pItem = &item;
    unsigned char buffer[256];
    std::strcpy(reinterpret_cast<char*>(buffer), "#unchanged");
    const short result = sqlc_fetch_ini_info(record, buffer);
    out = reinterpret_cast<char*>(buffer);
    sqlc_drop_ini_file(&engine_, record);
    return result;
  }

  FunctionTable table_{};
  EngineInfo engine_{};
  std::optional<std::string> savedPath_;
};

// What the loaded text says its source is, "<no text>" when nothing was read.
std::string sourceOf(parse_ini_struct* record) {
  if (!record->pszText) return "<no text>";
  return record->pszText;
}

TEST_F(DriverIni, FileIsTakenFromTheVariablesDirectoryUnderItsBaseName) {
  write("ini/vrnkdrvr.ini", "FROM=INI");
  write("other/vrnkdrvr.ini", "FROM=OTHER");
  const std::string ini = (dir / "ini").string();
  const std::string other = (dir / "other" / "vrnkdrvr.ini").string();
  struct Row {
    std::optional<std::string> variable;
    std::string fileName;
    std::string expected;
  } rows[] = {
      {ini + "/", other, "FROM=INI"},
      {ini, other, "FROM=INI"},
      {ini + "/", "vrnkdrvr.ini", "FROM=INI"},
      {std::nullopt, other, "FROM=OTHER"},
      // An empty value is no directory: the root is never searched.
      {std::string(), other, "FROM=OTHER"},
      // Base names that name no file of their own.
      {ini + "/", other + "/", "<no text>"},
      {ini + "/", dir.string() + "/..", "<no text>"},
      {ini + "/", ".", "<no text>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE((row.variable ? *row.variable : std::string("<unset>")) + " | " + row.fileName);
    if (row.variable)
      ::setenv("DRVINIPATH", row.variable->c_str(), 1);
    else
      ::unsetenv("DRVINIPATH");
    parse_ini_struct* record = nullptr;
    EXPECT_EQ(load(row.fileName, &record), 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(sourceOf(record), row.expected);
    sqlc_drop_ini_file(&engine_, record);
  }
}

TEST_F(DriverIni, UnsetVariableOpensARelativeNameInTheWorkingDirectory) {
  write("other/vrnkdrvr.ini", "FROM=OTHER");
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  parse_ini_struct* record = nullptr;
  const short result = load("other/vrnkdrvr.ini", &record);
  fs::current_path(before);
  EXPECT_EQ(result, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(sourceOf(record), "FROM=OTHER");
  sqlc_drop_ini_file(&engine_, record);
}

TEST_F(DriverIni, LongPathsAreOpenedWhole) {
  // Far beyond 127 characters: a cut path would open some other file.
  const std::string deep = std::string(60, 'a') + "/" + std::string(60, 'b') + "/" +
                           std::string(60, 'c') + "/vrnkdrvr.ini";
  write(deep, "FROM=DEEP");
  parse_ini_struct* record = nullptr;
  EXPECT_EQ(load((dir / deep).string(), &record), 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(sourceOf(record), "FROM=DEEP");
  sqlc_drop_ini_file(&engine_, record);
}

TEST_F(DriverIni, KeyIsFoundOnlyOnALineOfItsOwn) {
  struct Row {
    const char* text;
    const char* key;
    short result;
    const char* value;
  } rows[] = {
      {"KEY=Value\n", "KEY", 0, "VALUE"},
      {"KEY=Value\n", "key", 0, "DFLT"},  // the text is upper case, the key is not
      {"key=Value\n", "KEY", 0, "VALUE"},
      {"KEY = a b\n", "KEY", 0, "A"},
      {"  KEY\t=\t v\n", "KEY", 0, "V"},
      {"KEY=val\t; note\n", "KEY", 0, "VAL"},
      {"A=1\r\nKEY=two\r\nB=3\r\n", "KEY", 0, "TWO"},
      {"KEY=last", "KEY", 0, "LAST"},
      {"KEY=first\nKEY=second\n", "KEY", 0, "FIRST"},
      // The key inside a longer key, inside a value, or commented out, is not the key.
      {"DRVINIPATH=X\nPATH=Y\n", "PATH", 0, "Y"},
      {"DRVINIPATH=X\n", "PATH", 0, "DFLT"},
      {"KEYS=1\nKEY=2\n", "KEY", 0, "2"},
      {"OTHER=KEY\nKEY=3\n", "KEY", 0, "3"},
      {"OTHER=KEY=4\n", "KEY", 0, "DFLT"},
      {"; KEY=10\nKEY=20\n", "KEY", 0, "20"},
      // A key line without "=" does not borrow the next line's.
      {"KEY\nOTHER=5\n", "KEY", 0, "DFLT"},
      {"KEY\n=5\n", "KEY", 0, "DFLT"},
      // The value stands on the key's line.
      {"KEY=\nNEXT=5\n", "KEY", 1, "#unchanged"},
      {"KEY=   \t\n", "KEY", 1, "#unchanged"},
      {"KEY=", "KEY", 1, "#unchanged"},
      {"X=1\nKEY  =  \n", "KEY", 1, "#unchanged"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " | " + row.key);
    std::string out;
    EXPECT_EQ(fetchFrom(write("drv.ini", row.text), row.key, out), row.result);
    EXPECT_EQ(out, row.value);
  }
}

TEST_F(DriverIni, ValueOfMaxLengthIsTakenOneMoreIsRefused) {
  const fs::path file = write("drv.ini", "KEY=abcde\n");
  std::string out;
  EXPECT_EQ(fetchFrom(file, "KEY", out, 5), 0);
  EXPECT_EQ(out, "ABCDE");
  EXPECT_EQ(fetchFrom(file, "KEY", out, 4), 1);
  EXPECT_EQ(out, "#unchanged");
  EXPECT_EQ(fetchFrom(file, "KEY", out, -1), 1);
  EXPECT_EQ(out, "#unchanged");
}

TEST_F(DriverIni, LoadedTextStaysUpperCaseAcrossFetches) {
  parse_ini_struct* record = nullptr;
  ASSERT_EQ(load(write("drv.ini", "Timeout=30\nUser=scott\n").string(), &record), 0);
  IniItem timeout{"TIMEOUT", "", 8};
  IniItem user{"USER", "", 8};
  unsigned char out[16];
  record->pItem = &timeout;
  ASSERT_EQ(sqlc_fetch_ini_info(record, out), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "30");
  EXPECT_STREQ(record->pszText, "TIMEOUT=30\nUSER=SCOTT\n");
  record->pItem = &user;
  ASSERT_EQ(sqlc_fetch_ini_info(record, out), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "SCOTT");
  sqlc_drop_ini_file(&engine_, record);
}

TEST_F(DriverIni, MissingFileEmptyFileAndDirectoryLeaveNothingToFetch) {
  fs::create_directories(dir / "adir");
  struct Row {
    std::string name;
    bool hasText;
  } rows[] = {
      {(dir / "missing.ini").string(), false},
      {(dir / "adir").string(), false},
      {write("empty.ini", "").string(), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    parse_ini_struct* record = nullptr;
    ASSERT_EQ(load(row.name, &record), 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->pszText != nullptr, row.hasText);
    IniItem item{"KEY", "DFLT", 8};
    record->pItem = &item;
    unsigned char out[16] = "#unchanged";
    EXPECT_EQ(sqlc_fetch_ini_info(record, out), 1);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "#unchanged");
    // The record goes even without a text; the fixture checks that nothing is left.
    EXPECT_EQ(sqlc_drop_ini_file(&engine_, record), 0);
  }
}

TEST_F(DriverIni, FailedAllocationsReturnTheEntrysStatus) {
  const std::string file = write("drv.ini", "KEY=1\n").string();
  parse_ini_struct* record = reinterpret_cast<parse_ini_struct*>(0x1);
  CountingAllocator::failAt = 1;  // the record
  EXPECT_EQ(load(file, &record), 7);
  EXPECT_EQ(record, nullptr);

  CountingAllocator::calls = 0;
  CountingAllocator::failAt = 2;  // the text
  EXPECT_EQ(load(file, &record), 7);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->pszText, nullptr);
  sqlc_drop_ini_file(&engine_, record);
}

TEST_F(DriverIni, MissingArgumentsAreRefused) {
  const std::string file = write("drv.ini", "KEY=1\n").string();
  unsigned char* name = reinterpret_cast<unsigned char*>(const_cast<char*>(file.c_str()));
  EXPECT_EQ(sqlc_get_ini_file(&engine_, name, nullptr), 1);
  parse_ini_struct* record = reinterpret_cast<parse_ini_struct*>(0x1);
  EXPECT_EQ(sqlc_get_ini_file(nullptr, name, &record), 1);
  EXPECT_EQ(record, nullptr);
  EngineInfo noTable{};
  EXPECT_EQ(sqlc_get_ini_file(&noTable, name, &record), 1);
  EXPECT_EQ(sqlc_get_ini_file(&engine_, nullptr, &record), 1);
  EXPECT_EQ(record, nullptr);

  ASSERT_EQ(sqlc_get_ini_file(&engine_, name, &record), 0);
  unsigned char out[16] = "#unchanged";
  EXPECT_EQ(sqlc_fetch_ini_info(nullptr, out), 1);
  EXPECT_EQ(sqlc_fetch_ini_info(record, out), 1);  // no item yet
  IniItem noKey{nullptr, "DFLT", 8};
  IniItem emptyKey{"", "DFLT", 8};
  IniItem noDefault{"ABSENT", nullptr, 8};
  record->pItem = &noKey;
  EXPECT_EQ(sqlc_fetch_ini_info(record, out), 1);
  record->pItem = &emptyKey;
  EXPECT_EQ(sqlc_fetch_ini_info(record, out), 1);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "#unchanged");
  EXPECT_EQ(sqlc_fetch_ini_info(record, nullptr), 1);
  record->pItem = &noDefault;
  EXPECT_EQ(sqlc_fetch_ini_info(record, out), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "");

  EXPECT_EQ(sqlc_drop_ini_file(&engine_, nullptr), 0);
  EXPECT_EQ(sqlc_drop_ini_file(&engine_, record), 0);
}

TEST(DriverEnv, EmptyTextKeepsTheLastMessage) {
  CUtlDriverEnv env;
  EXPECT_TRUE(env.getErrorMsg().IsEmpty());
  env.setErrorMsg("login failed");
  env.setErrorMsg("");
  EXPECT_EQ(std::string(env.getErrorMsg()), "login failed");
  CUtlDriverEnv copy(env);
  CUtlDriverEnv assigned;
  assigned = env;
  env.setErrorMsg("later");
  EXPECT_EQ(std::string(copy.getErrorMsg()), "login failed");
  EXPECT_EQ(std::string(assigned.getErrorMsg()), "login failed");
}

// A driver's value that copies a part of its own through memberCopy.
class RemoteNumber : public CUtlRemoteDataInfo {
 public:
  int number = 0;

 protected:
  void memberCopy(const CUtlRemoteDataInfo& other) override {
    CUtlRemoteDataInfo::memberCopy(other);
    number = static_cast<const RemoteNumber&>(other).number;
  }
};

TEST(RemoteDataInfo, AssignmentCopiesTheIndicatorAndTheDerivedParts) {
  RemoteNumber a;
  EXPECT_EQ(a.isNull(), 0);
  a.setNull(1);
  a.number = 42;
  RemoteNumber b;
  static_cast<CUtlRemoteDataInfo&>(b) = a;
  EXPECT_EQ(b.isNull(), 1);
  EXPECT_EQ(b.number, 42);
  CUtlRemoteDataInfo copy(a);
  EXPECT_EQ(copy.isNull(), 1);
}

}  // namespace
