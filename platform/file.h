// Files of the platform: POSIX descriptors and stdio streams behind the few calls the library's
// file classes make. Failures return -1 or false and leave the reason in lastError() (errno).
// The calls on descriptors and names go through the current Env (env.h); the stdio streams do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/env.h"

namespace platform {

// Opens `path`; returns the descriptor or -1. New files get mode 0666 less the umask. The
// descriptor is closed in child programs unless `inherit` is set. Never returns the value 0xFFFF,
// which the file classes use for "no file".
int openFile(const char* path, FileAccess access, FileCreation creation, bool inherit);
bool closeFile(int fd);
// Moves the file pointer (origin 0 start, 1 current, 2 end); returns the new position or -1.
int64_t seekFile(int fd, int64_t offset, int origin);
bool truncateFile(int fd, int64_t length);
// Reads up to n bytes, fewer only at end of file; -1 on failure.
int64_t readFile(int fd, void* buffer, size_t n);
// Writes n bytes unless the system refuses; returns the bytes written (fewer than n when the
// device filled up), -1 when the first write fails.
int64_t writeFile(int fd, const void* data, size_t n);
// Forces written data to the device.
bool syncFile(int fd);
// True when the descriptor is open on a regular file (not a directory, device or pipe).
bool isRegularFile(int fd);

bool renameFile(const char* from, const char* to);
bool removeFile(const char* path);

// Opens an existing file for reading, following symbolic links, without ever blocking: anything
// but a regular file (a FIFO, a device, a directory) is refused with EACCES, as an unreadable
// file is. Returns the descriptor or -1. Reads go through readFile.
int openRegularFile(const char* path, bool inherit);

// Replacing a whole file atomically. A symbolic link is written through: its target is replaced
// and the link stays. The file (or the link's target) must be a regular file this process may
// write, in a directory where it may create files; an existing file keeps its mode and, where
// the system allows, its owner and group; a new file gets mode 0600.
// 0 when `path` can be replaced so, else the errno replaceFile would fail with.
int checkReplaceable(const char* path);
// Writes `size` bytes to a new temporary file beside the file, forces them to the device and
// renames the temporary file over the file, so that the file holds either its old bytes or all
// of the new ones. On failure the file is as it was, no temporary file is left and lastError()
// tells why (ENOSPC for a device that filled up).
bool replaceFile(const char* path, const void* data, size_t size);

// The directory for temporary files, ending in "/": $TMPDIR when it names a directory, else /tmp;
// "" when neither is usable.
std::string tempDirectory();
// Creates a new, empty file "<dir><prefix>XXXXXX" only this user may read and write (mode 0600);
// returns its descriptor (the path in `path`) or -1.
int makeTempFile(const std::string& dir, const char* prefix, std::string& path);

// A stdio stream over an open descriptor. `mode` is a C mode text ("r", "a+", "w+", ...), always
// binary; a stream made this way closes the descriptor when it is closed.
FILE* openStream(int fd, const char* mode);
// The descriptor behind a stream; -1 for an invalid stream.
int streamDescriptor(FILE* stream);

// The system error number of the last failed call on this thread.
int lastError();

}  // namespace platform
