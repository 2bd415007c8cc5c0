// The seam under the platform layer: the clock, sleeping, files and sockets of the libraries go
// through one replaceable object, the current Env. The platform functions (file.h, socket.h,
// clock.h) keep their names and contracts and forward to it, so the code above them never knows;
// tests install an Env of their own to run waits on a fake clock or to make calls fail.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "vrnk/wintypes.h"

namespace platform {

enum class FileAccess { read, write, readWrite };
enum class FileCreation {
  openExisting,  // fails when the file is missing
  openAlways,    // creates a missing file, keeps an existing one as it is
  createAlways,  // creates a missing file, empties an existing one
  createNew,     // creates a new file; fails when anything (a file, a link) has that name
};

// One piece of a gathered send (socketSendGather).
struct SendPiece {
  const void* data;
  int length;
};

// Every method has the contract of the platform function of the same name (file.h, socket.h,
// clock.h), with one difference for failures: a method fails by returning the failure value with
// errno set, and the platform function records the socket error number from errno. A replacement
// can therefore fail a call by setting errno, without reaching into the layer's own state.
//
// Thread-safety: the methods are called from every thread of the process at once.
class Env {
 public:
  virtual ~Env() = default;

  // ---- clock and sleeping
  // Milliseconds of a clock that never goes back (its origin means nothing).
  virtual int64_t monotonicMs() = 0;
  // Seconds since 1970-01-01 UTC.
  virtual int64_t wallClockSeconds() = 0;
  // Blocks the calling thread for `ms` milliseconds (nothing for ms <= 0).
  virtual void sleepMs(int64_t ms) = 0;

  // ---- files
  virtual int openFile(const char* path, FileAccess access, FileCreation creation,
                       bool inherit) = 0;
  virtual bool closeFile(int fd) = 0;
  virtual int64_t seekFile(int fd, int64_t offset, int origin) = 0;
  virtual bool truncateFile(int fd, int64_t length) = 0;
  virtual int64_t readFile(int fd, void* buffer, size_t n) = 0;
  virtual int64_t writeFile(int fd, const void* data, size_t n) = 0;
  virtual bool syncFile(int fd) = 0;
  virtual bool renameFile(const char* from, const char* to) = 0;
  virtual bool removeFile(const char* path) = 0;
  virtual int makeTempFile(const std::string& dir, const char* prefix, std::string& path) = 0;

  // ---- sockets (SocketAddress is KZLInetAddress)
  virtual SOCKET socketOpenTcp() = 0;
  virtual int socketBind(SOCKET s, const KZLInetAddress& address) = 0;
  virtual int socketListen(SOCKET s, int backlog) = 0;
  virtual SOCKET socketAccept(SOCKET listener) = 0;
  virtual int socketConnect(SOCKET s, const KZLInetAddress& address) = 0;
  virtual int socketWaitReadable(SOCKET s, int timeoutMs) = 0;
  virtual int socketRecv(SOCKET s, void* buffer, int length) = 0;
  virtual int socketSend(SOCKET s, const void* data, int length) = 0;
  virtual int socketPendingBytes(SOCKET s) = 0;
  virtual int socketShutdown(SOCKET s) = 0;
  virtual int socketClose(SOCKET s) = 0;
  virtual int socketPeerName(SOCKET s, KZLInetAddress* address) = 0;
  virtual int socketLocalName(SOCKET s, KZLInetAddress* address) = 0;
  virtual int socketPair(SOCKET pair[2]) = 0;
  virtual int socketSendGather(SOCKET s, const SendPiece* pieces, int count, int* sent) = 0;
  virtual int socketSetReceiveTimeout(SOCKET s, int timeoutMs) = 0;
  virtual int socketRecvScatter(SOCKET s, void* first, int firstLength, void* second,
                                int secondLength) = 0;
  virtual int socketSetSendTimeout(SOCKET s, int timeoutMs) = 0;
  virtual int socketRecvNowait(SOCKET s, void* buffer, int length) = 0;
};

// An Env that forwards every call to another one; replacements derive from it and override only
// what they change.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  int64_t monotonicMs() override { return target_->monotonicMs(); }
  int64_t wallClockSeconds() override { return target_->wallClockSeconds(); }
  void sleepMs(int64_t ms) override { target_->sleepMs(ms); }

