// CProps over a registry file of its own: defaults, the full round trip of all 40 settings, the
// stored forms (switches, numbers, texts, the enciphered password) and unreadable values.
#include "vrnk/props.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "vrnk/global.h"
#include "vrnk/kzlblowfish.h"
#include "foundation/testhooks.h"
#include "platform/memstatus.h"
#include "vrnk/registrykey.h"
#include "platform/registry.h"
#include "testutil.h"

namespace reg = platform::registry;

namespace {

// Checks how CProps reads, holds and saves settings, with a fresh registry file for each test.
// Data goes both ways: some tests plant raw values through Planted and construct a CProps to see
// what its getters make of them, others use the setters and commitChanges and then look at the
// stored bytes or at a second CProps. The environment has to be set before the first key or CProps
// is made, since the constructor already reads the store. The message callback, the memory hook
// and the shared settings object outlive a test, so the tests that touch them put them back.
class PropsTest : public TempDirTest {
 protected:
  void SetUp() override {
    // The last argument makes setenv replace a value inherited from the shell, so a real settings
    // file is not touched.
    setenv("VRNK_REGISTRY", path("settings.reg").c_str(), 1);
    // An inherited cipher key would break the password test that deciphers with kDefaultCipherKey.
    unsetenv(CProps::kCipherKeyVariable);
  }
  // The environment belongs to the whole process, so both variables would otherwise leak into
  // whichever test runs next.
  void TearDown() override {
    unsetenv("VRNK_REGISTRY");
    unsetenv(CProps::kCipherKeyVariable);
  }

  // A writable key on the settings path, for planting values the way another tool would.
  struct Planted {
    reg::Key key = reg::kNoKey;
    // createKey makes the path when it is missing, so values can be planted before any CProps has
    // saved. gtest's ASSERT macros cannot return from a constructor, hence EXPECT.
    Planted() { EXPECT_EQ(reg::kSuccess, reg::createKey(reg::kLocalMachine, CProps::kRegistryPath, &key)); }
    // Written as a temporary, Planted().dword(...), the key is closed at the end of that
    // statement, before the next line constructs a CProps.
    ~Planted() { reg::closeKey(key); }
    // The type and the byte count are stored just as given, with no check that they fit each
    // other. That is what lets a test plant a text without its zero or a number of eight bytes.
    void raw(const char* name, uint32_t type, const std::string& bytes) {
      EXPECT_EQ(reg::kSuccess, reg::setValue(key, name, type, reinterpret_cast<const uint8_t*>(bytes.data()),
                                             uint32_t(bytes.size())));
    }
    // Copies the four bytes as they lie in memory, the same way le32 builds the expected bytes.
    void dword(const char* name, uint32_t v) { raw(name, reg::kTypeDword, std::string(reinterpret_cast<char*>(&v), 4)); }
    // The terminating zero is part of the stored size: "9000" is stored as five bytes.
    void text(const char* name, const std::string& v) { raw(name, reg::kTypeSz, v + '\0'); }
    std::string read(const char* name, uint32_t* type = nullptr) {
      uint8_t buf[256];
      uint32_t size = sizeof buf;
      if (reg::queryValue(key, name, type, buf, &size) != reg::kSuccess) return "<none>";
      return std::string(reinterpret_cast<char*>(buf), size);
    }
  };

  // Taking the getter as a member pointer lets tests loop over the text settings. The result is
  // built from GetLength, so its length is compared as well as its characters.
  static std::string text(void (CProps::*getter)(CKZLString&) const, const CProps& p) {
    CKZLString s;
    (p.*getter)(s);
    return std::string(static_cast<const char*>(s), size_t(s.GetLength()));
  }
};

std::string le32(uint32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); }

// Kept outside the test because the callback is a plain function and has no object to count in.
// The test that uses it must set it to zero first.
int logCalls = 0;
void countingSink(eMSG_SEVERITY, const char*, ...) { ++logCalls; }

}  // namespace

