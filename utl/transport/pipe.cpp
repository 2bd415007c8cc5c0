// Framed message pipes: the frame reader and writer over one TCP socket, the listening and
// accepting server pipe and the connecting client pipe.
#include "vrnk/kzlpipe.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "vrnk/exceptions.h"
#include "vrnk/global.h"
#include "vrnk/props.h"
#include "vrnk/tracemask.h"
#include "vrnk/webprotocol.h"
#include "wirelimits.h"
#include "platform/clock.h"
#include "platform/futex.h"
#include "platform/socket.h"

std::atomic<bool> CKZLPipe::_bWinsockCalled{false};
std::atomic<int> CKZLPipe::s_maxSockets{0};

namespace {

inline unsigned be16(const unsigned char* p) { return (unsigned(p[0]) << 8) | p[1]; }

// The payload of the calling thread's Headroom mark, or null. In the library's static block of
// thread storage: reached without a call, as every Write asks for it.
[[gnu::tls_model("initial-exec")]] thread_local const char* t_headroom = nullptr;

// The calling thread's mark as a lock's holder: the address of its own byte.
[[gnu::tls_model("initial-exec")]] thread_local char t_self = 0;

// Holds a pipe's read or write lock for its lifetime. Free, the lock is taken by one exchange;
// taken, its holder enters it again, and other threads sleep on its state until it is free.
class VRNK_SCOPED_CAPABILITY PipeGuard {
 public:
  explicit PipeGuard(CKZLPipe::Lock* lock) VRNK_ACQUIRE(lock) : m_lock(lock) {
    int expected = 0;
    if (!lock->state.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
      if (lock->holder.load(std::memory_order_relaxed) == &t_self) {
        ++lock->depth;
        return;
      }
      wait(lock);
    }
    lock->holder.store(&t_self, std::memory_order_relaxed);
  }
  ~PipeGuard() VRNK_RELEASE() {
    CKZLPipe::Lock* lock = m_lock;
    if (lock->depth > 0) {
      --lock->depth;
      return;
    }
    lock->holder.store(nullptr, std::memory_order_relaxed);
    if (lock->state.exchange(0, std::memory_order_release) == 2) platform::wakeOne(&lock->state);
  }
  PipeGuard(const PipeGuard&) = delete;
  PipeGuard& operator=(const PipeGuard&) = delete;

 private:
  // Marks the lock waited for and sleeps until it is free, then holds it (marked waited for, so
  // that its release wakes the next sleeper).
  [[gnu::noinline]] static void wait(CKZLPipe::Lock* lock) {
    while (lock->state.exchange(2, std::memory_order_acquire) != 0)
      platform::waitWhile(&lock->state, 2);
  }

  CKZLPipe::Lock* m_lock;
};

// Where a receive into the pipe's buffer `in` starts, 0 to CKZLPipe::kCopyAlign: so that the copy
// of the payload to `to` runs at full speed. A forward copy whose target lies a little above its
// source modulo 4 KB is several times slower (the processor takes its loads for the stores just
// made to the same place); starting the receive a little later moves the source past the target.
int receiveOffset(const unsigned char* in, const unsigned char* to) {
  if (!to) return 0;
  const uintptr_t gap = (uintptr_t(to) - uintptr_t(in + CKZLPipe::kHeaderSize)) & 4095;
  return gap < uintptr_t(CKZLPipe::kCopyAlign) ? int(gap) + 1 : 0;
}

// Receive errors after which the connection is beyond use.
bool connectionEnded(int error) {
  return error == WSAEINTR || error == WSAECONNABORTED || error == WSAECONNRESET ||
         error == WSAESHUTDOWN;
}

}  // namespace

void vrnk::transport::throwTooLong(long long length) {
  CXProtocol error(EH_CODE_2511);
  CKZLString detail;
  detail.Format(" Message Length: %lld", length);
  error.appendMessage(detail);
  throw error;
}

// ---------------------------------------------------------------------------------------------
// CKZLPipe

