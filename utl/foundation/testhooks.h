// Hooks for tests, exported by libvrnkutl.so; no product code calls them. The library carries its
// own copy of the platform layer, hidden inside it, so a test that replaces or watches what the
// library's platform calls do goes through these rather than through the platform functions it
// links itself.
#pragma once

#include <cstdint>

#include "vrnk/export.h"

namespace platform {
class Env;
}

namespace vrnk::testing {

// Makes `replacement` the library's current Env (null: the system's) and returns the one it
// replaces; the caller keeps ownership (see platform::installEnv).
VRNK_EXPORT platform::Env* installEnv(platform::Env* replacement);

// The library's platform::testing::setAvailableMemoryBytes.
VRNK_EXPORT void setAvailableMemoryBytes(int64_t bytes);

// The library's platform::queryIsNTCalls.
VRNK_EXPORT int queryIsNTCalls();

}  // namespace vrnk::testing
