// TCP sockets over the BSD socket calls: poll for every wait, MSG_NOSIGNAL on every send, EINTR
// retried, errno mapped to the error numbers the transport reports. The system's calls are the
// SystemEnv's methods; each platform function forwards to the current Env (env.h). A new call goes
// the same way: a method in Env, EnvWrapper and SystemEnv, and a forwarder below. The receive,
// scattered receive and gathered send of a frame are forwarded inline (socket.h): while no
// replacement Env is installed they make the system's calls themselves (systemcalls.h), as
// SystemEnv's methods do.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "platform/systemcalls.h"
#include "platform/systemenv.h"

namespace platform {

static_assert(kMaxListenBacklog == SOMAXCONN, "the declared backlog limit is the system's");

namespace {

thread_local int lastError = 0;

// Records the failure of the call that just returned and hands its result back.
int fail(int result = SOCKET_ERROR) {
  lastError = socketErrorFromErrno(errno);
  return result;
}

sockaddr_in toSystem(const SocketAddress& a) {
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = a.family == kAddressFamilyInet ? AF_INET : sa_family_t(a.family);
  sa.sin_port = a.port;
  sa.sin_addr.s_addr = a.address;
  return sa;
}

void fromSystem(const sockaddr_storage& ss, SocketAddress* out) {
  *out = SocketAddress{};
  if (ss.ss_family == AF_INET) {
    const auto* sa = reinterpret_cast<const sockaddr_in*>(&ss);
    out->family = kAddressFamilyInet;
    out->port = sa->sin_port;
    out->address = sa->sin_addr.s_addr;
  } else {
    out->family = uint16_t(ss.ss_family);
  }
}

// A failure that the current Env reported through errno becomes this thread's socket error.
int recorded(int result) {
  if (result < 0) lastError = socketErrorFromErrno(errno);
  return result;
}

int addressInfoError(int rc) {
  switch (rc) {
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
    case EAI_SYSTEM: return socketErrorFromErrno(errno);
    default: return WSANO_RECOVERY;
  }
}

}  // namespace

int socketErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case EPIPE:
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH:
    case EHOSTDOWN: return WSAEHOSTUNREACH;
    default: return 10000 + err;  // outside every named number, but still telling
  }
}

int socketLastError() { return lastError; }

int socketStartup(uint16_t requestedVersion, SocketStartupData* data) {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
  if (data) {
    data->version = 0x0101;  // the one version this layer speaks, whatever was asked for
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
      data->maxSockets = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(INT_MAX)
                             ? INT_MAX
                             : int(limit.rlim_cur);
    } else {
      data->maxSockets = 1024;
    }
  }
  return 0;
}

SOCKET SystemEnv::socketOpenTcp() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return s < 0 ? fail(INVALID_SOCKET) : s;
}

int SystemEnv::socketBind(SOCKET s, const SocketAddress& address) {
  const int on = 1;
  if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return fail();
  const sockaddr_in sa = toSystem(address);
  return ::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : fail();
}

int SystemEnv::socketListen(SOCKET s, int backlog) {
  return ::listen(s, backlog) == 0 ? 0 : fail();
}

SOCKET SystemEnv::socketAccept(SOCKET listener) {
  for (;;) {
    const int s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s >= 0) {
      // Replies go out frame by frame: without this, a small frame waits for the client's
      // delayed acknowledgement of the one before it.
      const int on = 1;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return s;
    }
    switch (errno) {
      case EINTR:
        continue;
      // Errors of the pending connection itself, not of the listener: it was aborted.
      case EPROTO:
      case ENETDOWN:
      case ENOPROTOOPT:
      case EHOSTDOWN:
      case ENONET:
      case EHOSTUNREACH:
      case EOPNOTSUPP:
      case ENETUNREACH:
        errno = ECONNABORTED;
        return fail(INVALID_SOCKET);
      default:
        return fail(INVALID_SOCKET);
    }
  }
}