CKZLPipe::CKZLPipe()
    : m_idleSeconds(0),
      m_ok(0),
      m_bytesWritten(0),
      m_bytesRead(0),
      m_listenSocket(INVALID_SOCKET),
      m_connectionSocket(INVALID_SOCKET),
      m_boundSocket(INVALID_SOCKET),
      m_hostName("localhost"),
      m_hostAddress("127.0.0.1"),
      m_port(0),
      m_perfSlot(nullptr),
      m_lastSocketError(0),
      m_readIdleLimit(0),
      m_lastFrameLarge(false),
      m_boundSeconds(0),
      m_inStart(0),
      m_inEnd(0) {
  WinSockInit();
}

CKZLPipe::~CKZLPipe() {
  const SOCKET listener = m_listenSocket.exchange(INVALID_SOCKET);
  const SOCKET connection = m_connectionSocket.exchange(INVALID_SOCKET);
  if (WebProtocol::isTracingBytesRead())
    CGlobal::messageLog(MSG_INFO, "Pipe: Closing socket %d\n", listener);
  platform::socketClose(listener);
  platform::socketClose(connection);
}

int CKZLPipe::WinSockInit() {
  static std::mutex startup;
  std::lock_guard<std::mutex> guard(startup);
  if (_bWinsockCalled.load()) return s_maxSockets.load();
  // Marked first: a failed start-up is not tried again.
  _bWinsockCalled.store(true);
  platform::SocketStartupData data;
  if (platform::socketStartup(0x0101, &data) != 0 || data.version != 0x0101)
    throw CXCommunication(EH_CODE_2001);
  s_maxSockets.store(data.maxSockets);
  return data.maxSockets;
}

void CKZLPipe::WinSockCleanup() {}

void CKZLPipe::logCommunicationError(int severity, const CKZLString& code, const char* detailFormat,
                                     ...) {
  CKZLString detail;
  va_list args;
  va_start(args, detailFormat);
  detail.FormatV(detailFormat, args);
  va_end(args);
  CXCommunication error(code);
  error.appendMessage(detail);
  CGlobal::messageLog(eMSG_SEVERITY(severity), "%.1024s", (const char*)error.getLogFormattedMessage());
}

// Inline: every Read asks.
[[gnu::always_inline]] inline bool CKZLPipe::boundReceives(SOCKET s) {
  if (s == m_boundSocket.load(std::memory_order_relaxed) && m_readIdleLimit == m_boundSeconds)
    return true;
  const int64_t ms = int64_t(m_readIdleLimit) * 1000;
  if (platform::socketSetReceiveTimeout(s, int(std::min<int64_t>(ms, INT_MAX))) != 0) {
    m_boundSocket.store(INVALID_SOCKET);
    return false;
  }
  m_boundSocket.store(s);
  m_boundSeconds = m_readIdleLimit;
  return true;
}

namespace {

// Threads of the process polling their sockets right now (CKZLPipe::setReceivePolls).
std::atomic<int> g_pollingThreads{0};

}  // namespace

int CKZLPipe::pollingThreadLimit() {
  static const int limit = std::max(1, int(std::thread::hardware_concurrency() / 4));
  return limit;
}

int CKZLPipe::receiveWaiting(SOCKET s, char* buffer, int length, int polls) {
  if (g_pollingThreads.fetch_add(1, std::memory_order_relaxed) >= pollingThreadLimit()) {
    g_pollingThreads.fetch_sub(1, std::memory_order_relaxed);
    return kNothingWaiting;
  }
  int result = kNothingWaiting;
  for (int i = 0; i < polls; ++i) {
    const int n = platform::socketRecvNowait(s, buffer, length);
    if (n != SOCKET_ERROR) {
      result = n;
      break;
    }
    // A failed connection is left to the receive that waits: it reports the failure as always.
    if (platform::socketLastError() != WSAEWOULDBLOCK) break;
  }
  g_pollingThreads.fetch_sub(1, std::memory_order_relaxed);
  return result;
}