TEST_F(PropsTest, EmptyRegistryGivesEveryDefault) {
  CProps p;
  // Settings whose default is 0; the name is there to tell which one failed.
  const std::pair<const char*, int> expected[] = {
      {"RemoteAdmin", p.getRemoteAdmin()}, {"LogSQL", p.getLogSQL()}, {"LogConnects", p.getLogConnects()},
      {"LogFile", p.getLogFile()}, {"MinOnStartup", p.getMinOnStartup()}, {"MaxConnects", p.getMaxConnects()},
      {"MaxConnectTime", p.getMaxConnectTime()}, {"MaxIdleTime", p.getMaxIdleTime()},
      {"CompressionState", p.getCompressionState()}};
  for (auto [name, value] : expected) EXPECT_EQ(0, value) << name;
  const int on[] = {p.getLogScreen(), p.getLogEvent(), p.getClntProdHeader(), p.getClntError(),
                    p.getClntMessage(), p.getClntSuggestion(), p.getClntSQLState(), p.getClntDBMSError(),
                    p.getClntDBMSMessage(), p.getSrvrProdHeader(), p.getSrvrError(), p.getSrvrMessage(),
                    p.getSrvrSuggestion(), p.getSrvrSQLState(), p.getSrvrDBMSError(), p.getSrvrDBMSMessage(),
                    p.isConnectionShared()};
  for (int v : on) EXPECT_EQ(1, v);
  EXPECT_EQ(8889, p.getPortMin());
  EXPECT_EQ(4096, p.getMaxScreen());
  EXPECT_EQ(10, p.getMaxFileSizeMb());
  EXPECT_EQ(5, p.getMinVM());
  EXPECT_EQ(TIMESTAMP_SECONDS, p.getTimestampFormat());
  // Compression is off by default, and the getter then reports -1 whatever threshold is held; see
  // the CompressionThreshold test.
  EXPECT_EQ(-1, p.getCompressionThreshold());
  EXPECT_EQ(1048576, p.getSmartFileInit());
  EXPECT_EQ(10485760, p.getSmartFileMax());
  EXPECT_EQ(64000, p.getSmartFileMemLim());
  for (auto getter : {&CProps::getIPAddress, &CProps::getLogPath, &CProps::getCertFile, &CProps::getPrivKey,
                      &CProps::getPrivKeyPW})
    EXPECT_EQ("", text(getter, p));
}

