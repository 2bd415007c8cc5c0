// Time and sleeping for the libraries, through the current Env (env.h): a test's Env may run them
// on a fake clock.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of a clock that never goes back; only differences between two readings mean
// something.
int64_t monotonicMs();
// Seconds since 1970-01-01 UTC, as time(2) gives them.
int64_t wallClockSeconds();
// Blocks the calling thread for `ms` milliseconds (returns at once for ms <= 0).
void sleepMs(int64_t ms);

}  // namespace platform
