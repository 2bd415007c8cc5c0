// POSIX files for the library's file classes (see file.h).
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/systemenv.h"

namespace platform {

namespace {
constexpr int kNoFileValue = 0xFFFF;
}

int SystemEnv::openFile(const char* path, FileAccess access, FileCreation creation, bool inherit) {
  int flags = access == FileAccess::read ? O_RDONLY : access == FileAccess::write ? O_WRONLY : O_RDWR;
  if (creation != FileCreation::openExisting) flags |= O_CREAT;
  if (creation == FileCreation::createAlways) flags |= O_TRUNC;
  if (creation == FileCreation::createNew) flags |= O_EXCL | O_NOFOLLOW;
  if (!inherit) flags |= O_CLOEXEC;
  int fd;
  do {
    fd = ::open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd == kNoFileValue) {
    // Every lower descriptor is taken; move this one above the reserved value.
    const int moved = ::fcntl(fd, inherit ? F_DUPFD : F_DUPFD_CLOEXEC, kNoFileValue + 1);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    fd = moved;
  }
  return fd;
}

bool SystemEnv::closeFile(int fd) {
  // A close interrupted by a signal has released the descriptor on Linux: never retry it.
  return ::close(fd) == 0 || errno == EINTR;
}

int64_t SystemEnv::seekFile(int fd, int64_t offset, int origin) {
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) {
    errno = EINVAL;
    return -1;
  }
  return ::lseek(fd, off_t(offset), whence);
}

bool SystemEnv::truncateFile(int fd, int64_t length) {
  int rc;
  do {
    rc = ::ftruncate(fd, off_t(length));
  } while (rc < 0 && errno == EINTR);
  return rc == 0;
}

int64_t SystemEnv::readFile(int fd, void* buffer, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd, static_cast<char*>(buffer) + done, n - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return done ? int64_t(done) : -1;
    }
    if (got == 0) break;
    done += size_t(got);
  }
  return int64_t(done);
}

int64_t SystemEnv::writeFile(int fd, const void* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(fd, static_cast<const char*>(data) + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return done ? int64_t(done) : -1;
    }
    if (put == 0) break;
    done += size_t(put);
  }
  return int64_t(done);
}

bool SystemEnv::syncFile(int fd) { return ::fsync(fd) == 0 || errno == EINVAL; }

bool SystemEnv::renameFile(const char* from, const char* to) { return ::rename(from, to) == 0; }

bool SystemEnv::removeFile(const char* path) { return ::unlink(path) == 0; }

std::string tempDirectory() {
  auto usable = [](const char* dir) {
    struct stat st;
    return dir && *dir && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(dir, W_OK | X_OK) == 0;
  };
  std::string dir;
  if (const char* env = std::getenv("TMPDIR"); usable(env))
    dir = env;
  else if (usable("/tmp"))
    dir = "/tmp";
  else
    return {};
  if (dir.back() != '/') dir += '/';
  return dir;
}

int SystemEnv::makeTempFile(const std::string& dir, const char* prefix, std::string& path) {
  std::string pattern = dir + prefix + "XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) path = pattern;
  return fd;
}

int openFile(const char* path, FileAccess access, FileCreation creation, bool inherit) {
  return env().openFile(path, access, creation, inherit);
}
bool closeFile(int fd) { return env().closeFile(fd); }
int64_t seekFile(int fd, int64_t offset, int origin) { return env().seekFile(fd, offset, origin); }
bool truncateFile(int fd, int64_t length) { return env().truncateFile(fd, length); }
int64_t readFile(int fd, void* buffer, size_t n) { return env().readFile(fd, buffer, n); }
int64_t writeFile(int fd, const void* data, size_t n) { return env().writeFile(fd, data, n); }
bool syncFile(int fd) { return env().syncFile(fd); }
bool renameFile(const char* from, const char* to) { return env().renameFile(from, to); }
bool removeFile(const char* path) { return env().removeFile(path); }
int makeTempFile(const std::string& dir, const char* prefix, std::string& path) {
  return env().makeTempFile(dir, prefix, path);
}

// A query of what is already open: nothing to replace in tests, so it stays outside the seam.
bool isRegularFile(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

FILE* openStream(int fd, const char* mode) { return ::fdopen(fd, mode); }

int streamDescriptor(FILE* stream) { return stream ? ::fileno(stream) : -1; }

int lastError() { return errno; }

}  // namespace platform
