// Replacement Envs for tests: calls that fail on demand (files and sockets), a fake clock with a
// scripted peer for waits, and their installation into the library under test or into the test
// program's own platform layer.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/testhooks.h"
#include "platform/env.h"

namespace testenv {

// The calls of the seam that FaultEnv can make fail.
enum class Op {
  openFile, closeFile, readFile, writeFile, syncFile, renameFile, removeFile, makeTempFile,
  socketOpenTcp, socketBind, socketListen, socketAccept, socketConnect, socketWaitReadable,
  socketRecv, socketSend, socketRecvNowait,
};

// Forwards to the system, except for the calls it was told to fail: those return their failure
// value with errno set, as the system's would. Every call is counted. Thread-safe.
class FaultEnv : public platform::EnvWrapper {
 public:
  explicit FaultEnv(platform::Env* target = platform::systemEnv()) : EnvWrapper(target) {}

  // Lets `after` further calls of `op` through, then fails the next `times` of them (-1: every
  // one) with `err`.
  void fail(Op op, int err, int after = 0, int times = -1) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_[op] = Rule{after, times, err};
  }
  // From now on the device holds `bytes` more bytes: the write that reaches the limit writes what
  // fits and reports the shorter count, later writes fail with ENOSPC.
  void fillDeviceAfter(int64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    room_ = bytes;
  }
  int calls(Op op) {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_[op];
  }

  int openFile(const char* path, platform::FileAccess access, platform::FileCreation creation,
               bool inherit) override {
    return failing(Op::openFile) ? -1 : EnvWrapper::openFile(path, access, creation, inherit);
  }
  bool closeFile(int fd) override {
    // A failed close still releases the descriptor, as on Linux.
    if (failing(Op::closeFile)) {
      const int err = errno;
      EnvWrapper::closeFile(fd);
      errno = err;
      return false;
    }
    return EnvWrapper::closeFile(fd);
  }
  int64_t readFile(int fd, void* buffer, size_t n) override {
    return failing(Op::readFile) ? -1 : EnvWrapper::readFile(fd, buffer, n);
  }
  int64_t writeFile(int fd, const void* data, size_t n) override {
    if (failing(Op::writeFile)) return -1;
    size_t allowed = n;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (room_ >= 0) {
        allowed = size_t(std::min<int64_t>(room_, int64_t(n)));
        room_ -= int64_t(allowed);
      }
    }
    if (n > 0 && allowed == 0) {
      errno = ENOSPC;
      return -1;
    }
    return EnvWrapper::writeFile(fd, data, allowed);
  }
  bool syncFile(int fd) override { return !failing(Op::syncFile) && EnvWrapper::syncFile(fd); }
  bool renameFile(const char* from, const char* to) override {
    return !failing(Op::renameFile) && EnvWrapper::renameFile(from, to);
  }
  bool removeFile(const char* path) override {
    return !failing(Op::removeFile) && EnvWrapper::removeFile(path);
  }
  int makeTempFile(const std::string& dir, const char* prefix, std::string& path) override {
    return failing(Op::makeTempFile) ? -1 : EnvWrapper::makeTempFile(dir, prefix, path);
  }

  SOCKET socketOpenTcp() override {
    return failing(Op::socketOpenTcp) ? INVALID_SOCKET : EnvWrapper::socketOpenTcp();
  }
  int socketBind(SOCKET s, const KZLInetAddress& a) override {
    return failing(Op::socketBind) ? SOCKET_ERROR : EnvWrapper::socketBind(s, a);
  }
  int socketListen(SOCKET s, int backlog) override {
    return failing(Op::socketListen) ? SOCKET_ERROR : EnvWrapper::socketListen(s, backlog);
  }
  SOCKET socketAccept(SOCKET listener) override {
    return failing(Op::socketAccept) ? INVALID_SOCKET : EnvWrapper::socketAccept(listener);
  }
  int socketConnect(SOCKET s, const KZLInetAddress& a) override {
    return failing(Op::socketConnect) ? SOCKET_ERROR : EnvWrapper::socketConnect(s, a);
  }
  int socketWaitReadable(SOCKET s, int timeoutMs) override {
    return failing(Op::socketWaitReadable) ? SOCKET_ERROR
                                           : EnvWrapper::socketWaitReadable(s, timeoutMs);
  }
  int socketRecv(SOCKET s, void* buffer, int length) override {
    return failing(Op::socketRecv) ? SOCKET_ERROR : EnvWrapper::socketRecv(s, buffer, length);
  }
  int socketSend(SOCKET s, const void* data, int length) override {
    return failing(Op::socketSend) ? SOCKET_ERROR : EnvWrapper::socketSend(s, data, length);
  }
  int socketRecvNowait(SOCKET s, void* buffer, int length) override {
    return failing(Op::socketRecvNowait) ? SOCKET_ERROR
                                         : EnvWrapper::socketRecvNowait(s, buffer, length);
  }
  // Gathered sends and scattered receives fail where plain ones do.
  int socketSendGather(SOCKET s, const platform::SendPiece* pieces, int count, int* sent) override {
    if (failing(Op::socketSend)) {
      *sent = 0;
      return SOCKET_ERROR;
    }
    return EnvWrapper::socketSendGather(s, pieces, count, sent);
  }
  int socketRecvScatter(SOCKET s, void* first, int firstLength, void* second,
                        int secondLength) override {
    return failing(Op::socketRecv)
               ? SOCKET_ERROR
               : EnvWrapper::socketRecvScatter(s, first, firstLength, second, secondLength);
  }

 protected:
  // Counts a call of `op`; true (errno set) when it is to fail.
  bool failing(Op op) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_[op];
    auto r = rules_.find(op);
    if (r == rules_.end()) return false;
    Rule& rule = r->second;
    if (rule.after > 0) {
      --rule.after;
      return false;
    }
    if (rule.times == 0) return false;
    if (rule.times > 0) --rule.times;
    errno = rule.err;
    return true;
  }

 private:
  struct Rule {
    int after;
    int times;
    int err;
  };
  std::mutex mutex_;
  std::map<Op, Rule> rules_;
  std::map<Op, int> calls_;
  int64_t room_ = -1;
};

