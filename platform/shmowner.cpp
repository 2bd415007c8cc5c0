// Ownership test of a mapped shared-memory object (see shmowner.h).
#include "platform/shmowner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool sharedMemoryIsOwn(const SharedMapping& m) {
  struct stat st;
  if (m.fd < 0) {
    errno = EBADF;
    return false;
  }
  if (::fstat(m.fd, &st) != 0) return false;
  if (st.st_uid != ::geteuid()) {
    errno = EACCES;
    return false;
  }
  return true;
}

}  // namespace platform
