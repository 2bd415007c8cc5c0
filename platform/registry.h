// The registry stand-in: keys and typed values kept in one file in the registry's own export format
//   [HKEY_LOCAL_MACHINE\SOFTWARE\...]
//   "Name"=dword:0000001e      "Name"="text"      "Name"=hex:0a,1b      "Name"=hex(7):...
// The file is named by the environment variable VRNK_REGISTRY, else varnisk.reg in the current
// directory; a missing file is an empty registry. Key and value names ignore (ASCII) case; values
// enumerate in creation order. Every change rewrites the file atomically (temporary file, rename)
// with mode 0600, and changes made by another process are seen at the next operation.
// A file that is not writable, or that holds lines this store cannot read, is never rewritten:
// write access is then refused with kAccessDenied, so a hand edit is not lost.
// All operations return Win32 result codes, are safe to call from any thread, and never log.
#pragma once

#include <cstdint>
#include <string>

#include "vrnk/wintypes.h"

namespace platform::registry {

// An open key. The predefined roots are keys themselves; kNoKey is never a valid key.
using Key = ::HKEY;
constexpr Key kNoKey = 0;
constexpr Key kClassesRoot = HKEY_CLASSES_ROOT;
constexpr Key kCurrentUser = HKEY_CURRENT_USER;
constexpr Key kLocalMachine = HKEY_LOCAL_MACHINE;
constexpr Key kUsers = HKEY_USERS;

// Result codes.
constexpr int32_t kSuccess = 0;
constexpr int32_t kFileNotFound = 2;
constexpr int32_t kPathNotFound = 3;
constexpr int32_t kAccessDenied = 5;
constexpr int32_t kInvalidHandle = 6;
constexpr int32_t kInvalidData = 13;
constexpr int32_t kWriteFault = 29;
constexpr int32_t kInvalidParameter = 87;
constexpr int32_t kDiskFull = 112;
constexpr int32_t kMoreData = 234;
constexpr int32_t kNoMoreItems = 259;
constexpr int32_t kKeyDeleted = 1018;
constexpr int32_t kUnsupportedType = 1630;

// Value types.
constexpr uint32_t kTypeNone = 0;
constexpr uint32_t kTypeSz = 1;
constexpr uint32_t kTypeExpandSz = 2;
constexpr uint32_t kTypeBinary = 3;
constexpr uint32_t kTypeDword = 4;

// The file the store lives in (VRNK_REGISTRY, else "varnisk.reg").
std::string filePath();

// Opens `path` below `root`, creating it and its missing parents; *opened gets the new key.
// Requires write access. A null or empty path opens `root` itself.
int32_t createKey(Key root, const char* path, Key* opened);
// Opens an existing key, for reading and writing when `writable`, else for reading only.
int32_t openKey(Key root, const char* path, bool writable, Key* opened);
int32_t closeKey(Key key);
// Deletes the sub-key `path` of `key`; a key that has sub-keys of its own is refused (kAccessDenied).
int32_t deleteKey(Key key, const char* path);
int32_t deleteValue(Key key, const char* name);
// The name of the value at `index` (creation order). *nameSize: in, the buffer's size with room for
// the terminator; out, the name's length. kMoreData when it does not fit, kNoMoreItems past the end.
int32_t enumValue(Key key, uint32_t index, char* name, uint32_t* nameSize);
// The name of the direct sub-key at `index` into a buffer of `nameSize` bytes.
int32_t enumKey(Key key, uint32_t index, char* name, uint32_t nameSize);
// Reads a value. `type` may be null. With `data` null only *size (when given) is set to the value's
// size. Otherwise *size is the buffer's size on entry and the value's size on return; a buffer that
// is too small gets nothing and the result is kMoreData.
int32_t queryValue(Key key, const char* name, uint32_t* type, uint8_t* data, uint32_t* size);
// Creates or replaces a value of `size` bytes. Names may not hold CR or LF (kInvalidParameter).
int32_t setValue(Key key, const char* name, uint32_t type, const uint8_t* data, uint32_t size);

}  // namespace platform::registry
