// Memory status of the system, as the settings' memory check compares it with its limit.
#pragma once

#include <cstdint>

namespace platform {

// Bytes the system can still hand out: available memory plus free swap (the counterpart of the
// free page-file space). -1 when the system does not tell.
int64_t availableMemoryBytes();

namespace testing {
// Makes availableMemoryBytes return `bytes`; a negative value restores the system's figure.
void setAvailableMemoryBytes(int64_t bytes);
}  // namespace testing

}  // namespace platform
