// CRegistryKey: typed readers and writers, their result codes, the read-only fallback of Open and
// copies that never close what their source holds.
#include "vrnk/registrykey.h"
#include "platform/registry.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "testutil.h"

namespace reg = platform::registry;

namespace {

// Exercises CRegistryKey against a registry file in the test's own directory, partly through the
// class and partly through the platform functions, which can plant forms the class would not
// write. A key object holds a root and a path and has to be opened or created before it can read
// or write. Most calls return a result code with 0 for success, while Commit returns 1. The tests
// also fix which calls leave the caller's variable alone when they fail, and that copies take the
// path but not the open handle.
const char* const kPath = "SOFTWARE\\Halvorn\\Test";

class RegistryKeyTest : public TempDirTest {
 protected:
  void SetUp() override {
    // Kept as a member because one test writes the file directly instead of going through the
    // store.
    file_ = path("keys.reg");
    setenv("VRNK_REGISTRY", file_.c_str(), 1);
  }
  void TearDown() override { unsetenv("VRNK_REGISTRY"); }
  std::string file_;
};

}  // namespace

TEST_F(RegistryKeyTest, TypedReaders) {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kPath);
  ASSERT_EQ(0, key.Create());
  key.WriteValue("one", 1);
  // The cast selects the number overload; a plain int, as above, is written as a switch.
  key.WriteValue("two", uint32_t(2));
  key.WriteValue("text", "hello");
  key.WriteValue("tiny", "abc");
  key.WriteValue("raw", reinterpret_cast<const unsigned char*>("ab"), 2);
  ASSERT_EQ(1, key.Commit());  // to the file, where the test's own copy of the store reads it
  reg::Key k = reg::kNoKey;
  ASSERT_EQ(0, reg::openKey(HKEY_LOCAL_MACHINE, kPath, true, &k));
  // The size of 3 leaves out the terminating zero on purpose.
  reg::setValue(k, "unterminated", reg::kTypeSz, reinterpret_cast<const uint8_t*>("abc"), 3);
  reg::setValue(k, "short", reg::kTypeDword, reinterpret_cast<const uint8_t*>("\x01\x00"), 2);
  reg::closeKey(k);

  int flag = 7;
  EXPECT_EQ(reg::kFileNotFound, key.ReadValue("missing", flag));
  // A missing value leaves the caller's variable as it was, which is how callers can set a default
  // beforehand.
  EXPECT_EQ(7, flag);
  EXPECT_EQ(reg::kFileNotFound, key.getLastResult());
  EXPECT_EQ(0, key.ReadValue("one", flag));
  EXPECT_EQ(1, flag);
  EXPECT_EQ(0, key.ReadValue("two", flag));
  // The switch reader accepts exactly 1 as on, so the stored 2 reads as 0 while the call still
  // succeeds.
  EXPECT_EQ(0, flag);

  uint32_t number = 9;
  // Value names are matched without regard to case.
  EXPECT_EQ(0, key.ReadValue("TWO", number));
  EXPECT_EQ(2u, number);
  number = 9;
  EXPECT_EQ(reg::kMoreData, key.ReadValue("text", number));  // six bytes
  // "abc" and its zero are four bytes and fit a number, so here the type is what fails. The six
  // bytes of "hello" above already fail on size.
  EXPECT_EQ(reg::kUnsupportedType, key.ReadValue("tiny", number));
  EXPECT_EQ(reg::kInvalidData, key.ReadValue("short", number));
  EXPECT_EQ(reg::kUnsupportedType, key.ReadValue("raw", number));
  // None of the four failures has touched the variable.
  EXPECT_EQ(9u, number);

  char buffer[6];
  EXPECT_EQ(0, key.ReadValue("text", buffer, sizeof buffer));
  EXPECT_STREQ("hello", buffer);
  std::strcpy(buffer, "keep");
  // One byte short: "hello" needs 6 with its zero. The buffer keeps its old text in this case,
  // whereas the two failures below empty it.
  EXPECT_EQ(reg::kMoreData, key.ReadValue("text", buffer, 5));
  EXPECT_STREQ("keep", buffer);
  EXPECT_EQ(reg::kInvalidData, key.ReadValue("unterminated", buffer, sizeof buffer));
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(reg::kUnsupportedType, key.ReadValue("one", buffer, sizeof buffer));
  EXPECT_STREQ("", buffer);

  CKZLString s("before");
  EXPECT_EQ(reg::kInvalidData, key.ReadValue("unterminated", s));
  // The string overload keeps the old text on an unterminated value, unlike the character buffer.
  EXPECT_STREQ("before", s);
  EXPECT_EQ(0, key.ReadValue("text", s));
  EXPECT_STREQ("hello", s);

  unsigned char raw[8];
  // On the way in size is the room in the buffer, on the way out the bytes stored.
  uint32_t size = sizeof raw, type = 0;
  EXPECT_EQ(0, key.ReadValue("raw", raw, &size, &type));
  EXPECT_EQ(2u, size);
  EXPECT_EQ(reg::kTypeBinary, type);
  // QueryValue copies no data, so a size of 0 going in is no error here.
  size = 0;
  EXPECT_EQ(0, key.QueryValue("text", &size, &type));
  EXPECT_EQ(6u, size);
  EXPECT_EQ(reg::kTypeSz, type);
}

