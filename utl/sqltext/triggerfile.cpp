// Trigger files: created anew as plain files, written with CR LF line ends.
#include <cstring>

#include "platform/file.h"
#include "vrnk/trigger.h"

namespace {

// The file name part of a path: what follows the last '/'.
const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

platform::FileAccess accessOf(short flags) {
  switch (flags & 3) {
    case TRG_O_WRONLY: return platform::FileAccess::write;
    case TRG_O_RDWR: return platform::FileAccess::readWrite;
    default: return platform::FileAccess::read;
  }
}

}  // namespace

extern "C" {

short FilOpen(unsigned char* name, short flags, unsigned short /*permission*/) {
  if (!name) return -1;
  const char* path = reinterpret_cast<const char*>(name);
  const char* base = baseName(path);
  if (*base == 0 || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) return -1;
  // An earlier file of that name that the caller may open goes first; whatever stays in the way
  // (a link that leads nowhere, a directory, a file the caller may not open) makes the creation
  // fail instead of being followed or reused.
  const int probe = platform::openFile(path, accessOf(flags), platform::FileCreation::openExisting, false);
  if (probe >= 0) {
    platform::closeFile(probe);
    platform::removeFile(path);
  }
  const int fd =
      platform::openFile(path, platform::FileAccess::readWrite, platform::FileCreation::createNew, false);
  if (fd < 0) return -1;
  if (fd > 0x7FFF) {  // beyond what the caller's 16-bit descriptor can name
    platform::closeFile(fd);
    platform::removeFile(path);
    return -1;
  }
  return static_cast<short>(fd);
}

void FilClose(short descriptor) {
  if (descriptor >= 0) platform::closeFile(descriptor);
}

void* WriteToFile(short descriptor, unsigned char* text) {
  if (!text) return nullptr;
  // Batched through a small buffer: one write per 4 KB, whatever the number of lines.
  char buffer[4096];
  size_t used = 0;
  auto flush = [&] {
    if (used > 0 && descriptor >= 0) platform::writeFile(descriptor, buffer, used);
    used = 0;
  };
  auto put = [&](char c) {
    if (used == sizeof buffer) flush();
    buffer[used++] = c;
  };
  const char* source = reinterpret_cast<const char*>(text);
  for (size_t i = 0; source[i]; ++i) {
    if (source[i] == '\n' && (i == 0 || source[i - 1] != '\r')) put('\r');
    put(source[i]);
  }
  flush();
  text[0] = 0;
  return nullptr;
}

}  // extern "C"
