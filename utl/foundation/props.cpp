// CProps: the settings' defaults and their reading from and writing to the registry, the settings
// singleton of CGlobal and the memory check. PrivateKeyPW is stored enciphered under the settings
// cipher key, an installation setting (kCipherKeyVariable, else kDefaultCipherKey); neither the
// key nor the password is ever logged.
#include "vrnk/props.h"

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
  BlobHeapMaxBytes = 10 * BlobHeapInitBytes;  // ten times the default, whatever is stored
  BlobMemoryLimit = 64000;
  IPAddress.Empty();
  LogPath.Empty();
  CertificateFile.Empty();
  PrivateKeyFile.Empty();
  wipe(PrivateKeyPW);
  PrivateKeyPW.Empty();
}

namespace {

struct IntValue {
  const char* name;
  int32_t CProps::*field;
};

}  // namespace

void CProps::initialize() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kRegistryPath);
  key.Open();  // when the key cannot be opened every read fails and the defaults stay
  setDefaults();

  // Switches: a stored 1 is on, any other number off.
  static const IntValue switches[] = {
      {"MinOnStartup", &CProps::MinOnStartup},       {"bAllowRemoteAdmin", &CProps::bAllowRemoteAdmin},
      {"bLogSQL", &CProps::bLogSQL},                 {"bLogConnects", &CProps::bLogConnects},
      {"bLogToFile", &CProps::bLogToFile},           {"bLogToScreen", &CProps::bLogToScreen},
      {"bLogToEvent", &CProps::bLogToEvent},         {"bClntProdHeader", &CProps::bClntProdHeader},
      {"bClntError", &CProps::bClntError},           {"bClntMessage", &CProps::bClntMessage},
      {"bClntSuggestion", &CProps::bClntSuggestion}, {"bClntSQLState", &CProps::bClntSQLState},
      {"bClntDBMSError", &CProps::bClntDBMSError},   {"bClntDBMSMessage", &CProps::bClntDBMSMessage},
      {"bSrvrProdHeader", &CProps::bSrvrProdHeader}, {"bSrvrError", &CProps::bSrvrError},
      {"bSrvrMessage", &CProps::bSrvrMessage},       {"bSrvrSuggestion", &CProps::bSrvrSuggestion},
      {"bSrvrSQLState", &CProps::bSrvrSQLState},     {"bSrvrDBMSError", &CProps::bSrvrDBMSError},
      {"bSrvrDBMSMessage", &CProps::bSrvrDBMSMessage}, {"bShareConnects", &CProps::bShareConnects},
  };
  static const IntValue numbers[] = {
      {"MaxConnects", &CProps::MaxConnects},
      {"PortMin", &CProps::PortMin},
      {"MaxScreenLines", &CProps::MaxScreenLines},
      {"MaxLogFileMb", &CProps::MaxLogFileMb},
      {"MaxConnectTime", &CProps::MaxConnectTime},
      {"MaxIdleTime", &CProps::MaxIdleTime},
      {"MinimumVM", &CProps::MinimumVM},
      {"TimestampFormat", &CProps::TimestampFormat},
      {"CompressionState", &CProps::CompressionState},
      {"CompressionThreshold", &CProps::CompressionThreshold},
      {"BlobHeapInitBytes", &CProps::BlobHeapInitBytes},
      {"BlobHeapMaxBytes", &CProps::BlobHeapMaxBytes},
      {"BlobMemoryLimit", &CProps::BlobMemoryLimit},
  };
  for (const IntValue& v : switches) {
    int flag = this->*v.field;
    if (key.ReadValue(v.name, flag) == 0) this->*v.field = flag;
  }
  for (const IntValue& v : numbers) {
    uint32_t number = 0;
    if (key.ReadValue(v.name, number) == 0) this->*v.field = static_cast<int32_t>(number);
  }

  // Texts into buffers of their registry size, terminator included; a longer one stays empty.
  char buffer[128];
  if (key.ReadValue("IPAddress", buffer, 32) == 0) IPAddress = buffer;
  if (key.ReadValue("LogPath", buffer, sizeof buffer) == 0) LogPath = buffer;
  if (key.ReadValue("CertificateFile", buffer, sizeof buffer) == 0) CertificateFile = buffer;
  if (key.ReadValue("PrivateKeyFile", buffer, sizeof buffer) == 0) PrivateKeyFile = buffer;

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

  static const IntValue switches[] = {
      {"MinOnStartup", &CProps::MinOnStartup},       {"bLogSQL", &CProps::bLogSQL},
      {"bLogConnects", &CProps::bLogConnects},       {"bLogToEvent", &CProps::bLogToEvent},
      {"bLogToScreen", &CProps::bLogToScreen},       {"bLogToFile", &CProps::bLogToFile},
      {"bClntProdHeader", &CProps::bClntProdHeader}, {"bClntError", &CProps::bClntError},
      {"bClntMessage", &CProps::bClntMessage},       {"bClntSuggestion", &CProps::bClntSuggestion},
      {"bClntSQLState", &CProps::bClntSQLState},     {"bClntDBMSError", &CProps::bClntDBMSError},
      {"bClntDBMSMessage", &CProps::bClntDBMSMessage}, {"bSrvrProdHeader", &CProps::bSrvrProdHeader},
      {"bSrvrError", &CProps::bSrvrError},           {"bSrvrMessage", &CProps::bSrvrMessage},
      {"bSrvrSuggestion", &CProps::bSrvrSuggestion}, {"bSrvrSQLState", &CProps::bSrvrSQLState},
      {"bSrvrDBMSError", &CProps::bSrvrDBMSError},   {"bSrvrDBMSMessage", &CProps::bSrvrDBMSMessage},
      {"bShareConnects", &CProps::bShareConnects},
  };
  // bAllowRemoteAdmin is written as the number held, though it is read as a switch.
  static const IntValue numbers[] = {
      {"MaxScreenLines", &CProps::MaxScreenLines},
      {"MaxLogFileMb", &CProps::MaxLogFileMb},
      {"PortMin", &CProps::PortMin},
      {"bAllowRemoteAdmin", &CProps::bAllowRemoteAdmin},
      {"MaxConnects", &CProps::MaxConnects},
      {"MaxConnectTime", &CProps::MaxConnectTime},
      {"MaxIdleTime", &CProps::MaxIdleTime},
      {"MinimumVM", &CProps::MinimumVM},
      {"TimestampFormat", &CProps::TimestampFormat},
      {"CompressionState", &CProps::CompressionState},
      {"CompressionThreshold", &CProps::CompressionThreshold},
      {"BlobHeapInitBytes", &CProps::BlobHeapInitBytes},
      {"BlobHeapMaxBytes", &CProps::BlobHeapMaxBytes},
      {"BlobMemoryLimit", &CProps::BlobMemoryLimit},
  };
  for (const IntValue& v : switches) note(key.WriteValue(v.name, static_cast<int>(this->*v.field)));
  for (const IntValue& v : numbers) note(key.WriteValue(v.name, static_cast<uint32_t>(this->*v.field)));
  note(key.WriteValue("IPAddress", static_cast<const char*>(IPAddress)));
  note(key.WriteValue("LogPath", static_cast<const char*>(LogPath)));
  note(key.WriteValue("CertificateFile", static_cast<const char*>(CertificateFile)));
  note(key.WriteValue("PrivateKeyFile", static_cast<const char*>(PrivateKeyFile)));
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

CProps* CGlobal::getPropsObj() {
  CProps* props = m_pProps.load();
  if (props) return props;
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