// Inline: a receive that blocks returns straight into the frame reader.
[[gnu::always_inline]] inline int CKZLPipe::receiveSome(SOCKET s, bool polled, char* first,
                                                        int firstLength, char* second,
                                                        int secondLength, int* retries) {
  const int polls = m_receivePolls.load(std::memory_order_relaxed);
  if (polls > 0 && !polled && !second) {
    const int n = receiveWaiting(s, first, firstLength, polls);
    if (n != kNothingWaiting) return n;  // 0: the peer has closed
  }
  for (;;) {
    if (polled) {
      const int64_t ms = int64_t(m_readIdleLimit) * 1000;
      const int ready = platform::socketWaitReadable(s, int(std::min<int64_t>(ms, INT_MAX)));
      if (ready == 0) {
        setLastSocketError(WSAETIMEDOUT);
        return 0;
      }
      if (ready < 0) {
        setLastSocketError(platform::socketLastError());
        return 0;
      }
    }
    const int n = second ? platform::socketRecvScatter(s, first, firstLength, second, secondLength)
                         : platform::socketRecv(s, first, firstLength);
    if (n == SOCKET_ERROR) {
      int error = platform::socketLastError();
      if (error == WSAEWOULDBLOCK && !polled) error = WSAETIMEDOUT;  // the idle limit has passed
      setLastSocketError(error);
      if (error == WSAETIMEDOUT || connectionEnded(error) || (*retries)-- <= 0) return 0;
      continue;
    }
    return n;  // 0: the peer has closed
  }
}

int CKZLPipe::read(char* buffer, int minimum, int maximum, int* total) {
  return receiveAtLeast(buffer, minimum, maximum, total);
}

// Inline in Read, as receiveSome is in it: a receive that blocks returns straight into Read.
[[gnu::always_inline]] inline int CKZLPipe::receiveAtLeast(char* buffer, int minimum, int maximum,
                                                           int* total) {
  const SOCKET s = m_connectionSocket.load();
  if (s == INVALID_SOCKET) {
    setLastSocketError(WSAENOTSOCK);
    return 0;
  }
  // The socket's own receive time-out bounds each wait at no cost; a poll before each receive
  // only where the socket cannot take one.
  const bool polled = !boundReceives(s) && m_readIdleLimit > 0;
  int received = 0;
  int retries = kReadRetries;
  while (received < minimum) {
    const int n = receiveSome(s, polled, buffer + received, maximum - received, nullptr, 0, &retries);
    if (n == 0) return 0;
    received += n;
  }
  *total += received;
  return 1;
}

// countBytes, inline in Read and Write.
[[gnu::always_inline]] inline void CKZLPipe::addBytes(std::atomic<int>& pipeCounter,
                                                      bool received, int n) {
  pipeCounter.fetch_add(n, std::memory_order_relaxed);
  if (KZLPerfCounters* block = pCounterBlock) {
    vrnk::perfAdd(received ? block->bytesRead : block->bytesWritten, uint32_t(n));
    if (KZLPerfClient* slot = m_perfSlot.load())
      vrnk::perfAdd(received ? slot->bytesRead : slot->bytesWritten, uint32_t(n));
  }
}

