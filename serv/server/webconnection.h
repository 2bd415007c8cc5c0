// WebConnection: one accepted client. It owns the connection's pipe and counters and runs the
// request loop on a thread of its own: read a frame, decode the request, run it through an
// executor (WebThread) that sends the reply, strictly one request after another, until the client
// says "session,disconnect", the connection has lasted too long, or a read fails. Then it sends
// the farewell, closes its socket and is deleted by its own thread under the request lock.
#pragma once

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "gate.h"
#include "objectmodel/protorequest.h"
#include "objectmodel/webproxy.h"
#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlpipe.h"
#include "vrnk/kzlstring.h"
#include "vrnk/perfcounters.h"
#include "vrnk/threadsafety.h"

class WebServer;
class WebThread;

// The pipe of an accepted connection. Every send waits at most the server's send limit for the
// client to take bytes; a send that fails or runs past the limit ends the connection: the socket
// is shut down, so later sends fail at once and the next read ends the request loop. A client that
// stops reading therefore cannot hold a thread (and the request lock) for longer than the limit.
//
// Replies to pipelined requests are coalesced: while the client has the next request waiting
// (holdReplies), the frames written are kept in a send buffer and leave together with the frames
// of the replies that follow, in one send. The buffer is sent when holding ends (the next frame
// written then goes with it), when it would pass kHeldReplyLimit, and by flushReplies, which the
// request loop calls before every read that might wait. Frames leave in the order written.
//
// After a reply has left, the next request is looked for a while before the thread waits for it
// (CKZLPipe::setReceivePolls): a client that sends its next request as soon as it has the reply,
// a driver fetching a query's rows, finds the thread awake.
class VRNK_EXPORT ConnectionPipe : public CKZLServerPipe {
 public:
  // Receives tried without waiting before one that waits: some tens of microseconds.
  static constexpr int kReceivePolls = 100;
  // Bytes of held frames at most: a frame that would pass it sends the buffer first, and a frame
  // larger than it is never held.
  static constexpr size_t kHeldReplyLimit = 64 * 1024;

  // Owns `socket`. sendLimitMs <= 0: sends are not bounded.
  ConnectionPipe(SOCKET socket, int sendLimitMs);
  ~ConnectionPipe() override;
  int Write(int id, const char* data, int length) override;
  // Ends both directions of the socket; a thread blocked on it returns. The socket stays open
  // until Close or the destructor.
  void interrupt();

  // Frames written from now on are held (on) or sent as written, with what is held (off).
  void holdReplies(bool on);
  // Sends the held frames; returns 0, or SOCKET_ERROR when the send failed (the connection is
  // then ended as for any failed send).
  int flushReplies();
  // Bytes held now.
  size_t heldBytes();

 private:
  int sendHeld() VRNK_REQUIRES(m_heldLock);
  // One frame straight to the socket (the pipe's own Write).
  int sendFrame(int id, const char* data, int length);

  CRITICAL_SECTION m_heldLock;
  bool m_holding VRNK_GUARDED_BY(m_heldLock) = false;
  std::vector<char> m_held VRNK_GUARDED_BY(m_heldLock);
};

class WebConnection : public CKZLObject {
 public:
  // Takes ownership of `pipe`; takes a counter slot for `id`.
  WebConnection(WebServer* server, CKZLServerPipe* pipe, int id);
  // Leaves the server's list, gives the counter slot back, deletes the pipe (closing its socket).
  // Never raises.
  ~WebConnection() override;
  WebConnection(const WebConnection&) = delete;
  WebConnection& operator=(const WebConnection&) = delete;

  // The thread body: run, then delete the connection under the request lock. Exceptions are
  // logged at severity 3. Returns 0.
  static int threadProc(WebConnection* connection);
  // The request loop; returns 0.
  int run();
  // The listed executor of `messageId` given `request`, else a new one appended to the list.
  WebThread* getExecutor(int messageId, ProtoRequest* request);
  // The first listed executor of `messageId` (taken off the list when `remove`), or null.
  WebThread* findExecutor(int messageId, int remove);
  // Runs the executor and deletes it; returns 1.
  int execute(WebThread* executor);
  // Runs `request` (owned from here on) on message id `messageId`: on the executor kept from the
  // request before when there is one, else on a new one; the executor is kept for the next
  // request while replies are not compressed (a compressed reply starts a history of its own).
  void executeRequest(int messageId, ProtoRequest* request);
  // The farewell: "DC" line under bLogConnects, a DATA int 0 on `messageId`, then the socket is
  // closed (after the connection has left the server's list).
  void close(int messageId);

  // Wakes the connection's thread from a blocked read or send. Requires: the server's list lock
  // (a listed connection's socket is still open).
  void interrupt();

  // The client's object table. Requires: the request lock for every use.
  WebProxy& getRoot() { return m_root; }
  int getId() const { return m_id; }
  WebServer* getServer() const { return m_pServer; }
  CKZLServerPipe* getPipe() const { return m_pPipe; }
  const CKZLString& getPeerAddress() const { return m_peerAddress; }
  time_t getConnectTime() const { return m_connectTime; }
  time_t getLastRequestTime() const { return m_lastRequestTime.load(std::memory_order_relaxed); }
  int getRequestCount() const { return m_requestCount.load(std::memory_order_relaxed); }
  int getBytesRead() const { return m_pPipe ? m_pPipe->totalBytesRead() : 0; }
  int getBytesWritten() const { return m_pPipe ? m_pPipe->totalBytesWritten() : 0; }

 private:
  int m_id;
  CKZLString m_peerAddress;
  std::mutex m_executorLock;
  WebServer* m_pServer;
  std::vector<WebThread*> m_executors;  // not owned
  std::unique_ptr<WebThread> m_spare;   // the executor kept for the next request
  std::unique_ptr<ProtoRequest> m_spareRequest;  // emptied, kept with it for the next request
  time_t m_connectTime;
  std::atomic<time_t> m_lastRequestTime;
  std::atomic<int> m_requestCount{0};
  // Destroyed with the connection (under the request lock), and with it every proxy of the client.
  WebProxy m_root;
  KZLPerfClient* m_pPerfSlot;
  unsigned m_maxConnectTime;
  CKZLServerPipe* m_pPipe;
};