  int openFile(const char* path, FileAccess access, FileCreation creation, bool inherit) override {
    return target_->openFile(path, access, creation, inherit);
  }
  bool closeFile(int fd) override { return target_->closeFile(fd); }
  int64_t seekFile(int fd, int64_t offset, int origin) override {
    return target_->seekFile(fd, offset, origin);
  }
  bool truncateFile(int fd, int64_t length) override { return target_->truncateFile(fd, length); }
  int64_t readFile(int fd, void* buffer, size_t n) override {
    return target_->readFile(fd, buffer, n);
  }
  int64_t writeFile(int fd, const void* data, size_t n) override {
    return target_->writeFile(fd, data, n);
  }
  bool syncFile(int fd) override { return target_->syncFile(fd); }
  bool renameFile(const char* from, const char* to) override {
    return target_->renameFile(from, to);
  }
  bool removeFile(const char* path) override { return target_->removeFile(path); }
  int makeTempFile(const std::string& dir, const char* prefix, std::string& path) override {
    return target_->makeTempFile(dir, prefix, path);
  }

  SOCKET socketOpenTcp() override { return target_->socketOpenTcp(); }
  int socketBind(SOCKET s, const KZLInetAddress& address) override {
    return target_->socketBind(s, address);
  }
  int socketListen(SOCKET s, int backlog) override { return target_->socketListen(s, backlog); }
  SOCKET socketAccept(SOCKET listener) override { return target_->socketAccept(listener); }
  int socketConnect(SOCKET s, const KZLInetAddress& address) override {
    return target_->socketConnect(s, address);
  }
  int socketWaitReadable(SOCKET s, int timeoutMs) override {
    return target_->socketWaitReadable(s, timeoutMs);
  }
  int socketRecv(SOCKET s, void* buffer, int length) override {
    return target_->socketRecv(s, buffer, length);
  }
  int socketSend(SOCKET s, const void* data, int length) override {
    return target_->socketSend(s, data, length);
  }
  int socketPendingBytes(SOCKET s) override { return target_->socketPendingBytes(s); }
  int socketShutdown(SOCKET s) override { return target_->socketShutdown(s); }
  int socketClose(SOCKET s) override { return target_->socketClose(s); }
  int socketPeerName(SOCKET s, KZLInetAddress* address) override {
    return target_->socketPeerName(s, address);
  }
  int socketLocalName(SOCKET s, KZLInetAddress* address) override {
    return target_->socketLocalName(s, address);
  }
  int socketPair(SOCKET pair[2]) override { return target_->socketPair(pair); }
  int socketSendGather(SOCKET s, const SendPiece* pieces, int count, int* sent) override {
    return target_->socketSendGather(s, pieces, count, sent);
  }
  int socketSetReceiveTimeout(SOCKET s, int timeoutMs) override {
    return target_->socketSetReceiveTimeout(s, timeoutMs);
  }
  int socketRecvScatter(SOCKET s, void* first, int firstLength, void* second,
                        int secondLength) override {
    return target_->socketRecvScatter(s, first, firstLength, second, secondLength);
  }
  int socketSetSendTimeout(SOCKET s, int timeoutMs) override {
    return target_->socketSetSendTimeout(s, timeoutMs);
  }
  int socketRecvNowait(SOCKET s, void* buffer, int length) override {
    return target_->socketRecvNowait(s, buffer, length);
  }

 private:
  Env* target_;
};

namespace detail {
// The replacement Env installed, or null.
extern std::atomic<Env*> installed;
}  // namespace detail

// The Env over the system's own calls; it lives as long as the process.
Env* systemEnv();
// The replacement Env installed, or null while the system's serves.
inline Env* installedEnv() { return detail::installed.load(std::memory_order_acquire); }
// The Env the platform functions use now: the system's unless a replacement is installed.
inline Env& env() {
  Env* replacement = installedEnv();
  return replacement ? *replacement : *systemEnv();
}
// Makes `replacement` the current Env (null: the system's again) and returns the one it replaces.
// The caller keeps ownership and must keep it alive until it is replaced again, and until every
// call that may still be running in it (another thread's wait) has returned.
Env* installEnv(Env* replacement);

}  // namespace platform
