// Named shared memory: POSIX shared-memory objects mapped for reading and writing, mode 0600. A
// name is the same block for every process of this user that maps it while it exists.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

struct SharedMapping {
  int fd = -1;
  void* view = nullptr;
  size_t size = 0;       // bytes mapped
  bool created = false;  // this call made the object (its bytes are zero)
  std::string name;      // the system's name of the object
};

// Creates the object `name` with `size` zero bytes, or opens it when it exists, and maps `size`
// bytes of it. An existing object smaller than `size` is refused (errno EINVAL). False on failure,
// with errno set and `out` untouched.
bool sharedMemoryOpen(const std::string& name, size_t size, SharedMapping& out);
// Unmaps and closes; with `removeName` the name is removed too (processes that have the block
// mapped keep it; a later open makes a new one). Leaves `m` empty.
void sharedMemoryClose(SharedMapping& m, bool removeName);

}  // namespace platform
