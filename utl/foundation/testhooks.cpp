// The library's hooks for tests (see testhooks.h).
#include "testhooks.h"

#include "platform/env.h"
#include "platform/memstatus.h"
#include "platform/process.h"

namespace vrnk::testing {

platform::Env* installEnv(platform::Env* replacement) { return platform::installEnv(replacement); }

void setAvailableMemoryBytes(int64_t bytes) { platform::testing::setAvailableMemoryBytes(bytes); }

int queryIsNTCalls() { return platform::queryIsNTCalls(); }

}  // namespace vrnk::testing