// A clock that moves only when the code under test waits, so that no test waits for real:
// - sleepMs advances it at once (and runs onSleep, where a test changes the world the sleeper
//   waits for);
// - a wait for bytes (socketWaitReadable, or a receive that would block) that finds none runs
//   onIdle, the scripted peer: it may send bytes and advance the clock by the time it takes.
//   Bytes that came within the time-out are ready; otherwise the wait times out with the clock
//   moved by the whole time-out.
// - a receive that would block with nobody left to send fails the test at once (and the call
//   fails with ECONNRESET), instead of hanging: a reader that waits without a limit at a frame
//   boundary shows up as a failure, not as a test that never ends.
// Sockets the test reads itself should go through the test program's own platform layer (install
// this Env with Scope::library).
class FakeClockEnv : public FaultEnv {
 public:
  // The scripted peer: called with the socket waited on and the time-out (-1: none).
  std::function<void(SOCKET s, int timeoutMs)> onIdle;
  std::function<void(int64_t ms)> onSleep;

  int64_t now() {
    std::lock_guard<std::mutex> lock(clockMutex_);
    return now_;
  }
  void advance(int64_t ms) {
    std::lock_guard<std::mutex> lock(clockMutex_);
    now_ += ms;
  }
  // The sleeps asked for, in order.
  std::vector<int64_t> sleeps() {
    std::lock_guard<std::mutex> lock(clockMutex_);
    return sleeps_;
  }

  int64_t monotonicMs() override { return now(); }
  int64_t wallClockSeconds() override { return kWallStart + now() / 1000; }
  void sleepMs(int64_t ms) override {
    {
      std::lock_guard<std::mutex> lock(clockMutex_);
      sleeps_.push_back(ms);
      if (ms > 0) now_ += ms;
    }
    if (onSleep) onSleep(ms);
    std::this_thread::yield();  // a sleeper polling in a loop lets the others run
  }