int CKZLPipe::Read(int* id, CKZLVarBuffer& payload) {
  PipeGuard guard(&m_readLock);
  const CProps* props = CGlobal::getPropsObj();
  m_readIdleLimit = props ? props->getMaxIdleTime() : 0;
  payload.setUsedLength(0);

  // Payload bytes already in the caller's buffer, when the first receive put them there.
  int inPayload = -1;
  if (m_inStart == m_inEnd && m_lastFrameLarge) {
    // Nothing held, and large frames coming: the header comes into the receive buffer and what
    // follows it straight into the caller's buffer, so that a frame of up to one buffer's
    // payload takes one receive and no copy.
    const SOCKET s = m_connectionSocket.load();
    if (s == INVALID_SOCKET) {
      setLastSocketError(WSAENOTSOCK);
      return 0;
    }
    const bool polled = !boundReceives(s) && m_readIdleLimit > 0;
    constexpr int kRoom = kReceiveBuffer - kHeaderSize;
    payload.setSize(kRoom);
    int retries = kReadRetries;
    const int r = receiveSome(s, polled, reinterpret_cast<char*>(m_in), kHeaderSize,
                              reinterpret_cast<char*>(payload.getBuffer()), kRoom, &retries);
    if (r == 0) return 0;
    m_inStart = 0;
    m_inEnd = std::min(r, kHeaderSize);
    if (r >= kHeaderSize) inPayload = r - kHeaderSize;
  }

  // The header: bytes already held from an earlier receive come first.
  if (m_inEnd - m_inStart < kHeaderSize) {
    const int held = m_inEnd - m_inStart;
    const int at = receiveOffset(m_in, payload.getBuffer());
    if (held > 0) std::memmove(m_in + at, m_in + m_inStart, size_t(held));
    m_inStart = at;
    m_inEnd = at + held;
    if (!receiveAtLeast(reinterpret_cast<char*>(m_in) + m_inEnd, kHeaderSize - held,
                        kReceiveBuffer - held, &m_inEnd)) {
      dropReceived();
      return 0;
    }
  }
  const unsigned char* header = m_in + m_inStart;
  *id = int(be16(header + 3));
  const int n = int(be16(header + 1)) - 2;
  const int held = inPayload >= 0 ? kHeaderSize + inPayload : m_inEnd - m_inStart;

  if (n > kMaxReadPayload) {
    dropReceived();
    CXVerification error(EH_CODE_5501);
    error.appendMessage(" " + error.getMessage());
    throw error;
  }
  if (header[0] != kFrameMarker) {
    const int marker = header[0];
    dropReceived();
    if (WebProtocol::isTracingBytesRead())
      logCommunicationError(MSG_THREAD_ERROR, EH_CODE_2009, " Type: %d", marker);
    return 0;
  }
  if (n < 0) {
    dropReceived();
    logCommunicationError(MSG_THREAD_ERROR, EH_CODE_2011, " Message Length: %d Bytes Read: %d", n, held);
    return 0;
  }

  const int frameLength = kHeaderSize + n;
  int early;  // payload bytes in the caller's buffer
  if (inPayload >= 0) {
    // Bytes beyond this frame are the start of the next one: they move to the receive buffer.
    dropReceived();
    early = std::min(inPayload, n);
    m_inEnd = inPayload - early;
    std::memcpy(m_in, payload.getBuffer() + early, size_t(m_inEnd));
    payload.setSize(uint32_t(n));
  } else {
    if (held < frameLength && frameLength <= kReceiveBuffer) {
      // The rest of a frame that fits the buffer comes into it, with whatever follows.
      // The bytes held move to the front first, so that the receive may take the next frames too.
      constexpr int kEnd = int(sizeof m_in);
      const int at = receiveOffset(m_in, payload.getBuffer());
      if (m_inStart != at) {
        std::memmove(m_in + at, m_in + m_inStart, size_t(held));
        m_inStart = at;
        m_inEnd = at + held;
      }
      if (!receiveAtLeast(reinterpret_cast<char*>(m_in) + m_inEnd, frameLength - held,
                          kEnd - m_inEnd, &m_inEnd)) {
        dropReceived();
        return 0;
      }
    }
    // Payload bytes at hand; whatever follows them belongs to the next frame.
    early = std::min(m_inEnd - m_inStart - kHeaderSize, n);
    payload.setSize(uint32_t(n));
    std::memcpy(payload.getBuffer(), m_in + m_inStart + kHeaderSize, size_t(early));
    m_inStart += kHeaderSize + early;
    if (m_inStart == m_inEnd) dropReceived();
  }

  if (early < n) {
    // Exactly the rest of the frame, straight into the caller's buffer.
    int rest = 0;
    char* into = reinterpret_cast<char*>(payload.getBuffer()) + early;
    if (!receiveAtLeast(into, n - early, n - early, &rest)) return 0;
  }
  payload.setUsedLength(uint32_t(n));
  m_lastFrameLarge = n > kCopiedPayload;

  const int total = frameLength;
  if (WebProtocol::isTracingBytesRead())
    traceReceived(*id, reinterpret_cast<const char*>(payload.getBuffer()), n, total);
  addBytes(m_bytesRead, true, total);
  return n;
}