// Each value differs from its default, so a setting that is not saved, or not loaded, comes back
// as the default and fails. A new setting needs a row in one of the tables, a place in order and a
// higher count at the end.
TEST_F(PropsTest, AllSettingsRoundTrip) {
  // One row ties a setter to its getter. The name serves failure messages here; the stored names
  // are checked against order further down.
  struct Number {
    const char* name;
    void (CProps::*set)(int);
    int (CProps::*get)() const;
    int value;
  };
  // Switches take the opposite of their default; numbers a value of their own.
  const Number numbers[] = {
      {"bAllowRemoteAdmin", &CProps::setRemoteAdmin, &CProps::getRemoteAdmin, 1},
      {"bLogSQL", &CProps::setLogSQL, &CProps::getLogSQL, 1},
      {"bLogConnects", &CProps::setLogConnects, &CProps::getLogConnects, 1},
      {"bLogToScreen", &CProps::setLogScreen, &CProps::getLogScreen, 0},
      {"bLogToFile", &CProps::setLogFile, &CProps::getLogFile, 1},
      {"bLogToEvent", &CProps::setLogEvent, &CProps::getLogEvent, 0},
      {"MinOnStartup", &CProps::setMinOnStartup, &CProps::getMinOnStartup, 1},
      {"bClntProdHeader", &CProps::setClntProdHeader, &CProps::getClntProdHeader, 0},
      {"bClntError", &CProps::setClntError, &CProps::getClntError, 0},
      {"bClntMessage", &CProps::setClntMessage, &CProps::getClntMessage, 0},
      {"bClntSuggestion", &CProps::setClntSuggestion, &CProps::getClntSuggestion, 0},
      {"bClntSQLState", &CProps::setClntSQLState, &CProps::getClntSQLState, 0},
      {"bClntDBMSError", &CProps::setClntDBMSError, &CProps::getClntDBMSError, 0},
      {"bClntDBMSMessage", &CProps::setClntDBMSMessage, &CProps::getClntDBMSMessage, 0},
      {"bSrvrProdHeader", &CProps::setSrvrProdHeader, &CProps::getSrvrProdHeader, 0},
      {"bSrvrError", &CProps::setSrvrError, &CProps::getSrvrError, 0},
      {"bSrvrMessage", &CProps::setSrvrMessage, &CProps::getSrvrMessage, 0},
      {"bSrvrSuggestion", &CProps::setSrvrSuggestion, &CProps::getSrvrSuggestion, 0},
      {"bSrvrSQLState", &CProps::setSrvrSQLState, &CProps::getSrvrSQLState, 0},
      {"bSrvrDBMSError", &CProps::setSrvrDBMSError, &CProps::getSrvrDBMSError, 0},
      {"bSrvrDBMSMessage", &CProps::setSrvrDBMSMessage, &CProps::getSrvrDBMSMessage, 0},
      {"bShareConnects", &CProps::setConnectionShared, &CProps::isConnectionShared, 0},
      {"MaxConnects", &CProps::setMaxConnects, &CProps::getMaxConnects, 77},
      {"PortMin", &CProps::setPortMin, &CProps::getPortMin, 9100},
      {"MaxScreenLines", &CProps::setMaxScreen, &CProps::getMaxScreen, 123},
      {"MaxLogFileMb", &CProps::setMaxFileSizeMb, &CProps::getMaxFileSizeMb, 3},
      {"MaxConnectTime", &CProps::setMaxConnectTime, &CProps::getMaxConnectTime, 3600},
      {"MaxIdleTime", &CProps::setMaxIdleTime, &CProps::getMaxIdleTime, 90},
      {"MinimumVM", &CProps::setMinVM, &CProps::getMinVM, 64},
      {"CompressionThreshold", &CProps::setCompressionThreshold, &CProps::getCompressionThreshold, 100},
      {"BlobHeapInitBytes", &CProps::setSmartFileInit, &CProps::getSmartFileInit, 2000000},
      {"BlobHeapMaxBytes", &CProps::setSmartFileMax, &CProps::getSmartFileMax, -1},  // all 32 bits kept
      {"BlobMemoryLimit", &CProps::setSmartFileMemLim, &CProps::getSmartFileMemLim, 0},
  };
  struct Text {
    const char* name;
    void (CProps::*set)(const CKZLString&);
    void (CProps::*get)(CKZLString&) const;
    const char* value;
  };
  // Quotes, a backslash, a space and bytes above 127 are included because they must come back byte
  // for byte from the file.
  const Text texts[] = {
      {"IPAddress", &CProps::setIPAddress, &CProps::getIPAddress, "192.168.10.200"},
      {"LogPath", &CProps::setLogPath, &CProps::getLogPath, "/var/log/varnisk/server.log"},
      {"CertificateFile", &CProps::setCertFile, &CProps::getCertFile, "cert \"one\".pem"},
      {"PrivateKeyFile", &CProps::setPrivKey, &CProps::getPrivKey, "k\xc3\xa9y.pem"},
      {"PrivateKeyPW", &CProps::setPrivKeyPW, &CProps::getPrivKeyPW, "s3cret pass\\word"},
  };
  {
    // The inner block destroys this object before the second one is made, so the values can reach
    // it only through the store.
    CProps p;
    for (const Number& n : numbers) (p.*n.set)(n.value);
    // These two setters take enums and do not fit the int table. Compression also has to be on, or
    // the threshold of 100 would read back as -1.
    p.setCompressionState(COMPRESS_ON);
    p.setTimestampFormat(TIMESTAMP_FULL);
    for (const Text& t : texts) (p.*t.set)(CKZLString(t.value));
    EXPECT_EQ(0, p.commitChanges());
  }
  CProps back;
  for (const Number& n : numbers) EXPECT_EQ(n.value, (back.*n.get)()) << n.name;
  EXPECT_EQ(COMPRESS_ON, back.getCompressionState());
  EXPECT_EQ(TIMESTAMP_FULL, back.getTimestampFormat());
  for (const Text& t : texts) EXPECT_EQ(t.value, text(t.get, back)) << t.name;

  // The values are written in their fixed order, so a fresh key enumerates them that way.
  const char* const order[] = {
      "MinOnStartup", "bLogSQL", "bLogConnects", "bLogToEvent", "bLogToScreen", "bLogToFile",
      "bClntProdHeader", "bClntError", "bClntMessage", "bClntSuggestion", "bClntSQLState", "bClntDBMSError",
      "bClntDBMSMessage", "bSrvrProdHeader", "bSrvrError", "bSrvrMessage", "bSrvrSuggestion", "bSrvrSQLState",
      "bSrvrDBMSError", "bSrvrDBMSMessage", "bShareConnects", "MaxScreenLines", "MaxLogFileMb", "PortMin",
      "bAllowRemoteAdmin", "MaxConnects", "MaxConnectTime", "MaxIdleTime", "MinimumVM", "TimestampFormat",
      "CompressionState", "CompressionThreshold", "BlobHeapInitBytes", "BlobHeapMaxBytes", "BlobMemoryLimit",
      "IPAddress", "LogPath", "CertificateFile", "PrivateKeyFile", "PrivateKeyPW"};
  CRegistryKey key(HKEY_LOCAL_MACHINE, CProps::kRegistryPath);
  ASSERT_EQ(0, key.Open());
  char name[64];
  int i = 0;
  // ReadValue by index returns a nonzero code past the last value, which ends the loop.
  for (; key.ReadValue(i, name, sizeof name) == 0; ++i) {
    // Stops the test before order[40] is read if more values than expected are stored; the check
    // after the loop catches too few.
    ASSERT_LT(i, 40);
    EXPECT_STREQ(order[i], name);
  }
  EXPECT_EQ(40, i);
}