  int socketWaitReadable(SOCKET s, int timeoutMs) override {
    const int64_t start = now();
    if (!readable(s) && onIdle) onIdle(s, timeoutMs);
    const int64_t waited = now() - start;
    if (timeoutMs >= 0 && waited >= timeoutMs) return 0;
    if (readable(s)) return FaultEnv::socketWaitReadable(s, 0);
    if (timeoutMs < 0) return stalled();
    advance(timeoutMs - waited);
    return 0;
  }
  int socketRecv(SOCKET s, void* buffer, int length) override {
    return awaitBytes(s) ? FaultEnv::socketRecv(s, buffer, length) : SOCKET_ERROR;
  }
  // A receive time-out is kept here, not on the socket: a receive bounded by it waits on this
  // clock as socketWaitReadable does, and fails with EAGAIN when nothing came in time.
  int socketSetReceiveTimeout(SOCKET s, int timeoutMs) override {
    std::lock_guard<std::mutex> lock(clockMutex_);
    if (timeoutMs > 0)
      receiveTimeouts_[s] = timeoutMs;
    else
      receiveTimeouts_.erase(s);
    return 0;
  }
  int socketRecvScatter(SOCKET s, void* first, int firstLength, void* second,
                        int secondLength) override {
    return awaitBytes(s)
               ? FaultEnv::socketRecvScatter(s, first, firstLength, second, secondLength)
               : SOCKET_ERROR;
  }

 private:
  static constexpr int64_t kWallStart = 1700000000;  // 2023-11-14, any fixed day will do

  bool readable(SOCKET s) { return target()->socketWaitReadable(s, 0) != 0; }

  // Before a receive: true when bytes are there to take. Otherwise the receive's time-out (if one
  // is set) passes on this clock and the receive fails with EAGAIN; without a time-out a peer
  // thread of the test gets two seconds of real time to send before the test fails.
  bool awaitBytes(SOCKET s) {
    int timeoutMs = -1;
    {
      std::lock_guard<std::mutex> lock(clockMutex_);
      if (auto found = receiveTimeouts_.find(s); found != receiveTimeouts_.end())
        timeoutMs = found->second;
    }
    const int64_t start = now();
    if (!readable(s) && onIdle) onIdle(s, timeoutMs);
    const int64_t waited = now() - start;
    if (timeoutMs >= 0) {
      if (readable(s) && waited < timeoutMs) return true;
      if (waited < timeoutMs) advance(timeoutMs - waited);
      errno = EAGAIN;
      return false;
    }
    if (readable(s) || target()->socketWaitReadable(s, 2000) > 0) return true;
    stalled();
    return false;
  }
  int stalled() {
    ADD_FAILURE() << "the code under test waits without a limit for bytes nobody sends";
    errno = ECONNRESET;
    return SOCKET_ERROR;
  }

  std::mutex clockMutex_;
  int64_t now_ = 0;
  std::map<SOCKET, int> receiveTimeouts_;
  std::vector<int64_t> sleeps_;
};

// Where a ScopedEnv installs its Env: into libvrnkutl.so (what the library's classes call), into
// the platform layer this test program links for its own use (what the platform tests and the
// test's peers call), or both.
enum class Scope { library, program, both };

// Installs an Env for the life of the object and puts back what was there before.
class ScopedEnv {
 public:
  ScopedEnv(platform::Env* replacement, Scope scope = Scope::library) : scope_(scope) {
    if (scope_ != Scope::program) library_ = vrnk::testing::installEnv(replacement);
    if (scope_ != Scope::library) program_ = platform::installEnv(replacement);
  }
  ~ScopedEnv() {
    if (scope_ != Scope::program) vrnk::testing::installEnv(library_);
    if (scope_ != Scope::library) platform::installEnv(program_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Scope scope_;
  platform::Env* library_ = nullptr;
  platform::Env* program_ = nullptr;
};

}  // namespace testenv
