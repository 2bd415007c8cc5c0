// POSIX shared memory (see shm.h). A new object is created exclusively and sized before use; an
// opener that finds it still being sized waits briefly for its creator.
#include "platform/shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"

namespace platform {

namespace {

// Object names are one path component after "/": other slashes and backslashes become "_".
std::string systemName(const std::string& name) {
  std::string out = "/";
  for (char c : name) out += (c == '/' || c == '\\') ? '_' : c;
  return out;
}

}  // namespace

bool sharedMemoryOpen(const std::string& name, size_t size, SharedMapping& out) {
  if (size == 0 || name.empty()) {
    errno = EINVAL;
    return false;
  }
  const std::string sysName = systemName(name);
  for (int attempt = 0; attempt < 200; ++attempt) {
    bool created = true;
    int fd = ::shm_open(sysName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
      created = false;
      fd = ::shm_open(sysName.c_str(), O_RDWR | O_CLOEXEC, 0600);
      if (fd < 0 && errno == ENOENT) continue;  // removed in between: create it after all
    }
    if (fd < 0) return false;

    if (created) {
      if (::ftruncate(fd, off_t(size)) != 0) {
        const int saved = errno;
        ::close(fd);
        ::shm_unlink(sysName.c_str());
        errno = saved;
        return false;
      }
    } else {
      struct stat st;
      if (::fstat(fd, &st) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
      }
      if (st.st_size == 0) {
        // Its creator has not sized it yet.
        ::close(fd);
        platform::sleepMs(1);
        continue;
      }
      if (size_t(st.st_size) < size) {
        ::close(fd);
        errno = EINVAL;
        return false;
      }
    }

    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
      const int saved = errno;
      ::close(fd);
      if (created) ::shm_unlink(sysName.c_str());
      errno = saved;
      return false;
    }
    out.fd = fd;
    out.view = view;
    out.size = size;
    out.created = created;
    out.name = sysName;
    return true;
  }
  errno = EAGAIN;
  return false;
}

void sharedMemoryClose(SharedMapping& m, bool removeName) {
  if (m.view) ::munmap(m.view, m.size);
  if (m.fd >= 0) ::close(m.fd);
  if (removeName && !m.name.empty()) ::shm_unlink(m.name.c_str());
  m = SharedMapping{};
}

}  // namespace platform
