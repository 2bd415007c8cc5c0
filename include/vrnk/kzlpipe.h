// Framed message pipes over TCP. Every message travels in one frame:
//
//   0xBB | payload length + 2 (u16, big-endian) | message id (u16, big-endian) | payload
//
// CKZLPipe holds the socket state, the frame reader and writer, the read and write locks and the
// byte counters; CKZLServerPipe is the server's listening pipe or the pipe of one accepted
// connection; CKZLClientPipe connects to a server. Pipes are not copied: each owns its sockets.
//
// Thread safety: one reader and one writer may work on a pipe at the same time (Read holds the read
// lock, Write the write lock); the socket fields may be read and replaced from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"
#include "vrnk/perfcounters.h"
#include "vrnk/threadsafety.h"
#include "vrnk/varbuffer.h"
#include "vrnk/wintypes.h"

class VRNK_EXPORT CKZLPipe : public CKZLObject {
 public:
  static constexpr unsigned char kFrameMarker = 0xBB;
  static constexpr int kHeaderSize = 5;
  // Largest payload Read accepts (length field 32,764); a larger one raises CXVerification "5501".
  static constexpr int kMaxReadPayload = 32762;
  // Largest payload the 16-bit length field describes; Write raises CXProtocol "2511" above it.
  static constexpr int kMaxWritePayload = 65533;
  // A receive takes up to this many bytes, so that a frame that has arrived whole is read with one
  // receive, and the frames after it that have arrived too (three of 4,096 payload bytes, the
  // largest an output stream sends by default) come along and are read without one. It goes into
  // the pipe's receive buffer of this size, or, after a frame larger than kCopiedPayload, the
  // header there and the rest straight into the caller's buffer (no copy). Bytes of the next
  // frames are kept in the receive buffer for the next Read; the rest of a frame larger than the
  // buffer goes straight into the caller's buffer.
  static constexpr int kReceiveBuffer = 16384;
  // Payloads up to this size are copied: Write sends them beside the header from one stack
  // buffer, and Read copies them out of the receive buffer. A plain send or receive with a copy
  // of a few KB costs less than the socket's gathering and scattering of two pieces; larger
  // payloads are sent and received in place.
  static constexpr int kCopiedPayload = 4096;
  // A receive into the receive buffer may start up to this many bytes in, so that copying the
  // payload out runs at full speed wherever the caller's buffer lies.
  static constexpr int kCopyAlign = 256;
  // Failed receives (other than a closed or reset connection) tolerated while a frame is read.
  static constexpr int kReadRetries = 25;

  // The type of the read and write locks: recursive, as critical sections are, and taken and
  // given back without a call while no other thread wants them (pipe.cpp).
  struct VRNK_CAPABILITY("pipe lock") Lock {
    std::atomic<int> state{0};                 // 0: free; 1: held; 2: held and waited for
    std::atomic<const void*> holder{nullptr};  // the holding thread's mark
    int depth = 0;                             // entries of the holder beyond its first
  };

  CKZLPipe();
  ~CKZLPipe() override;
  CKZLPipe(const CKZLPipe&) = delete;
  CKZLPipe& operator=(const CKZLPipe&) = delete;

  // Server: accepts one connection. Client: the connection socket.
  virtual SOCKET Connect() = 0;

  // Reads one frame: *id receives its message id (also when the frame is then refused) and
  // `payload` exactly its payload (the buffer's earlier contents are replaced). Returns the payload
  // length, or 0 on time-out, a closed or failed connection, a malformed frame or an empty payload.
  // Bytes of the next frames received with this one are kept for the next Reads. While the
  // MaxIdleTime setting is above 0, every wait for bytes ends after that many seconds.
  // Raises CXVerification "5501" for a length field above 32,764.
  virtual int Read(int* id, CKZLVarBuffer& payload);
  // Whether the bytes received and not yet read begin with a whole frame that Read accepts: the
  // next Read then returns it without waiting for the peer.
  bool frameWaiting() { return peekWaitingFrame(nullptr, 0) >= 0; }
  // The waiting frame's first payload bytes (at most max) copied to `into`: their count, or -1
  // when no whole frame is waiting (see frameWaiting). Nothing is consumed.
  int peekWaitingFrame(char* into, int max);

