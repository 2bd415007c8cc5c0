// Available memory from /proc/meminfo (MemAvailable + SwapFree, in kB there).
#include "platform/memstatus.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {
// Reports the kernel's memory figures in bytes unless a test has stored its own; a negative value
// here means none is stored.
std::atomic<int64_t> injected{-1};
}

int64_t availableMemoryBytes() {
  if (int64_t v = injected.load(); v >= 0) return v;
  FILE* f = std::fopen("/proc/meminfo", "re");
  if (!f) return -1;
  char line[256];
  long long available = -1, swapFree = 0;
  while (std::fgets(line, sizeof line, f)) {
    long long kb = 0;
    if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) available = kb;
    else if (std::sscanf(line, "SwapFree: %lld kB", &kb) == 1) swapFree = kb;
  }
  std::fclose(f);
  // MemAvailable is required, while a missing SwapFree counts as 0. With 1000 kB and 24 kB the
  // result is 1048576.
  if (available < 0) return -1;
  return (available + swapFree) * 1024;
}

namespace testing {
void setAvailableMemoryBytes(int64_t bytes) { injected.store(bytes < 0 ? -1 : bytes); }
}  // namespace testing

}  // namespace platform