// Requests go out frame by frame, as replies do from accepted sockets: without this, a frame
// shorter than a segment waits for the peer's delayed acknowledgement of the one before it.
static void sendWithoutDelay(int s) {
  const int on = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int SystemEnv::socketConnect(SOCKET s, const SocketAddress& address) {
  const sockaddr_in sa = toSystem(address);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
    sendWithoutDelay(s);
    return 0;
  }
  if (errno != EINTR) return fail();
  // An interrupted connect goes on in the background: wait for it to finish and take its result.
  pollfd p{s, POLLOUT, 0};
  int rc;
  while ((rc = ::poll(&p, 1, -1)) < 0 && errno == EINTR) {
  }
  if (rc < 0) return fail();
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail();
  if (err == 0) {
    sendWithoutDelay(s);
    return 0;
  }
  errno = err;
  return fail();
}

int SystemEnv::socketWaitReadable(SOCKET s, int timeoutMs) {
  pollfd p{s, POLLIN, 0};
  for (;;) {
    // A signal restarts the wait with the full time: an idle limit may run a little long, never short.
    const int rc = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (rc > 0) {
      if (p.revents & POLLNVAL) {
        errno = EBADF;
        return fail();
      }
      return 1;  // readable, at its end or failed: the receive tells which
    }
    if (rc == 0) return 0;
    if (errno != EINTR) return fail();
  }
}

int SystemEnv::socketRecv(SOCKET s, void* buffer, int length) {
  const int n = syscalls::recv(s, buffer, length);
  return n < 0 ? fail() : n;
}

int SystemEnv::socketRecvNowait(SOCKET s, void* buffer, int length) {
  const int n = syscalls::recv(s, buffer, length, MSG_DONTWAIT);
  return n < 0 ? fail() : n;
}

int SystemEnv::socketSend(SOCKET s, const void* data, int length) {
  if (length < 0) {
    errno = EINVAL;
    return fail();
  }
  for (;;) {
    const ssize_t n = ::send(s, data, size_t(length), MSG_NOSIGNAL);
    if (n >= 0) return int(n);
    if (errno != EINTR) return fail();
  }
}

int SystemEnv::socketSetSendTimeout(SOCKET s, int timeoutMs) {
  timeval limit;
  limit.tv_sec = timeoutMs > 0 ? timeoutMs / 1000 : 0;
  limit.tv_usec = timeoutMs > 0 ? (timeoutMs % 1000) * 1000 : 0;
  return ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 ? 0 : fail();
}

int SystemEnv::socketPendingBytes(SOCKET s) {
  int n = 0;
  return ::ioctl(s, FIONREAD, &n) == 0 ? n : fail();
}

int SystemEnv::socketShutdown(SOCKET s) { return ::shutdown(s, SHUT_RDWR) == 0 ? 0 : fail(); }

int SystemEnv::socketClose(SOCKET s) {
  if (s == INVALID_SOCKET) return 0;
  // The descriptor is released even when close reports an error; it is never closed twice.
  return ::close(s) == 0 ? 0 : fail();
}

int SystemEnv::socketPeerName(SOCKET s, SocketAddress* address) {
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return fail();
  fromSystem(ss, address);
  return 0;
}

int SystemEnv::socketLocalName(SOCKET s, SocketAddress* address) {
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return fail();
  fromSystem(ss, address);
  return 0;
}

int SystemEnv::socketPair(SOCKET pair[2]) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return fail();
  pair[0] = fds[0];
  pair[1] = fds[1];
  return 0;
}

// ---- the platform functions: the current Env's calls, their failures recorded for this thread

int recordFailure(int result) { return recorded(result); }
int replacementRecv(Env* replacement, SOCKET s, void* buffer, int length) {
  return recorded(replacement->socketRecv(s, buffer, length));
}
int replacementSendGather(Env* replacement, SOCKET s, const SendPiece* pieces, int count,
                          int* sent) {
  return recorded(replacement->socketSendGather(s, pieces, count, sent));
}
int replacementRecvScatter(Env* replacement, SOCKET s, void* first, int firstLength, void* second,
                           int secondLength) {
  return recorded(replacement->socketRecvScatter(s, first, firstLength, second, secondLength));
}