int CKZLPipe::peekWaitingFrame(char* into, int max) {
  PipeGuard guard(&m_readLock);
  const int held = m_inEnd - m_inStart;
  if (held < kHeaderSize) return -1;
  const unsigned char* header = m_in + m_inStart;
  const int n = int(be16(header + 1)) - 2;
  if (header[0] != kFrameMarker || n < 0 || n > kMaxReadPayload || held < kHeaderSize + n) return -1;
  const int copied = into && max > 0 ? std::min(n, max) : 0;
  if (copied > 0) std::memcpy(into, header + kHeaderSize, size_t(copied));
  return copied;
}

void CKZLPipe::traceReceived(int id, const char* received, int length, int total) {
  // Parameters may hold passwords and connect strings: only the request's text is shown.
  const std::string shown = vrnk::traceablePayload(received, length);
  const char* payload = shown.data();
  length = int(shown.size());
  CKZLString line;
  line.Format("RECV(sock%d, len%d, thrd%d), <", int(m_connectionSocket.load()), total, id);
  for (int i = 0; i < length; ++i) {
    if (line.GetLength() > 1000) {
      line += "...";
      break;
    }
    const unsigned char byte = static_cast<unsigned char>(payload[i]);
    CKZLString piece;
    if (byte >= 0x20 && byte < 0x7F)
      piece.Format("%c", byte);
    else
      piece.Format("\\%03d", int(static_cast<signed char>(byte)));
    line += piece;
  }
  line += ">";
  CGlobal::messageLog(MSG_INFO, "%.1024s\n", (const char*)line);
}

void CKZLPipe::countBytes(std::atomic<int>& pipeCounter, bool received, int n) {
  addBytes(pipeCounter, received, n);
}

int CKZLPipe::Write(int id, const char* data, int length) {
  if (!data) data = "";
  if (length == 0) {
    const size_t text = std::strlen(data);
    if (text > size_t(kMaxWritePayload)) vrnk::transport::throwTooLong((long long)text);
    length = int(text);
  }
  if (length < 0 || length > kMaxWritePayload) vrnk::transport::throwTooLong(length);

  PipeGuard guard(&m_writeLock);
  const int frameLength = length + kHeaderSize;
  const unsigned char header[kHeaderSize] = {
      kFrameMarker, static_cast<unsigned char>((length + 2) >> 8),
      static_cast<unsigned char>(length + 2), static_cast<unsigned char>(id >> 8),
      static_cast<unsigned char>(id)};
  // Header and payload leave in one send: written before a payload with headroom, copied
  // beside a small one, or a larger payload gathered by the socket, uncopied.
  const platform::SendPiece pieces[2] = {{header, kHeaderSize}, {data, length}};
  const SOCKET s = m_connectionSocket.load();
  int sent = 0;
  if (length > 0 && data == t_headroom) {
    unsigned char* frame = reinterpret_cast<unsigned char*>(const_cast<char*>(data)) - kHeaderSize;
    std::memcpy(frame, header, kHeaderSize);
    const platform::SendPiece whole = {frame, frameLength};
    if (platform::socketSendGather(s, &whole, 1, &sent) != 0)
      setLastSocketError(platform::socketLastError());
  } else if (length <= kCopiedPayload) {
    unsigned char frame[kHeaderSize + kCopiedPayload];
    std::memcpy(frame, header, kHeaderSize);
    std::memcpy(frame + kHeaderSize, data, size_t(length));
    const platform::SendPiece whole = {frame, frameLength};
    if (platform::socketSendGather(s, &whole, 1, &sent) != 0)
      setLastSocketError(platform::socketLastError());
  } else if (platform::socketSendGather(s, pieces, 2, &sent) != 0) {
    setLastSocketError(platform::socketLastError());
  }

  if (WebProtocol::isTracingBytesWritten()) {
    CKZLString line;
    line.Format("SENT(sock%d, len%d, thrd%d), <>", int(s), frameLength, id);
    CGlobal::messageLog(MSG_INFO, "%.1024s\n", (const char*)line);
  }
  if (sent > 0) addBytes(m_bytesWritten, false, sent);
  return sent == frameLength ? sent : SOCKET_ERROR;
}

