// CProps: the settings' defaults and their reading from and writing to the registry, the settings
// singleton of CGlobal and the memory check. PrivateKeyPW is stored enciphered under the settings
// cipher key, an installation setting (kCipherKeyVariable, else kDefaultCipherKey); neither the
// key nor the password is ever logged.
#include "vrnk/props.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "vrnk/global.h"
#include "vrnk/kzlblowfish.h"
#include "platform/memstatus.h"
#include "vrnk/registrykey.h"
#include "platform/registry.h"

namespace {

const char* const kPasswordValue = "PrivateKeyPW";

const char* settingsCipherKey() {
  const char* key = std::getenv(CProps::kCipherKeyVariable);
  return key && *key ? key : CProps::kDefaultCipherKey;
}

void wipe(CKZLString& text) {
  if (text.GetLength() > 0) explicit_bzero(text.GetBuffer(0), static_cast<size_t>(text.GetLength()));
}

}  // namespace

CProps::CProps() {
  initialize();
}

CProps::~CProps() { wipe(PrivateKeyPW); }

void CProps::setPrivKeyPW(const CKZLString& v) {
  if (&v == &PrivateKeyPW) return;
  wipe(PrivateKeyPW);
  PrivateKeyPW = v;
}

void CProps::setDefaults() {
  bAllowRemoteAdmin = 0;
  bLogSQL = 0;
  bLogConnects = 0;
  bLogToScreen = 1;
  bLogToFile = 0;
  bLogToEvent = 1;
  MinOnStartup = 0;
  bClntProdHeader = bClntError = bClntMessage = bClntSuggestion = 1;
  bClntSQLState = bClntDBMSError = bClntDBMSMessage = 1;
  bSrvrProdHeader = bSrvrError = bSrvrMessage = bSrvrSuggestion = 1;
  bSrvrSQLState = bSrvrDBMSError = bSrvrDBMSMessage = 1;
  bShareConnects = 1;
  MaxConnects = 0;
  PortMin = 8889;
  MaxScreenLines = 4096;
  MaxLogFileMb = 10;
  MaxConnectTime = 0;
  MaxIdleTime = 0;
  MinimumVM = 5;
  TimestampFormat = TIMESTAMP_SECONDS;
  CompressionState = COMPRESS_OFF;
  CompressionThreshold = 512;
  BlobHeapInitBytes = 1048576;
  // Kept: the maximum is ten times the default initial size, whatever initial size is stored,
  // because stored settings may rely on the maximum it gives.
  BlobHeapMaxBytes = 10 * BlobHeapInitBytes;
  BlobMemoryLimit = 64000;
  IPAddress.Empty();
  LogPath.Empty();
  CertificateFile.Empty();
  PrivateKeyFile.Empty();
  wipe(PrivateKeyPW);
  PrivateKeyPW.Empty();
}

namespace {

// How a setting's registry value is read or written.
enum class Form : uint8_t {
  kSwitch,  // DWORD; read: a stored 1 is on, any other number off; written as 0 or 1
  kNumber,  // DWORD, the number held
  kText,    // REG_SZ, read into a buffer of the setting's registry size, terminator included
};

// One registry value of the settings. A switch or number has `number`, a text `text`.
struct Setting {
  const char* name;
  Form read;
  Form write;
  uint8_t writeOrder;  // place among the writes, from 0
  int32_t CProps::*number;
  CKZLString CProps::*text;
  uint32_t textSize;  // the registry size of a text; a longer stored text stays empty
};

// A switch; `write` is the form it is written in.
constexpr Setting flag(const char* name, int32_t CProps::*field, uint8_t writeOrder,
                       Form write = Form::kSwitch) {
  return {name, Form::kSwitch, write, writeOrder, field, nullptr, 0};
}
constexpr Setting number(const char* name, int32_t CProps::*field, uint8_t writeOrder) {
  return {name, Form::kNumber, Form::kNumber, writeOrder, field, nullptr, 0};
}
constexpr Setting text(const char* name, CKZLString CProps::*field, uint32_t size,
                       uint8_t writeOrder) {
  return {name, Form::kText, Form::kText, writeOrder, nullptr, field, size};
}

}  // namespace