// Exactly 1 counts as on. A stored 2 reads as 0 both for bLogSQL, whose default is 0, and for
// bClntError, whose default is 1, so the result is not just a fall back to the default.
TEST_F(PropsTest, SwitchesReadAsOneOrZero) {
  {
    Planted plant;
    plant.dword("bLogSQL", 2);
    plant.dword("bClntError", 2);
    plant.dword("bAllowRemoteAdmin", 1);
  }
  CProps p;
  EXPECT_EQ(0, p.getLogSQL());
  EXPECT_EQ(0, p.getClntError());
  EXPECT_EQ(1, p.getRemoteAdmin());
  // Switches are written as 0 or 1; bAllowRemoteAdmin as the number held, which reads back as a switch.
  p.setLogConnects(7);
  // Unlike the 7 above, which is saved as 1, this 2 is saved unchanged.
  p.setRemoteAdmin(2);
  p.commitChanges();
  Planted look;
  // The planted 2 was read as 0, and saving wrote that 0 over it.
  EXPECT_EQ(le32(0), look.read("bLogSQL"));
  EXPECT_EQ(le32(1), look.read("bLogConnects"));
  EXPECT_EQ(le32(2), look.read("bAllowRemoteAdmin"));
  // The stored 2 is not 1, so a new object reads the switch as off although the setter was given a
  // nonzero number.
  EXPECT_EQ(0, CProps().getRemoteAdmin());
}

// The threshold is kept while compression is off but hidden behind -1: 100 is set first and shows
// up once the state changes, without being set again.
TEST_F(PropsTest, CompressionThreshold) {
  CProps p;
  p.setCompressionThreshold(100);
  EXPECT_EQ(-1, p.getCompressionThreshold());
  p.setCompressionState(COMPRESS_ON);
  EXPECT_EQ(100, p.getCompressionThreshold());
  // Forces in a number by a cast; the threshold must still read 100 and not drop to -1.
  p.setCompressionState(static_cast<eCOMPRESS>(5));
  EXPECT_EQ(100, p.getCompressionThreshold());
}

TEST_F(PropsTest, StoredBlobHeapInitDoesNotMoveTheMaximum) {
  // Only the initial size is planted, so the maximum has to come from its default and not from the
  // 4096.
  Planted().dword("BlobHeapInitBytes", 4096);
  CProps p;
  EXPECT_EQ(4096, p.getSmartFileInit());
  EXPECT_EQ(10485760, p.getSmartFileMax());
}

