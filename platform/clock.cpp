// The system clock and sleeping (see clock.h).
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/systemenv.h"

namespace platform {

// Reads the clocks and sleeps for the system's Env, while the free functions of the same names
// pass each call to the current Env.
int64_t SystemEnv::monotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t SystemEnv::wallClockSeconds() { return int64_t(std::time(nullptr)); }

void SystemEnv::sleepMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// env() is looked up at each call, so a replacement affects later calls but not a sleep already
// running.
int64_t monotonicMs() { return env().monotonicMs(); }
int64_t wallClockSeconds() { return env().wallClockSeconds(); }
void sleepMs(int64_t ms) { env().sleepMs(ms); }

}  // namespace platform