// Every setting but the password, in the order they are read; the number after each field is
// its place in the order they are written. Kept: the two orders differ, and bAllowRemoteAdmin is read as a switch but written
// as the number held, because stored settings hold their values in the order they were written
// (a fresh key enumerates them so) and whoever reads the stored key may rely on that order and on
// the stored number.
struct CPropsSettings {
  static constexpr Setting kRows[] = {
      flag("MinOnStartup", &CProps::MinOnStartup, 0),
      flag("bAllowRemoteAdmin", &CProps::bAllowRemoteAdmin, 24, Form::kNumber),
      flag("bLogSQL", &CProps::bLogSQL, 1),
      flag("bLogConnects", &CProps::bLogConnects, 2),
      flag("bLogToFile", &CProps::bLogToFile, 5),
      flag("bLogToScreen", &CProps::bLogToScreen, 4),
      flag("bLogToEvent", &CProps::bLogToEvent, 3),
      flag("bClntProdHeader", &CProps::bClntProdHeader, 6),
      flag("bClntError", &CProps::bClntError, 7),
      flag("bClntMessage", &CProps::bClntMessage, 8),
      flag("bClntSuggestion", &CProps::bClntSuggestion, 9),
      flag("bClntSQLState", &CProps::bClntSQLState, 10),
      flag("bClntDBMSError", &CProps::bClntDBMSError, 11),
      flag("bClntDBMSMessage", &CProps::bClntDBMSMessage, 12),
      flag("bSrvrProdHeader", &CProps::bSrvrProdHeader, 13),
      flag("bSrvrError", &CProps::bSrvrError, 14),
      flag("bSrvrMessage", &CProps::bSrvrMessage, 15),
      flag("bSrvrSuggestion", &CProps::bSrvrSuggestion, 16),
      flag("bSrvrSQLState", &CProps::bSrvrSQLState, 17),
      flag("bSrvrDBMSError", &CProps::bSrvrDBMSError, 18),
      flag("bSrvrDBMSMessage", &CProps::bSrvrDBMSMessage, 19),
      flag("bShareConnects", &CProps::bShareConnects, 20),
      number("MaxConnects", &CProps::MaxConnects, 25),
      number("PortMin", &CProps::PortMin, 23),
      number("MaxScreenLines", &CProps::MaxScreenLines, 21),
      number("MaxLogFileMb", &CProps::MaxLogFileMb, 22),
      number("MaxConnectTime", &CProps::MaxConnectTime, 26),
      number("MaxIdleTime", &CProps::MaxIdleTime, 27),
      number("MinimumVM", &CProps::MinimumVM, 28),
      number("TimestampFormat", &CProps::TimestampFormat, 29),
      number("CompressionState", &CProps::CompressionState, 30),
      number("CompressionThreshold", &CProps::CompressionThreshold, 31),
      number("BlobHeapInitBytes", &CProps::BlobHeapInitBytes, 32),
      number("BlobHeapMaxBytes", &CProps::BlobHeapMaxBytes, 33),
      number("BlobMemoryLimit", &CProps::BlobMemoryLimit, 34),
      text("IPAddress", &CProps::IPAddress, 32, 35),  // name, field, registry size, write place
      text("LogPath", &CProps::LogPath, 128, 36),
      text("CertificateFile", &CProps::CertificateFile, 128, 37),
      text("PrivateKeyFile", &CProps::PrivateKeyFile, 128, 38),
  };
};

namespace {

constexpr const auto& kSettings = CPropsSettings::kRows;
constexpr size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

// The table's rows in write order; refuses to compile unless the write orders number the rows
// 0, 1, 2, ... each once.
constexpr std::array<uint8_t, kSettingCount> writeSequence() {
  std::array<uint8_t, kSettingCount> rows{};
  std::array<bool, kSettingCount> taken{};
  for (size_t i = 0; i < kSettingCount; ++i) {
    const size_t place = kSettings[i].writeOrder;
    if (place >= kSettingCount || taken[place])
      throw "write orders must number the settings once each";
    taken[place] = true;
    rows[place] = static_cast<uint8_t>(i);
  }
  return rows;
}
constexpr std::array<uint8_t, kSettingCount> kWriteSequence = writeSequence();

// The buffer a text is read into holds the largest registry size of the table.
constexpr uint32_t kTextBufferSize = 128;
constexpr bool textsFit() {
  for (const Setting& s : kSettings)
    if (s.read == Form::kText && s.textSize > kTextBufferSize) return false;
  return true;
}
static_assert(textsFit());

}  // namespace