// A text that does not fit with its terminating zero is dropped whole, not cut short.
TEST_F(PropsTest, TextsLongerThanTheirBufferStayEmpty) {
  struct Case {
    const char* name;
    size_t length;
    bool kept;
  };
  // The cases sit on both sides of each limit: 31 characters and a zero fill 32 bytes and are
  // kept, 32 characters need 33 and are not. For LogPath the edge lies between 127 and 128.
  const Case cases[] = {{"IPAddress", 31, true}, {"IPAddress", 32, false}, {"IPAddress", 40, false},
                        {"LogPath", 127, true}, {"LogPath", 128, false}};
  for (const Case& c : cases) {
    const std::string value(c.length, 'x');
    // Overwrites the value of the round before, since all rounds share one registry file.
    Planted().text(c.name, value);
    CProps p;
    EXPECT_EQ(c.kept ? value : "", text(std::string(c.name) == "IPAddress" ? &CProps::getIPAddress : &CProps::getLogPath, p))
        << c.name << " " << c.length;
  }
}

// Type and length must both be right, otherwise the setting keeps its default. Nothing is
// converted, even where the bytes would make sense.
TEST_F(PropsTest, ValuesOfTheWrongFormAreUnreadable) {
  {
    Planted plant;
    plant.raw("LogPath", reg::kTypeSz, "abc");                  // no terminating zero
    // The bytes are a proper text with its zero; the binary type alone makes it unreadable.
    plant.raw("IPAddress", reg::kTypeBinary, std::string("1.2.3.4\0", 8));
    plant.text("PortMin", "9000");                              // a number stored as text
    plant.raw("MaxConnects", reg::kTypeDword, "\x05\x00");      // two bytes
    plant.raw("MaxIdleTime", reg::kTypeBinary, le32(30));
    plant.raw("bLogSQL", reg::kTypeDword, le32(1) + le32(1));   // eight bytes
    plant.raw("bLogToFile", reg::kTypeBinary, le32(1));
  }
  CProps p;
  EXPECT_EQ("", text(&CProps::getLogPath, p));
  EXPECT_EQ("", text(&CProps::getIPAddress, p));
  // The default of 8889 shows that the text "9000" was not converted.
  EXPECT_EQ(8889, p.getPortMin());
  EXPECT_EQ(0, p.getMaxConnects());
  // Had the binary value been accepted, this would be 30.
  EXPECT_EQ(0, p.getMaxIdleTime());
  EXPECT_EQ(0, p.getLogSQL());
  EXPECT_EQ(0, p.getLogFile());
}

TEST_F(PropsTest, PasswordIsStoredEnciphered) {
  logCalls = 0;
  // Installed before the first CProps, so messages from loading as well as saving are counted.
  CGlobal::setMessageCallback(countingSink);

  struct Case {
    std::string password;
    uint32_t storedSize;
  };
  // The size is the password plus one zero, rounded up to blocks of 8: 7+1 gives 8, 8+1 gives 16,
  // and 19+1 gives 24. Even an empty password takes a block for its zero.
  const Case cases[] = {{"", 8}, {"1234567", 8}, {"12345678", 16}, {"pass\xe9word-with-more", 24}};
  for (const Case& c : cases) {
    CProps p;
    p.setPrivKeyPW(CKZLString(c.password.c_str()));
    p.commitChanges();
    Planted look;
    uint32_t type = 0;
    std::string stored = look.read("PrivateKeyPW", &type);
    EXPECT_EQ(reg::kTypeBinary, type);
    // Stops here on a wrong size, because the deciphering below works on whole blocks.
    ASSERT_EQ(c.storedSize, stored.size()) << c.password;
    // find returns 0 for an empty string in any text, so the empty password skips the search.
    EXPECT_EQ(std::string::npos, c.password.empty() ? std::string::npos : stored.find(c.password));
    // The stored bytes are the password, its zero and padding, under the default settings key.
    CKZLBlowfish cipher(CProps::kDefaultCipherKey);
    std::string plain = stored;
    cipher.Decipher(reinterpret_cast<unsigned char*>(plain.data()), int(plain.size()));
    std::string expected = c.password;
    // Pads with zeros to the stored size: "1234567" gains one zero, "12345678" gains eight.
    expected.resize(c.storedSize, '\0');
    EXPECT_EQ(expected, plain);
    EXPECT_EQ(c.password, text(&CProps::getPrivKeyPW, CProps()));
  }
  EXPECT_EQ(0, logCalls);  // neither the password nor the key is ever logged
  CGlobal::setMessageCallback(nullptr);
}

