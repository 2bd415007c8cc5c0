// CRegistryKey over the platform's registry store. The typed readers check type and size, so a
// value stored in another form counts as unreadable instead of being taken apart byte by byte.
#include "vrnk/registrykey.h"

#include "platform/registry.h"

#include <cstring>

namespace reg = platform::registry;

// Holds a registry root, its own copy of a key path and at most one open handle, on which the
// reads, writes and deletions work. Construction opens nothing: Create or Open must come first.
// Most operations pass their result through record, while Open, DeleteValue and the enumerations
// just return theirs. Typed readers check what is stored before handing it to the caller.
CRegistryKey::CRegistryKey(HKEY root)
    : m_pPath(nullptr), m_root(root), m_opened(reg::kNoKey), m_lastResult(reg::kSuccess) {}

CRegistryKey::CRegistryKey(HKEY root, const char* path) : CRegistryKey(root) { setKey(path); }

// The copy starts closed and must be opened itself; sharing the handle would have both destructors
// close it. m_pPath is null beforehand because setKey frees the old path.
CRegistryKey::CRegistryKey(const CRegistryKey& other)
    : CKZLObject(other),
      m_pPath(nullptr),
      m_root(other.m_root),
      m_opened(reg::kNoKey),
      m_lastResult(other.m_lastResult) {
  setKey(other.m_pPath);
}

CRegistryKey& CRegistryKey::operator=(const CRegistryKey& other) {
  if (this != &other) {
    close();
    m_root = other.m_root;
    m_lastResult = other.m_lastResult;
    setKey(other.m_pPath);
  }
  return *this;
}

CRegistryKey::~CRegistryKey() {
  close();
  CKZLObject::free(m_pPath);
}

void CRegistryKey::close() {
  if (m_opened != reg::kNoKey) reg::closeKey(m_opened);
  m_opened = reg::kNoKey;
}

// The copy is made before the old path is freed, so path may point into the old one. A null path
// or failed allocation leaves m_pPath null.
void CRegistryKey::setKey(const char* path) {
  char* copy = nullptr;
  if (path) {
    const size_t n = std::strlen(path) + 1;
    copy = static_cast<char*>(CKZLObject::malloc(n));
    if (copy) std::memcpy(copy, path, n);
  }
  CKZLObject::free(m_pPath);
  m_pPath = copy;
}

int32_t CRegistryKey::Create() {
  // Creating stores a new handle in m_opened, so an earlier one must be closed first or it would
  // be lost.
  close();
  return record(reg::createKey(m_root, m_pPath, &m_opened));
}

int32_t CRegistryKey::Open() {
  close();
  int32_t result = reg::openKey(m_root, m_pPath, true, &m_opened);
  // Only a denied access earns the second attempt; other failures are returned at once.
  if (result == reg::kAccessDenied) result = reg::openKey(m_root, m_pPath, false, &m_opened);
  return result;
}

// Returns 1 for success and 0 for failure, unlike the methods that return result codes. With no
// key open there is nothing to flush, which counts as success.
int32_t CRegistryKey::Commit() {
  if (m_opened == reg::kNoKey) return 1;
  const int32_t result = reg::flushKey(m_opened);
  if (result == reg::kSuccess) return 1;
  record(result);
  return 0;
}

int32_t CRegistryKey::DeleteKey(const char* name) { return record(reg::deleteKey(m_opened, name)); }

int32_t CRegistryKey::DeleteValue(const char* name) { return reg::deleteValue(m_opened, name); }

int32_t CRegistryKey::ReadValue(int index, char* name, uint32_t size) {
  // Tested before the cast, which would turn -1 into 4294967295.
  if (index < 0) return reg::kNoMoreItems;
  return reg::enumValue(m_opened, static_cast<uint32_t>(index), name, &size);
}