void CProps::initialize() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kRegistryPath);
  key.Open();  // when the key cannot be opened every read fails and the defaults stay
  setDefaults();

  char buffer[kTextBufferSize];
  for (const Setting& s : kSettings) {
    switch (s.read) {
      case Form::kSwitch: {
        int flag = this->*s.number;
        if (key.ReadValue(s.name, flag) == 0) this->*s.number = flag;
        break;
      }
      case Form::kNumber: {
        uint32_t number = 0;
        if (key.ReadValue(s.name, number) == 0) this->*s.number = static_cast<int32_t>(number);
        break;
      }
      case Form::kText:
        if (key.ReadValue(s.name, buffer, s.textSize) == 0) this->*s.text = buffer;
        break;
    }
  }

  readPassword(key);

  if (!CGlobal::isWindowsNT()) bLogToEvent = 0;
}

// The stored password is REG_BINARY in whole cipher blocks: its characters and a terminating zero,
// zero-padded and enciphered. Anything else is unreadable and leaves the password empty.
void CProps::readPassword(CRegistryKey& key) {
  uint32_t size = 0, type = 0;
  if (key.QueryValue(kPasswordValue, &size, &type) != 0 || type != platform::registry::kTypeBinary ||
      size == 0 || size % CKZLBlowfish::kBlockSize != 0 || size > INT32_MAX)
    return;
  auto* bytes = static_cast<unsigned char*>(CKZLObject::malloc(size));
  if (!bytes) return;
  uint32_t length = size;
  if (key.ReadValue(kPasswordValue, bytes, &length, &type) == 0 && length == size &&
      type == platform::registry::kTypeBinary) {
    CKZLBlowfish cipher(settingsCipherKey());
    cipher.Decipher(bytes, static_cast<int>(length));
    const char* text = reinterpret_cast<const char*>(bytes);
    PrivateKeyPW = CKZLString(text, static_cast<int>(strnlen(text, length)));
  }
  explicit_bzero(bytes, size);
  CKZLObject::free(bytes);
}

void CProps::writePassword(CRegistryKey& key) const {
  const int length = PrivateKeyPW.GetLength() + 1;  // with the terminating zero
  const int padded = CKZLBlowfish::EncipherOutLen(length);
  if (padded <= 0) return;
  auto* bytes = static_cast<unsigned char*>(CKZLObject::malloc(static_cast<size_t>(padded)));
  if (!bytes) return;
  std::memcpy(bytes, static_cast<const char*>(PrivateKeyPW), static_cast<size_t>(length));
  CKZLBlowfish cipher(settingsCipherKey());
  if (cipher.Encipher(bytes, length, bytes, padded) == 0) key.WriteValue(kPasswordValue, bytes, static_cast<uint32_t>(padded));
  explicit_bzero(bytes, static_cast<size_t>(padded));
  CKZLObject::free(bytes);
}

int CProps::commitChanges() {
  // The values reach the registry together, in one rewrite at Commit; the first failure is the
  // result, and a failed rewrite leaves the registry as it was.
  CRegistryKey key(HKEY_LOCAL_MACHINE, kRegistryPath);
  int32_t failure = key.Create();
  auto note = [&failure](int32_t result) {
    if (failure == 0) failure = result;
  };

  for (const uint8_t row : kWriteSequence) {
    const Setting& s = kSettings[row];
    switch (s.write) {
      case Form::kSwitch:
        note(key.WriteValue(s.name, static_cast<int>(this->*s.number)));
        break;
      case Form::kNumber:
        note(key.WriteValue(s.name, static_cast<uint32_t>(this->*s.number)));
        break;
      case Form::kText:
        note(key.WriteValue(s.name, static_cast<const char*>(this->*s.text)));
        break;
    }
  }
  writePassword(key);
  note(key.getLastResult());
  if (!key.Commit()) note(key.getLastResult());
  return failure;
}

void CProps::retire(CProps* props) {
  if (!props) return;
  // Kept reachable (and so not reported as leaked) in a list that is never destroyed.
  static auto* lock = new std::mutex;
  static auto* retired = new std::vector<CProps*>;
  std::lock_guard<std::mutex> guard(*lock);
  retired->push_back(props);
}

CProps* CGlobal::makePropsObj() {
  CProps* props = nullptr;
  // A racing first use keeps whichever object was stored first.
  CProps* fresh = new CProps;
  if (!fresh) return nullptr;  // memory exhausted
  if (m_pProps.compare_exchange_strong(props, fresh)) return fresh;
  delete fresh;
  return props;
}

int CGlobal::checkVM() {
  CProps* props = getPropsObj();
  const int64_t available = platform::availableMemoryBytes();
  if (!props || available < 0) return 0;
  return static_cast<double>(available) / 1000000.0 < props->getMinVM() ? 1 : 0;
}