TEST_F(RegistryKeyTest, EnumerationAndSubKeys) {
  CRegistryKey parent(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvorn");
  CRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvorn\\A").Create();
  // B is made on the way to C.
  CRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvorn\\B\\C").Create();
  ASSERT_EQ(0, parent.Open());
  // Counts A and B; C lies one level deeper and is not included.
  EXPECT_EQ(2, parent.GetNumberOfSubKeys());
  parent.WriteValue("first", 1);
  parent.WriteValue("second", 0);
  char name[8];
  EXPECT_EQ(0, parent.ReadValue(1, name, sizeof name));
  EXPECT_STREQ("second", name);
  // "second" takes 7 bytes with its zero, so 8 were enough and 6 are not.
  EXPECT_EQ(reg::kMoreData, parent.ReadValue(1, name, 6));
  EXPECT_EQ(reg::kNoMoreItems, parent.ReadValue(2, name, sizeof name));
  EXPECT_EQ(reg::kNoMoreItems, parent.ReadValue(-1, name, sizeof name));

  // B still has C below it, and a key with subkeys is not deleted. Once C is gone by its relative
  // path, the call succeeds.
  EXPECT_EQ(reg::kAccessDenied, parent.DeleteKey("B"));
  EXPECT_EQ(0, parent.DeleteKey("B\\C"));
  EXPECT_EQ(0, parent.getLastResult());
  EXPECT_EQ(0, parent.DeleteValue("first"));
  EXPECT_EQ(reg::kFileNotFound, parent.DeleteValue("first"));
  EXPECT_EQ(0, parent.getLastResult());  // DeleteValue does not record its result
  EXPECT_EQ(1, parent.Commit());
}

TEST_F(RegistryKeyTest, OpenFallsBackToReadingWhenWritingIsRefused) {
  CRegistryKey missing(HKEY_LOCAL_MACHINE, kPath);
  EXPECT_EQ(reg::kFileNotFound, missing.Open());
  EXPECT_EQ(0, missing.getLastResult());  // Open does not record its result

  // A file with a line the store cannot read is never rewritten: write access is refused.
  std::ofstream(file_) << "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\" << kPath
                       << "]\n\"v\"=dword:00000001\nnot a registry line\n";
  CRegistryKey key(HKEY_LOCAL_MACHINE, kPath);
  // Succeeds although writing is refused, because Open then tries again for reading only. The
  // refusal surfaces later, at WriteValue.
  ASSERT_EQ(0, key.Open());
  int flag = 0;
  EXPECT_EQ(0, key.ReadValue("v", flag));
  EXPECT_EQ(1, flag);
  EXPECT_EQ(reg::kAccessDenied, key.WriteValue("v", 0));
  // Create has no such fallback and reports the refusal itself.
  EXPECT_EQ(reg::kAccessDenied, key.Create());
}

TEST_F(RegistryKeyTest, CopiesAreIndependent) {
  CRegistryKey source(HKEY_LOCAL_MACHINE, kPath);
  ASSERT_EQ(0, source.Create());
  CRegistryKey copy(source);
  // The copy is not opened; the source stays usable after the copy is gone.
  EXPECT_EQ(reg::kInvalidHandle, copy.WriteValue("x", 1));
  { CRegistryKey temporary(source); }
  // Destroying the temporary copy must not have closed the handle this write goes through.
  EXPECT_EQ(0, source.WriteValue("x", 1));
  // Once opened, the copy sees x without a Commit in between.
  EXPECT_EQ(0, copy.Open());
  int flag = 0;
  EXPECT_EQ(0, copy.ReadValue("x", flag));
  EXPECT_EQ(1, flag);

  CRegistryKey other(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other");
  // Assignment replaces the path too, so the Open below finds the source's key and its x.
  other = source;
  EXPECT_EQ(0, other.Open());
  EXPECT_EQ(0, other.ReadValue("x", flag));
  source.setKey("SOFTWARE\\Else");  // the copy keeps its own path
  EXPECT_EQ(0, other.Open());
  // The new path was never created, and Open does not create it.
  EXPECT_EQ(reg::kFileNotFound, source.Open());
}
