// The current Env: the system's, or the replacement a test installed.
#include "platform/env.h"

#include <atomic>

#include "platform/systemenv.h"

namespace platform {

std::atomic<Env*> detail::installed{nullptr};

Env* systemEnv() {
  static SystemEnv* system = new SystemEnv;  // never destroyed: calls may come during exit
  return system;
}

Env* installEnv(Env* replacement) {
  Env* previous = detail::installed.exchange(
      replacement == systemEnv() ? nullptr : replacement, std::memory_order_acq_rel);
  return previous ? previous : systemEnv();
}

}  // namespace platform
