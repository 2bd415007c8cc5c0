// The system's receive, scattered receive and gathered send, inline: SystemEnv's methods run them,
// and so do the platform functions (socket.h) while no replacement Env is installed, so that a
// receive or send that blocks returns straight into its caller. Each fails by returning
// SOCKET_ERROR with errno set; a signal does not end the wait.
#pragma once

#include <errno.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

#include "platform/env.h"
#include "vrnk/wintypes.h"

namespace platform::syscalls {

// flags: those of the system's recv (MSG_DONTWAIT: a receive that never waits).
inline int recv(SOCKET s, void* buffer, int length, int flags = 0) {
  if (length < 0) {
    errno = EINVAL;
    return SOCKET_ERROR;
  }
  for (;;) {
    const ssize_t n = ::recv(s, buffer, size_t(length), flags);
    if (n >= 0) return int(n);
    if (errno != EINTR) return SOCKET_ERROR;
  }
}

inline int recvScatter(SOCKET s, void* first, int firstLength, void* second, int secondLength) {
  if (firstLength < 0 || secondLength < 0) {
    errno = EINVAL;
    return SOCKET_ERROR;
  }
  iovec pieces[2] = {{first, size_t(firstLength)}, {second, size_t(secondLength)}};
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = 2;
  for (;;) {
    const ssize_t n = ::recvmsg(s, &message, 0);
    if (n >= 0) return int(n);
    if (errno != EINTR) return SOCKET_ERROR;
  }
}

// 0, or SOCKET_ERROR; *sent receives the bytes sent either way.
inline int sendGather(SOCKET s, const SendPiece* pieces, int count, int* sent) {
  constexpr int kMaxPieces = 8;
  *sent = 0;
  if (count < 0 || count > kMaxPieces) {
    errno = EINVAL;
    return SOCKET_ERROR;
  }
  iovec vector[kMaxPieces];
  size_t left = 0;
  int used = 0;
  for (int i = 0; i < count; ++i) {
    if (pieces[i].length < 0) {
      errno = EINVAL;
      return SOCKET_ERROR;
    }
    if (pieces[i].length == 0) continue;
    vector[used].iov_base = const_cast<void*>(pieces[i].data);
    vector[used].iov_len = size_t(pieces[i].length);
    left += vector[used].iov_len;
    ++used;
  }
  iovec* next = vector;
  while (left > 0) {
    ssize_t n;
    if (used - (next - vector) == 1) {
      n = ::send(s, next->iov_base, next->iov_len, MSG_NOSIGNAL);  // a plain send costs less
    } else {
      msghdr message{};
      message.msg_iov = next;
      message.msg_iovlen = size_t(used - (next - vector));
      n = ::sendmsg(s, &message, MSG_NOSIGNAL);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return SOCKET_ERROR;
    }
    if (n == 0) {
      errno = EPIPE;
      return SOCKET_ERROR;
    }
    *sent += int(n);
    left -= size_t(n);
    // Step past what went out; a piece sent in part continues where it stopped.
    for (size_t done = size_t(n); done > 0;) {
      if (done >= next->iov_len) {
        done -= next->iov_len;
        ++next;
      } else {
        next->iov_base = static_cast<char*>(next->iov_base) + done;
        next->iov_len -= done;
        done = 0;
      }
    }
  }
  return 0;
}

}  // namespace platform::syscalls