TEST_F(PropsTest, SettingsKeyComesFromTheInstallation) {
  // This text has 15 characters, yet a cipher built from its first ten deciphers the result below,
  // so what follows the tenth does not change the key.
  setenv(CProps::kCipherKeyVariable, "Other-Key-12345", 1);
  {
    CProps p;
    p.setPrivKeyPW(CKZLString("hunter2"));
    p.commitChanges();
  }
  std::string stored = Planted().read("PrivateKeyPW");
  std::string plain = stored;
  CKZLBlowfish("Other-Key-").Decipher(reinterpret_cast<unsigned char*>(plain.data()), int(plain.size()));
  EXPECT_EQ(std::string("hunter2\0", 8), plain);
  // The variable is still set, so the new object reads with the key the password was saved under.
  EXPECT_EQ("hunter2", text(&CProps::getPrivKeyPW, CProps()));
  // Under another key the stored bytes do not decipher to the password.
  unsetenv(CProps::kCipherKeyVariable);
  EXPECT_NE("hunter2", text(&CProps::getPrivKeyPW, CProps()));
}

// Each case breaks one condition: the right length under the text type, the binary type with 12
// bytes where blocks have 8, and no bytes at all. The password must come back empty, not garbled.
TEST_F(PropsTest, MalformedPasswordsLeaveItEmpty) {
  const std::pair<uint32_t, std::string> cases[] = {
      {reg::kTypeSz, std::string("hunter2\0", 8)},  // a clear text
      {reg::kTypeBinary, std::string(12, 'a')},     // not whole blocks
      {reg::kTypeBinary, std::string()},
  };
  for (const auto& [type, bytes] : cases) {
    Planted().raw("PrivateKeyPW", type, bytes);
    EXPECT_EQ("", text(&CProps::getPrivKeyPW, CProps())) << type << " " << bytes.size();
  }
}

// Reading again drops changes that were not committed: the port returns from 1234 to its default
// and the path to empty.
TEST_F(PropsTest, InitializeReadsAgain) {
  CProps p;
  p.setPortMin(1234);
  p.setLogPath(CKZLString("/tmp/x.log"));
  // Planted after p has loaded, so 45 can only come from the second read.
  Planted().dword("MaxIdleTime", 45);
  p.initialize();
  EXPECT_EQ(8889, p.getPortMin());
  EXPECT_EQ("", text(&CProps::getLogPath, p));
  EXPECT_EQ(45, p.getMaxIdleTime());
}

TEST_F(PropsTest, SingletonAndMemoryCheck) {
  CProps* props = CGlobal::getPropsObj();
  ASSERT_NE(nullptr, props);
  EXPECT_EQ(props, CGlobal::getPropsObj());
  // The object is shared through CGlobal and outlives this test, so its limit is kept and restored
  // at the end.
  const int minVM = props->getMinVM();
  props->setMinVM(5);
  // MinimumVM counts millions of bytes, not units of 1048576: with a limit of 5, 4999999 bytes is
  // low and 5000000 is enough. The last case, 2 to the power of 40, would become 0 if cut to 32
  // bits.
  const std::pair<int64_t, int> cases[] = {{0, 1}, {4999999, 1}, {5000000, 0}, {int64_t(1) << 40, 0}};
  for (auto [bytes, low] : cases) {
    vrnk::testing::setAvailableMemoryBytes(bytes);
    EXPECT_EQ(low, CGlobal::checkVM()) << bytes;
  }
  // A negative number ends the override, and the next line sees a real measurement again.
  vrnk::testing::setAvailableMemoryBytes(-1);
  EXPECT_GT(platform::availableMemoryBytes(), 0);
  props->setMinVM(minVM);
}

TEST_F(PropsTest, RetiredSettingsStayReadable) {
  CProps* p = new CProps;
  p->setPortMin(4242);
  // Retiring must leave the object readable for callers that still hold the old pointer, so the
  // test neither deletes it nor expects it gone. A null pointer is accepted too.
  CProps::retire(p);
  CProps::retire(nullptr);
  EXPECT_EQ(4242, p->getPortMin());
}