// Counts by asking for subkeys 0, 1, 2 and so on until a request does not succeed, whatever the
// reason.
int32_t CRegistryKey::GetNumberOfSubKeys() {
  char name[512];
  int32_t count = 0;
  while (reg::enumKey(m_opened, static_cast<uint32_t>(count), name, sizeof name) == reg::kSuccess) ++count;
  return count;
}

int32_t CRegistryKey::ReadValue(const char* name, char* buffer, uint32_t size) {
  if (!buffer) return record(reg::kInvalidParameter);
  // length goes in as the buffer's capacity and comes back as the stored size, terminator
  // included.
  uint32_t type = 0, length = size;
  int32_t result = reg::queryValue(m_opened, name, &type, reinterpret_cast<uint8_t*>(buffer), &length);
  if (result != reg::kSuccess) return record(result);
  if (type != reg::kTypeSz && type != reg::kTypeExpandSz)
    result = reg::kUnsupportedType;
  else if (length == 0 || buffer[length - 1] != '\0')
    result = reg::kInvalidData;
  // Text of the wrong type or without a terminator may already be in the buffer, so it is blanked
  // before the caller can use it.
  if (result != reg::kSuccess && size) buffer[0] = '\0';
  return record(result);
}

int32_t CRegistryKey::ReadValue(const char* name, CKZLString& value) {
  char buffer[256];
  const int32_t result = ReadValue(name, buffer, sizeof buffer);
  if (result == reg::kSuccess) value = buffer;
  return result;
}

// The value changes only on success, so callers can preload a default. Bytes are stored lowest
// first: B9 22 00 00 reads as 0x22B9, which is 8889.
int32_t CRegistryKey::ReadValue(const char* name, uint32_t& value) {
  uint8_t bytes[4];
  uint32_t type = 0, length = sizeof bytes;
  int32_t result = reg::queryValue(m_opened, name, &type, bytes, &length);
  if (result == reg::kSuccess && type != reg::kTypeDword) result = reg::kUnsupportedType;
  if (result == reg::kSuccess && length != sizeof bytes) result = reg::kInvalidData;
  if (result == reg::kSuccess)
    value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  return record(result);
}

// Just a stored 1 turns the flag on; a stored 2 reads as 0. A failed read leaves flag as it was.
int32_t CRegistryKey::ReadValue(const char* name, int& flag) {
  uint32_t number = 0;
  const int32_t result = ReadValue(name, number);
  if (result == reg::kSuccess) flag = number == 1 ? 1 : 0;
  return result;
}

int32_t CRegistryKey::ReadValue(const char* name, unsigned char* data, uint32_t* size, uint32_t* type) {
  return record(reg::queryValue(m_opened, name, type, data, size));
}

// Passes no data buffer, so it yields just size and type; CProps::readPassword sizes its buffer
// this way.
int32_t CRegistryKey::QueryValue(const char* name, uint32_t* size, uint32_t* type) {
  return record(reg::queryValue(m_opened, name, type, nullptr, size));
}

// The terminating zero is stored too, because the text reader rejects a value without one. Null is
// written as empty text.
int32_t CRegistryKey::WriteValue(const char* name, const char* text) {
  if (!text) text = "";
  return record(reg::setValue(m_opened, name, reg::kTypeSz, reinterpret_cast<const uint8_t*>(text),
                              static_cast<uint32_t>(std::strlen(text) + 1)));
}

int32_t CRegistryKey::WriteValue(const char* name, uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  return record(reg::setValue(m_opened, name, reg::kTypeDword, bytes, sizeof bytes));
}

int32_t CRegistryKey::WriteValue(const char* name, int flag) {
  // The cast selects the uint32_t overload; without it the call would come back to this method.
  return WriteValue(name, static_cast<uint32_t>(flag != 0 ? 1 : 0));
}

int32_t CRegistryKey::WriteValue(const char* name, const unsigned char* data, uint32_t size) {
  return record(reg::setValue(m_opened, name, reg::kTypeBinary, data, size));
}
