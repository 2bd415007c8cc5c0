// The current Env: the system's, or the replacement a test installed.
#include "platform/env.h"

#include <atomic>

#include "platform/systemenv.h"

namespace platform {

namespace {
std::atomic<Env*> current{nullptr};
}

Env* systemEnv() {
  static SystemEnv* system = new SystemEnv;  // never destroyed: calls may come during exit
  return system;
}

Env& env() {
  Env* e = current.load(std::memory_order_acquire);
  return e ? *e : *systemEnv();
}

Env* installEnv(Env* replacement) {
  Env* previous = current.exchange(replacement == systemEnv() ? nullptr : replacement,
                                   std::memory_order_acq_rel);
  return previous ? previous : systemEnv();
}

}  // namespace platform