  // Sends one frame with the low 16 bits of `id` and `length` payload bytes (0: `data` is a
  // zero-terminated text). Every byte is sent, however the socket takes them. Returns the frame's
  // size (length + 5), or SOCKET_ERROR when the connection failed. Raises CXProtocol "2511" for a
  // payload the length field cannot describe; nothing is sent then.
  virtual int Write(int id, const char* data, int length);

  // Marks, for the calling thread while it lives, a payload whose buffer has kHeaderSize bytes
  // just before `data` that the caller lets the pipe overwrite: Write of a payload starting at
  // `data` puts the header there and sends header and payload with one plain send, uncopied. The
  // mark before it is restored at the end (marks nest).
  class VRNK_EXPORT Headroom {
   public:
    explicit Headroom(const char* data);
    ~Headroom();
    Headroom(const Headroom&) = delete;
    Headroom& operator=(const Headroom&) = delete;

   private:
    const char* m_previous;
  };

  virtual void Close() = 0;

  virtual int OK();
  virtual int getPort();
  virtual CKZLString getHostName();
  virtual CKZLString getHostAddress();
  virtual int totalBytesWritten();
  virtual int totalBytesRead();
  virtual SOCKET getListenSocket();
  virtual SOCKET getConnectionSocket();
  virtual int getLastSocketError();
  // The peer's dotted IPv4 address, or "UNKNOWN" when the socket has none.
  virtual void getPeerAddress(CKZLString& text);
  virtual int getMaxSockets();
  virtual void setConnectionSocket(SOCKET s);
  virtual void setListenSocket(SOCKET s);
  virtual void setLastSocketError(int error);
  // The connection's counter slot (not owned), or null.
  virtual void setPerfPtr(KZLPerfClient* slot);
  // Before a receive would wait for the peer, up to `polls` receives that never wait are tried
  // (0, the default: none). A server thread whose client sends its next request as soon as it has
  // the reply then takes that request without falling asleep and being woken, which costs more
  // than the polls. Only a few threads of the process poll at once (a quarter of the CPUs, at
  // least one); the others wait at once. Reads with the idle limit polled (a socket that takes no
  // receive time-out) do not poll.
  void setReceivePolls(int polls) {
    m_receivePolls.store(polls > 0 ? polls : 0, std::memory_order_relaxed);
  }
  // How many threads of the process poll at once.
  static int pollingThreadLimit();

 protected:
  // Receives at least `minimum` and at most `maximum` bytes into `buffer` and adds the count to
  // *total. Each wait for bytes is bounded by this Read's idle limit. Returns 1, or 0 when the
  // connection closed, failed or stayed silent past the limit.
  // Requires: the read lock is held.
  virtual int read(char* buffer, int minimum, int maximum, int* total) VRNK_REQUIRES(m_readLock);
  // Prepares the socket layer once per process; returns the number of sockets it allows.
  // Raises CXCommunication "2001" when the socket layer cannot be used.
  virtual int WinSockInit();
  virtual void WinSockCleanup();

  // Logs an error of the communication category with a detail text, as the log renders it.
  static void logCommunicationError(int severity, const CKZLString& code, const char* detailFormat,
                                    ...) __attribute__((format(printf, 3, 4)));

  static std::atomic<bool> _bWinsockCalled;
  static std::atomic<int> s_maxSockets;

  int m_idleSeconds;  // idle timeout given at construction; every Read uses the MaxIdleTime setting
  int m_ok;
  std::atomic<int> m_bytesWritten;
  std::atomic<int> m_bytesRead;
  KZLInetAddress m_address;
  std::atomic<SOCKET> m_listenSocket;
  std::atomic<SOCKET> m_connectionSocket;
  // The connection socket whose receive time-out Read has set; INVALID_SOCKET once the socket is
  // closed or replaced.
  std::atomic<SOCKET> m_boundSocket;
  CKZLString m_hostName;
  CKZLString m_hostAddress;
  int m_port;
  std::atomic<KZLPerfClient*> m_perfSlot;
  std::atomic<int> m_lastSocketError;
  Lock m_writeLock;
  Lock m_readLock;

