// The registry stand-in: keys and typed values kept in one file in the registry's own export format
//   [HKEY_LOCAL_MACHINE\SOFTWARE\...]
//   "Name"=dword:0000001e      "Name"="text"      "Name"=hex:0a,1b      "Name"=hex(7):...
// The file is named by the environment variable VRNK_REGISTRY, else varnisk.reg in the current
// directory; a missing file is an empty registry. Key and value names ignore (ASCII) case; values
// enumerate in creation order. Changes made by another process are seen at the next operation.
//
// Changes are held in memory until the key they were made under is closed or flushed; then all
// changes not yet written reach the file in one atomic rewrite (a temporary file beside it, forced
// to the device and renamed over it). When that rewrite fails the file is as it was, the changes
// are dropped, no temporary file is left, and closeKey or flushKey returns the failure. Changes
// made through a predefined root key are written at once.
// A symbolic link is written through to its target when that is a regular file this process may
// write; an existing file keeps its mode and (where the system allows) its owner, a new file gets
// mode 0600.
//
// The file is read only when it is a regular file (a FIFO or a device is refused without waiting,
// as an unreadable file is). A file that is not writable, that holds lines this store cannot read,
// that is larger than kMaxFileBytes, or that names a key beyond the limits below is never
// rewritten: write access is then refused with kAccessDenied, so a hand edit is not lost. The
// lines that can be read still are (a file over the size limit reads as empty).
// All operations return Win32 result codes, are safe to call from any thread, and never log.
#pragma once

#include <cstddef>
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

// Limits of the store, as the registry's own: a key name (one path component) of at most 255
// characters, a key at most 512 levels below its root, and a file of at most 4 MiB.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxFileBytes = size_t(4) << 20;

// The file the store lives in (VRNK_REGISTRY, else "varnisk.reg").
std::string filePath();

// Opens `path` below `root`, creating it and its missing parents; *opened gets the new key.
// Requires write access. A null or empty path opens `root` itself. A path beyond the limits is
// refused (kInvalidParameter; openKey: kFileNotFound).
int32_t createKey(Key root, const char* path, Key* opened);
// Opens an existing key, for reading and writing when `writable`, else for reading only.
int32_t openKey(Key root, const char* path, bool writable, Key* opened);
// Closes a key; when changes were made under it, first writes every pending change (flushKey).
int32_t closeKey(Key key);
// Writes every pending change to the file in one atomic rewrite; kSuccess when there was none.
// A file that would grow beyond kMaxFileBytes is not written (kDiskFull).
int32_t flushKey(Key key);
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
// Creates or replaces a value of `size` bytes, pending until the key is closed or flushed. Names
// may not hold CR or LF (kInvalidParameter).
int32_t setValue(Key key, const char* name, uint32_t type, const uint8_t* data, uint32_t size);

}  // namespace platform::registry
