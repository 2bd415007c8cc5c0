// The Env over the system's calls. Its methods live beside the platform functions they serve
// (clock.cpp, file.cpp, socket.cpp); a platform function added to the seam gets its system
// implementation here and in its own source file.
#pragma once

#include "platform/env.h"

namespace platform {

// Turns calls made through an Env into clock, file and socket operations of the system. The class
// declares no data members: what lasts between calls lies in the descriptors and sockets that
// callers hold and pass back in, so an openFile needs its closeFile and a socketAccept its
// socketClose. The receive and gathered send go through platform::syscalls, which tries again
// after a signal.
class SystemEnv final : public Env {
 public:
  int64_t monotonicMs() override;
  int64_t wallClockSeconds() override;
  void sleepMs(int64_t ms) override;

  int openFile(const char* path, FileAccess access, FileCreation creation, bool inherit) override;
  bool closeFile(int fd) override;
  int64_t seekFile(int fd, int64_t offset, int origin) override;
  bool truncateFile(int fd, int64_t length) override;
  int64_t readFile(int fd, void* buffer, size_t n) override;
  int64_t writeFile(int fd, const void* data, size_t n) override;
  bool syncFile(int fd) override;
  bool renameFile(const char* from, const char* to) override;
  bool removeFile(const char* path) override;
  int makeTempFile(const std::string& dir, const char* prefix, std::string& path) override;

  SOCKET socketOpenTcp() override;
  int socketBind(SOCKET s, const KZLInetAddress& address) override;
  int socketListen(SOCKET s, int backlog) override;
  SOCKET socketAccept(SOCKET listener) override;
  int socketConnect(SOCKET s, const KZLInetAddress& address) override;
  int socketWaitReadable(SOCKET s, int timeoutMs) override;
  int socketRecv(SOCKET s, void* buffer, int length) override;
  int socketSend(SOCKET s, const void* data, int length) override;
  int socketPendingBytes(SOCKET s) override;
  int socketShutdown(SOCKET s) override;
  int socketClose(SOCKET s) override;
  int socketPeerName(SOCKET s, KZLInetAddress* address) override;
  int socketLocalName(SOCKET s, KZLInetAddress* address) override;
  int socketPair(SOCKET pair[2]) override;
  // *sent counts even when the call fails, since earlier pieces may have left already. More than 8
  // pieces, or a negative length, fails with EINVAL before a byte goes out.
  int socketSendGather(SOCKET s, const SendPiece* pieces, int count, int* sent) override;
  int socketSetReceiveTimeout(SOCKET s, int timeoutMs) override;
  // The first buffer fills before the second: with firstLength 4, a result of 10 means 4 bytes
  // there and 6 in the second.
  int socketRecvScatter(SOCKET s, void* first, int firstLength, void* second,
                        int secondLength) override;
  int socketSetSendTimeout(SOCKET s, int timeoutMs) override;
  int socketRecvNowait(SOCKET s, void* buffer, int length) override;
};

}  // namespace platform