 private:
  void traceReceived(int id, const char* payload, int length, int total);

 protected:
  // Adds n bytes to a pipe counter and to the process's and the connection's counters.
  void countBytes(std::atomic<int>& pipeCounter, bool received, int n);

 private:
  // What countBytes does; Read and Write count through it.
  void addBytes(std::atomic<int>& pipeCounter, bool received, int n);

  // Bounds the receives of the Read in progress by its idle limit. True when the socket itself
  // does (its receive time-out, set only when the limit or the socket changed); false when each
  // wait must be bounded by a poll of its own.
  bool boundReceives(SOCKET s) VRNK_REQUIRES(m_readLock);
  // One receive of at least one byte into `first` and then `second` (null: first only), each wait
  // bounded by the idle limit (polled: by a poll of its own). Returns the count, or 0 when the
  // connection closed, failed or stayed silent past the limit; failures that leave the connection
  // usable use up *retries first.
  int receiveSome(SOCKET s, bool polled, char* first, int firstLength, char* second,
                  int secondLength, int* retries) VRNK_REQUIRES(m_readLock);
  // Up to `polls` receives that never wait (setReceivePolls): what one got (a count, 0 when the
  // peer has closed), or kNothingWaiting when none got anything (or none was made).
  static constexpr int kNothingWaiting = -2;
  int receiveWaiting(SOCKET s, char* buffer, int length, int polls) VRNK_REQUIRES(m_readLock);
  std::atomic<int> m_receivePolls{0};
  // What read does; Read receives through it.
  int receiveAtLeast(char* buffer, int minimum, int maximum, int* total)
      VRNK_REQUIRES(m_readLock);
  // Drops the received bytes not yet read: after a refused frame or a failed read the stream has
  // lost its frame boundaries.
  void dropReceived() VRNK_REQUIRES(m_readLock) { m_inStart = m_inEnd = 0; }

  int m_readIdleLimit VRNK_GUARDED_BY(m_readLock);  // seconds; the limit of the Read in progress (0: none)
  // The last frame read had more than kCopiedPayload payload bytes.
  bool m_lastFrameLarge VRNK_GUARDED_BY(m_readLock);
  int m_boundSeconds VRNK_GUARDED_BY(m_readLock);  // the receive time-out of m_boundSocket
  // Received bytes not yet read, at [m_inStart, m_inEnd): the start of the next frame.
  int m_inStart VRNK_GUARDED_BY(m_readLock);
  int m_inEnd VRNK_GUARDED_BY(m_readLock);
  // kCopyAlign bytes more: a receive may start that much later (see receiveOffset in pipe.cpp).
  unsigned char m_in[kReceiveBuffer + kCopyAlign] VRNK_GUARDED_BY(m_readLock);
};

class VRNK_EXPORT CKZLServerPipe : public CKZLPipe {
 public:
  // The listening pipe on `port` (0 lets the system choose) and `ipAddress` (null or empty: every
  // interface). Raises CXCommunication "2002" to "2005" when the listener cannot be set up; OK()
  // is 1 once it listens.
  CKZLServerPipe(int port, const char* ipAddress, int timeoutSeconds);
  // The pipe of one accepted connection; it owns `socket` from here on.
  CKZLServerPipe(SOCKET socket, int timeoutSeconds, bool flag);

  // Accepts one connection on the listening socket and hands its socket to the caller. Aborted
  // handshakes and passing shortages of descriptors or memory are waited out; returns
  // INVALID_SOCKET when the listener is gone, was shut down (last socket error WSAEINTR, not
  // logged) or failed otherwise (logged).
  SOCKET Connect() override;
  // Closes the connection socket.
  void Close() override;
};

class VRNK_EXPORT CKZLClientPipe : public CKZLPipe {
 public:
  // Connects to `hostAddress` (dotted IPv4) and `port`; OK() is 1 when connected, failures are
  // logged.
  CKZLClientPipe(int port, const char* hostAddress, int timeoutSeconds);

  SOCKET Connect() override;
  // Does nothing: the destructor closes the socket.
  void Close() override;
};
