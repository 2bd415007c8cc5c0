// Whose a shared-memory object is. A block another user made must not be trusted: its owner can
// write it, shrink it under our mapping or read what we publish in it.
#pragma once

#include "platform/shm.h"

namespace platform {

// True when the object behind `m` belongs to this process's effective user. False (errno set)
// when it belongs to someone else or cannot be examined.
bool sharedMemoryIsOwn(const SharedMapping& m);

}  // namespace platform