CKZLPipe::Headroom::Headroom(const char* data) : m_previous(t_headroom) { t_headroom = data; }
CKZLPipe::Headroom::~Headroom() { t_headroom = m_previous; }

int CKZLPipe::OK() { return m_ok; }
int CKZLPipe::getPort() { return m_port; }
CKZLString CKZLPipe::getHostName() { return m_hostName; }
CKZLString CKZLPipe::getHostAddress() { return m_hostAddress; }
int CKZLPipe::totalBytesWritten() { return m_bytesWritten.load(std::memory_order_relaxed); }
int CKZLPipe::totalBytesRead() { return m_bytesRead.load(std::memory_order_relaxed); }
SOCKET CKZLPipe::getListenSocket() { return m_listenSocket.load(); }
SOCKET CKZLPipe::getConnectionSocket() { return m_connectionSocket.load(); }
int CKZLPipe::getLastSocketError() { return m_lastSocketError.load(); }
int CKZLPipe::getMaxSockets() { return s_maxSockets.load(); }
void CKZLPipe::setConnectionSocket(SOCKET s) {
  m_boundSocket.store(INVALID_SOCKET);  // a new socket, maybe under an old number, has no time-out
  m_connectionSocket.store(s);
}
void CKZLPipe::setListenSocket(SOCKET s) { m_listenSocket.store(s); }
void CKZLPipe::setLastSocketError(int error) { m_lastSocketError.store(error); }
void CKZLPipe::setPerfPtr(KZLPerfClient* slot) { m_perfSlot.store(slot); }

void CKZLPipe::getPeerAddress(CKZLString& text) {
  platform::SocketAddress peer;
  if (platform::socketPeerName(m_connectionSocket.load(), &peer) != 0 ||
      peer.family != platform::kAddressFamilyInet) {
    text = "UNKNOWN";
    return;
  }
  text = platform::inetText(peer.address).c_str();
}

// ---------------------------------------------------------------------------------------------
// CKZLServerPipe

CKZLServerPipe::CKZLServerPipe(int port, const char* ipAddress, int timeoutSeconds) {
  m_port = port;
  m_idleSeconds = timeoutSeconds;

  const SOCKET listener = platform::socketOpenTcp();
  if (listener == INVALID_SOCKET) {
    const int error = platform::socketLastError();
    setLastSocketError(error);
    if (error == WSAEAFNOSUPPORT) {
      CXCommunication failure(EH_CODE_2002);
      failure.appendMessage(" Error: ");
      failure.appendMessage(int32_t(error));
      throw failure;
    }
    return;
  }
  m_listenSocket.store(listener);

  m_address.family = platform::kAddressFamilyInet;
  m_address.address = platform::kInaddrAny;
  if (ipAddress && *ipAddress) {
    m_address.address = platform::inetAddress(ipAddress);
    if (m_address.address == platform::kInaddrNone) {
      CXCommunication failure(EH_CODE_2003);
      failure.appendMessage(" IP Address specified: ");
      failure.appendMessage(CKZLString(ipAddress));
      throw failure;
    }
  }
  m_address.port = platform::hostToNetwork16(uint16_t(port));

  if (platform::socketBind(listener, m_address) != 0) {
    const int error = platform::socketLastError();
    setLastSocketError(error);
    CXCommunication failure(EH_CODE_2004);
    failure.appendMessage(" Error: ");
    failure.appendMessage(int32_t(error));
    if (error == WSAEADDRINUSE) {
      failure.appendMessage(" Port specified: ");
      failure.appendMessage(int32_t(port));
    }
    throw failure;
  }

  std::string host;
  if (ipAddress) m_hostAddress = ipAddress;
  if (platform::hostName(&host) != 0) {
    logCommunicationError(MSG_REQUEST_ERROR, EH_CODE_2010, " gethostname Error: %d",
                          platform::socketLastError());
  } else {
    std::string official;
    uint32_t first = 0;
    if (platform::hostLookup(host.c_str(), &official, &first) == 0) {
      m_hostName = official.c_str();
      if (!ipAddress) m_hostAddress = platform::inetText(first).c_str();
    } else {
      logCommunicationError(MSG_REQUEST_ERROR, EH_CODE_2010, " gethostbyname Error: %d",
                            platform::socketLastError());
    }
  }

  // The largest backlog, so that a burst of clients waits for accept instead of being dropped.
  if (platform::socketListen(listener, platform::kMaxListenBacklog) != 0) {
    const int error = platform::socketLastError();
    setLastSocketError(error);
    CXCommunication failure(EH_CODE_2005);
    failure.appendMessage(" Error: ");
    failure.appendMessage(int32_t(error));
    throw failure;
  }
  m_ok = 1;
}

