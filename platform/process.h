// Process facts of the platform: the executable's path, the current directory, the system type.
#pragma once

#include <string>

namespace platform {

// Full path of the running executable ("" when it cannot be read).
std::string modulePath();
// The current working directory ("" when it cannot be read).
std::string currentDirectory();
// Changes the current directory; false when refused.
bool changeDirectory(const std::string& path);

// The system type the library's code asks about: 1 for the NT family, which this platform reports
// so that event logging stays on. Counts its calls so tests can see that callers cache it.
int queryIsNT();
int queryIsNTCalls();

}  // namespace platform
