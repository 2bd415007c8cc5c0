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

int openRegularFile(const char* path, bool inherit) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | (inherit ? 0 : O_CLOEXEC));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  if (fd == kNoFileValue) {
    const int moved = ::fcntl(fd, inherit ? F_DUPFD : F_DUPFD_CLOEXEC, kNoFileValue + 1);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    fd = moved;
  }
  return fd;
}

namespace {

std::string directoryOf(const std::string& file) {
  const size_t cut = file.rfind('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return file.substr(0, cut);
}

// The file a replacement writes (the target of a link), its status when it exists, and whether
// it may be replaced: 0 or an errno.
struct Target {
  std::string path;
  bool exists = false;
  struct stat st {};
};

int resolveTarget(const char* path, Target& target) {
  struct stat st;
  if (!path || !*path) return ENOENT;
  target.path = path;
  if (::lstat(path, &st) != 0) {
    if (errno != ENOENT) return errno;
  } else {
    if (S_ISLNK(st.st_mode)) {
      // Through the link, to the file it names; a link that names nothing is refused.
      char* real = ::realpath(path, nullptr);
      if (!real) return errno;
      target.path = real;
      std::free(real);
      if (::stat(target.path.c_str(), &st) != 0) return errno;
    }
    if (!S_ISREG(st.st_mode)) return EACCES;
    target.exists = true;
    target.st = st;
    if (::access(target.path.c_str(), W_OK) != 0) return errno;
  }
  if (::access(directoryOf(target.path).c_str(), W_OK | X_OK) != 0) return errno;
  return 0;
}

}  // namespace

int checkReplaceable(const char* path) {
  Target target;
  return resolveTarget(path, target);
}

bool replaceFile(const char* path, const void* data, size_t size) {
  Target target;
  if (const int err = resolveTarget(path, target); err != 0) {
    errno = err;
    return false;
  }
  std::string temp;
  const int fd = makeTempFile("", (target.path + ".").c_str(), temp);  // mode 0600
  if (fd < 0) return false;
  int err = 0;
  const int64_t written = size ? writeFile(fd, data, size) : 0;
  if (written < 0)
    err = errno;
  else if (uint64_t(written) != size)
    err = ENOSPC;
  if (err == 0) {
    if (target.exists) {
      if (::fchmod(fd, target.st.st_mode & 07777) != 0) err = errno;
      // Keeping the owner needs the right to give the file away; without it the file keeps the
      // mode and belongs to this process's user.
      if (err == 0 && ::fchown(fd, target.st.st_uid, target.st.st_gid) != 0)
        (void)::fchown(fd, uid_t(-1), target.st.st_gid);
    } else if (::fchmod(fd, 0600) != 0) {
      err = errno;
    }
  }
  if (err == 0 && !syncFile(fd)) err = errno;
  if (!closeFile(fd) && err == 0) err = errno;
  if (err == 0 && !renameFile(temp.c_str(), target.path.c_str())) err = errno;
  if (err != 0) {
    removeFile(temp.c_str());
    errno = err;
    return false;
  }
  // The rename itself reaches the device with the directory; the file is replaced either way.
  const int dir = openFile(directoryOf(target.path).c_str(), FileAccess::read, FileCreation::openExisting, false);
  if (dir >= 0) {
    syncFile(dir);
    closeFile(dir);
  }
  return true;
}

FILE* openStream(int fd, const char* mode) { return ::fdopen(fd, mode); }

int streamDescriptor(FILE* stream) { return stream ? ::fileno(stream) : -1; }

int lastError() { return errno; }

}  // namespace platform
