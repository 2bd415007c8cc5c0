// CRegistryKey: one key of the registry, named by a root key and a sub-key path. It opens or
// creates the key and reads, writes, enumerates and deletes values under it. Every operation hands
// back the Win32 result code of the registry; nothing here throws or logs.
// A key object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"
#include "vrnk/wintypes.h"

class VRNK_EXPORT CRegistryKey : public CKZLObject {
 public:
  explicit CRegistryKey(HKEY root);
  CRegistryKey(HKEY root, const char* path);
  // A copy takes the root, the last result and its own copy of the path; it is not opened, so it
  // never closes what its source holds.
  CRegistryKey(const CRegistryKey& other);
  CRegistryKey& operator=(const CRegistryKey& other);
  // Closes the opened key, if any, writing its changes (see Commit); the result is not kept.
  ~CRegistryKey() override;

  // Replaces the sub-key path (null clears it).
  void setKey(const char* path);

  // Creates the key, or opens it when it exists, with full access. Stored as the last result.
  int32_t Create();
  // Opens an existing key with full access, else (when that is denied) for reading only.
  int32_t Open();
  // Writes the changes made under the key (and any other change not yet written) to the registry
  // in one atomic rewrite; closing the key does the same. Returns 1 when they are written or there
  // were none; 0 when the rewrite failed: the registry is as it was, the changes are dropped and
  // the last result holds the failure.
  int32_t Commit();

  int32_t DeleteKey(const char* name);
  int32_t DeleteValue(const char* name);

  // The name of the value at `index` (from 0) into `name`, a buffer of `size` bytes.
  int32_t ReadValue(int index, char* name, uint32_t size);
  // Direct sub-keys, counted until the enumeration fails (names of up to 511 bytes).
  int32_t GetNumberOfSubKeys();

  // A text value (REG_SZ) with its terminating zero into `buffer` of `size` bytes. A value of
  // another type, or stored without its terminating zero, is refused; `buffer` is then empty when
  // size allows. Too long a value gives ERROR_MORE_DATA and leaves `buffer` as it was.
  int32_t ReadValue(const char* name, char* buffer, uint32_t size);
  // A text value of up to 255 bytes into `value`; on failure `value` is left as it was.
  int32_t ReadValue(const char* name, CKZLString& value);
  // A REG_DWORD of exactly 4 bytes; on failure `value` is left as it was.
  int32_t ReadValue(const char* name, uint32_t& value);
  // A switch: a stored number 1 reads as 1, any other number as 0; on failure `flag` is left alone.
  int32_t ReadValue(const char* name, int& flag);
  // Raw bytes of any type. *size: in, the buffer's size; out, the value's size. `type` may be null;
  // `data` may be null to ask for the size alone.
  int32_t ReadValue(const char* name, unsigned char* data, uint32_t* size, uint32_t* type);
  // Size and type of a value, without its bytes.
  int32_t QueryValue(const char* name, uint32_t* size, uint32_t* type);

  // REG_SZ of the text and its terminating zero.
  int32_t WriteValue(const char* name, const char* text);
  // REG_DWORD of the number.
  int32_t WriteValue(const char* name, uint32_t value);
  // REG_DWORD 1 when `flag` is non-zero, else 0.
  int32_t WriteValue(const char* name, int flag);
  // REG_BINARY of `size` bytes.
  int32_t WriteValue(const char* name, const unsigned char* data, uint32_t size);

  // The result of the last operation that records one (Create, DeleteKey, the named reads, writes).
  int32_t getLastResult() const { return m_lastResult; }

 private:
  void close();
  int32_t record(int32_t result) { return m_lastResult = result; }

  char* m_pPath;
  HKEY m_root;
  HKEY m_opened;
  int32_t m_lastResult;
};