SOCKET socketOpenTcp() { return recorded(env().socketOpenTcp()); }
int socketBind(SOCKET s, const SocketAddress& address) {
  return recorded(env().socketBind(s, address));
}
int socketListen(SOCKET s, int backlog) { return recorded(env().socketListen(s, backlog)); }
SOCKET socketAccept(SOCKET listener) { return recorded(env().socketAccept(listener)); }
int socketConnect(SOCKET s, const SocketAddress& address) {
  return recorded(env().socketConnect(s, address));
}
int socketWaitReadable(SOCKET s, int timeoutMs) {
  return recorded(env().socketWaitReadable(s, timeoutMs));
}
int socketRecvNowait(SOCKET s, void* buffer, int length) {
  return recorded(env().socketRecvNowait(s, buffer, length));
}
int socketSend(SOCKET s, const void* data, int length) {
  return recorded(env().socketSend(s, data, length));
}
int socketPendingBytes(SOCKET s) { return recorded(env().socketPendingBytes(s)); }
int socketSetSendTimeout(SOCKET s, int timeoutMs) {
  return recorded(env().socketSetSendTimeout(s, timeoutMs));
}
int socketShutdown(SOCKET s) { return recorded(env().socketShutdown(s)); }
int socketClose(SOCKET s) { return recorded(env().socketClose(s)); }
int socketPeerName(SOCKET s, SocketAddress* address) {
  return recorded(env().socketPeerName(s, address));
}
int socketLocalName(SOCKET s, SocketAddress* address) {
  return recorded(env().socketLocalName(s, address));
}
int socketPair(SOCKET pair[2]) { return recorded(env().socketPair(pair)); }
int socketSetReceiveTimeout(SOCKET s, int timeoutMs) {
  return recorded(env().socketSetReceiveTimeout(s, timeoutMs));
}

uint32_t inetAddress(const char* text) {
  in_addr a;
  if (!text || ::inet_pton(AF_INET, text, &a) != 1) return kInaddrNone;
  return a.s_addr;
}

std::string inetText(uint32_t address) {
  in_addr a;
  a.s_addr = address;
  char text[INET_ADDRSTRLEN];
  return ::inet_ntop(AF_INET, &a, text, sizeof text) ? std::string(text) : std::string();
}

uint16_t hostToNetwork16(uint16_t value) { return htons(value); }
uint16_t networkToHost16(uint16_t value) { return ntohs(value); }

int hostName(std::string* name) {
  char text[256];
  if (::gethostname(text, sizeof text) != 0) return fail();
  text[sizeof text - 1] = 0;
  *name = text;
  return 0;
}

int hostLookup(const char* name, std::string* officialName, uint32_t* address) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(name, nullptr, &hints, &found);
  if (rc != 0) {
    lastError = addressInfoError(rc);
    return SOCKET_ERROR;
  }
  *officialName = found->ai_canonname ? found->ai_canonname : name;
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return 0;
}

int SystemEnv::socketSendGather(SOCKET s, const SendPiece* pieces, int count, int* sent) {
  return syscalls::sendGather(s, pieces, count, sent) == 0 ? 0 : fail();
}

int SystemEnv::socketSetReceiveTimeout(SOCKET s, int timeoutMs) {
  if (timeoutMs < 0) {
    errno = EINVAL;
    return fail();
  }
  timeval limit;
  limit.tv_sec = timeoutMs / 1000;
  limit.tv_usec = (timeoutMs % 1000) * 1000;
  return ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 ? 0 : fail();
}

int SystemEnv::socketRecvScatter(SOCKET s, void* first, int firstLength, void* second,
                                 int secondLength) {
  const int n = syscalls::recvScatter(s, first, firstLength, second, secondLength);
  return n < 0 ? fail() : n;
}

}  // namespace platform