CKZLServerPipe::CKZLServerPipe(SOCKET socket, int timeoutSeconds, bool /*flag*/) {
  m_connectionSocket.store(socket);
  m_idleSeconds = timeoutSeconds;
}

SOCKET CKZLServerPipe::Connect() {
  for (;;) {
    const SOCKET listener = m_listenSocket.load();
    if (listener == INVALID_SOCKET) return INVALID_SOCKET;
    const SOCKET s = platform::socketAccept(listener);
    if (s != INVALID_SOCKET) return s;

    int error = platform::socketLastError();
    if (error == WSAECONNABORTED) continue;  // that client gave up before it was accepted
    if (error == WSAEMFILE || error == WSAENOBUFS) {
      // Out of descriptors or memory for now: the pending client waits in the backlog.
      setLastSocketError(error);
      logCommunicationError(MSG_THREAD_ERROR, EH_CODE_2008, " Error: %d", error);
      platform::sleepMs(200);
      continue;
    }
    // A listener shut down to end the wait reports the wait as cut off, as a closed one does.
    if (error == WSAEINVAL) error = WSAEINTR;
    setLastSocketError(error);
    if (error != WSAEINTR)
      logCommunicationError(MSG_THREAD_ERROR, EH_CODE_2008, " Error: %d", error);
    return INVALID_SOCKET;
  }
}

void CKZLServerPipe::Close() {
  const SOCKET s = m_connectionSocket.exchange(INVALID_SOCKET);
  m_boundSocket.store(INVALID_SOCKET);
  if (WebProtocol::isTracingBytesRead())
    CGlobal::messageLog(MSG_INFO, "Pipe: Closing socket %d\n", int(s));
  platform::socketClose(s);
}

// ---------------------------------------------------------------------------------------------
// CKZLClientPipe

CKZLClientPipe::CKZLClientPipe(int port, const char* hostAddress, int timeoutSeconds) {
  m_idleSeconds = timeoutSeconds;
  const SOCKET s = platform::socketOpenTcp();
  if (s == INVALID_SOCKET) {
    setLastSocketError(platform::socketLastError());
    logCommunicationError(MSG_THREAD_ERROR, EH_CODE_2008, " Error: %d", getLastSocketError());
    return;
  }
  m_connectionSocket.store(s);
  m_address.family = platform::kAddressFamilyInet;
  m_address.address = platform::inetAddress(hostAddress);
  m_address.port = platform::hostToNetwork16(uint16_t(port));
  if (platform::socketConnect(s, m_address) != 0) {
    setLastSocketError(platform::socketLastError());
    logCommunicationError(MSG_THREAD_ERROR, EH_CODE_2007, " Error: %d", getLastSocketError());
    return;
  }
  m_ok = 1;
}

SOCKET CKZLClientPipe::Connect() { return m_connectionSocket.load(); }

void CKZLClientPipe::Close() {}
