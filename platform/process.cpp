// Process facts over /proc and the POSIX directory calls.
#include "platform/process.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <vector>

namespace platform {

// Asks the system afresh on each call for the executable's path and the working directory, turning
// failure into an empty string. readlink adds no terminating zero, so its returned length sets the
// end of the path.
std::string modulePath() {
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::string(buf.data(), size_t(n));
}

std::string currentDirectory() {
  std::vector<char> buf(PATH_MAX + 1);
  if (!::getcwd(buf.data(), buf.size())) return {};
  return std::string(buf.data());
}

bool changeDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

namespace {
std::atomic<int> isNTCalls{0};
}

int queryIsNT() {
  // Relaxed order is enough, as the counter guards no other data.
  isNTCalls.fetch_add(1, std::memory_order_relaxed);
  return 1;
}

int queryIsNTCalls() { return isNTCalls.load(std::memory_order_relaxed); }

}  // namespace platform
