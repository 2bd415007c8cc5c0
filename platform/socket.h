// TCP sockets for the transport: IPv4 stream sockets over the BSD socket calls, with the socket
// handle, result values and error numbers the transport's code and its log texts use. Waits use
// poll (any descriptor number works), sends never raise SIGPIPE, and failures are reported by the
// error number of the calling thread's last failed call (socketLastError), in the numbering the
// log texts show.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"
#include "platform/systemcalls.h"
#include "vrnk/wintypes.h"


// Error numbers reported by socketLastError.
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

namespace platform {

// An IPv4 endpoint (network byte order); family is kAddressFamilyInet for every address this
// layer produces.
using SocketAddress = ::KZLInetAddress;

inline constexpr uint16_t kAddressFamilyInet = 2;
inline constexpr uint32_t kInaddrAny = 0;             // all interfaces
inline constexpr uint32_t kInaddrNone = 0xFFFFFFFFu;  // "no address"

// Start-up facts of the socket layer.
struct SocketStartupData {
  uint16_t version = 0;  // the version granted: 0x0101 (1.1)
  int maxSockets = 0;    // descriptors this process may hold open
};

// Prepares the socket layer for the process: SIGPIPE is ignored from here on (a peer that has gone
// away must never end the process) and the start-up facts are filled. Safe to call more than once.
// Returns 0.
int socketStartup(uint16_t requestedVersion, SocketStartupData* data);

// Error number of the calling thread's last failed socket call (0 when none failed yet).
int socketLastError();
// The error number for a system errno value.
int socketErrorFromErrno(int err);

// A new TCP socket (close-on-exec), or INVALID_SOCKET.
SOCKET socketOpenTcp();
// Binds to an endpoint; SO_REUSEADDR is set first, so a port in TIME_WAIT can be reused, while a
// port held by a live listener still fails with WSAEADDRINUSE. 0 or SOCKET_ERROR.
int socketBind(SOCKET s, const SocketAddress& address);
// The system's largest listen backlog (SOMAXCONN); the kernel caps it further at its own limit.
inline constexpr int kMaxListenBacklog = 4096;
int socketListen(SOCKET s, int backlog);
// Accepts one connection (close-on-exec); INVALID_SOCKET on failure. A signal does not end the
// wait. A connection that failed before it was accepted reports WSAECONNABORTED; a listener that
// another thread has shut down fails with WSAEINVAL.
SOCKET socketAccept(SOCKET listener);
// Connects to an endpoint. 0 or SOCKET_ERROR.
int socketConnect(SOCKET s, const SocketAddress& address);

// Waits until the socket has bytes to read, has reached its end or failed. timeoutMs < 0 waits
// without limit. Returns 1 when ready, 0 on time-out, SOCKET_ERROR on failure.
int socketWaitReadable(SOCKET s, int timeoutMs);
// One receive of at most `length` bytes: the count (0 when the peer has closed) or SOCKET_ERROR.
// A signal does not end the wait.
[[gnu::always_inline]] inline int socketRecv(SOCKET s, void* buffer, int length);
// A receive that never waits: as socketRecv while bytes are waiting or the connection has ended or
// failed; otherwise SOCKET_ERROR with WSAEWOULDBLOCK at once.
int socketRecvNowait(SOCKET s, void* buffer, int length);
// One send of at most `length` bytes, without SIGPIPE: the count sent (it may be short) or
// SOCKET_ERROR. A signal does not end the wait.
int socketSend(SOCKET s, const void* data, int length);
// Bounds every later send on the socket: a send that cannot go on for `timeoutMs` milliseconds
// (a peer that stopped reading) returns what it sent, or fails with WSAEWOULDBLOCK. 0 removes the
// bound. 0 or SOCKET_ERROR.
int socketSetSendTimeout(SOCKET s, int timeoutMs);
// Bytes waiting in the socket's receive queue, or SOCKET_ERROR.
int socketPendingBytes(SOCKET s);

// Ends both directions: a thread blocked in a receive, send or accept on this socket returns.
// The socket stays open until its owner closes it.
int socketShutdown(SOCKET s);
// Closes the socket; INVALID_SOCKET is ignored.
int socketClose(SOCKET s);

// The peer's and the local endpoint of a socket. 0 or SOCKET_ERROR.
int socketPeerName(SOCKET s, SocketAddress* address);
int socketLocalName(SOCKET s, SocketAddress* address);
// A connected pair of local stream sockets (for tests and in-process peers). 0 or SOCKET_ERROR.
int socketPair(SOCKET pair[2]);

// Parses a dotted IPv4 address ("a.b.c.d", each part 0-255) into network order; kInaddrNone when
// the text is not one.
uint32_t inetAddress(const char* text);
// The dotted text of an address in network order.
std::string inetText(uint32_t address);
uint16_t hostToNetwork16(uint16_t value);
uint16_t networkToHost16(uint16_t value);

// This host's name. 0 or SOCKET_ERROR.
int hostName(std::string* name);
// Looks a host name up: its official name and its first IPv4 address (network order).
// 0 or SOCKET_ERROR (socketLastError tells why).
int hostLookup(const char* name, std::string* officialName, uint32_t* address);

// Sends the pieces in order as one stream of bytes with as few system calls as the socket allows
// (one, when its buffer has room), without SIGPIPE, until every byte is out. *sent receives the
// bytes sent, also on failure. 0 or SOCKET_ERROR; a signal does not end the wait.
[[gnu::always_inline]] inline int socketSendGather(SOCKET s, const SendPiece* pieces, int count,
                                                   int* sent);

// Bounds every later blocking receive on the socket: one that waits timeoutMs without a byte fails
// with WSAEWOULDBLOCK. 0 takes the bound away. The wait costs no call of its own. 0 or
// SOCKET_ERROR.
int socketSetReceiveTimeout(SOCKET s, int timeoutMs);

// One receive into two pieces in turn (scattered): the count of at most firstLength +
// secondLength bytes (0 when the peer has closed) or SOCKET_ERROR. A signal does not end the wait.
[[gnu::always_inline]] inline int socketRecvScatter(SOCKET s, void* first, int firstLength,
                                                    void* second, int secondLength);

// Makes the failure the current Env just reported through errno this thread's socket error and
// returns `result`.
int recordFailure(int result);
// The calls below made in a replacement Env, their failures recorded.
int replacementRecv(Env* replacement, SOCKET s, void* buffer, int length);
int replacementSendGather(Env* replacement, SOCKET s, const SendPiece* pieces, int count,
                          int* sent);
int replacementRecvScatter(Env* replacement, SOCKET s, void* first, int firstLength, void* second,
                           int secondLength);

// The calls of a frame's round trip, inline, the system's own calls too while no replacement Env
// is installed: a receive or send that blocks then returns straight into its caller, and the
// calls between two system calls stay few.
[[gnu::always_inline]] inline int socketRecv(SOCKET s, void* buffer, int length) {
  if (Env* replacement = installedEnv()) return replacementRecv(replacement, s, buffer, length);
  const int n = syscalls::recv(s, buffer, length);
  return n < 0 ? recordFailure(n) : n;
}
[[gnu::always_inline]] inline int socketSendGather(SOCKET s, const SendPiece* pieces, int count,
                                                   int* sent) {
  if (Env* replacement = installedEnv())
    return replacementSendGather(replacement, s, pieces, count, sent);
  const int rc = syscalls::sendGather(s, pieces, count, sent);
  return rc < 0 ? recordFailure(rc) : rc;
}
[[gnu::always_inline]] inline int socketRecvScatter(SOCKET s, void* first, int firstLength,
                                                    void* second, int secondLength) {
  if (Env* replacement = installedEnv())
    return replacementRecvScatter(replacement, s, first, firstLength, second, secondLength);
  const int n = syscalls::recvScatter(s, first, firstLength, second, secondLength);
  return n < 0 ? recordFailure(n) : n;
}

}  // namespace platform
