// Connections and the request loop (see webconnection.h).
#include "webconnection.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "perfblock.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "vrnk/exceptions.h"
#include "vrnk/global.h"
#include "vrnk/props.h"
#include "vrnk/varbuffer.h"
#include "vrnk/webprotocol.h"
#include "webserver.h"
#include "webthread.h"

namespace {

// The pause after a connection has lasted past its limit, in steps that notice a shutdown.
constexpr int64_t kOverstayPauseMs = 5000;
constexpr int64_t kPauseStepMs = 100;

void logError(eMSG_SEVERITY severity, const CXObject& error) {
  CGlobal::messageLog(severity, "%.1024s", (const char*)error.getLogFormattedMessage());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ConnectionPipe

ConnectionPipe::ConnectionPipe(SOCKET socket, int sendLimitMs) : CKZLServerPipe(socket, 0, false) {
  InitializeCriticalSection(&m_heldLock);
  if (sendLimitMs > 0) platform::socketSetSendTimeout(socket, sendLimitMs);
  setReceivePolls(kReceivePolls);
}

ConnectionPipe::~ConnectionPipe() { DeleteCriticalSection(&m_heldLock); }

int ConnectionPipe::Write(int id, const char* data, int length) {
  // Traced writes leave one by one, as traced.
  if (!WebProtocol::isTracingBytesWritten()) {
    CSection guard(&m_heldLock);
    if (!data) data = "";
    if (length == 0) length = int(std::min<size_t>(std::strlen(data), size_t(kMaxWritePayload) + 1));
    // A payload no frame can carry is refused by the pipe's own Write, before anything is sent.
    if ((m_holding || !m_held.empty()) && length >= 0 && length <= kMaxWritePayload) {
      const size_t frame = size_t(kHeaderSize + length);
      if (m_held.size() + frame > kHeldReplyLimit && sendHeld() == SOCKET_ERROR) return SOCKET_ERROR;
      // A frame larger than the bound itself leaves at once, behind what was held.
      if (frame > kHeldReplyLimit) return sendFrame(id, data, length);
      const size_t at = m_held.size();
      m_held.resize(at + frame);
      char* p = m_held.data() + at;
      p[0] = char(kFrameMarker);
      p[1] = char((length + 2) >> 8);
      p[2] = char(length + 2);
      p[3] = char(id >> 8);
      p[4] = char(id);
      std::memcpy(p + kHeaderSize, data, size_t(length));
      if (!m_holding && sendHeld() == SOCKET_ERROR) return SOCKET_ERROR;
      return int(frame);
    }
  } else if (flushReplies() == SOCKET_ERROR) {
    return SOCKET_ERROR;
  }
  return sendFrame(id, data, length);
}

int ConnectionPipe::sendFrame(int id, const char* data, int length) {
  const int sent = CKZLServerPipe::Write(id, data, length);
  if (sent == SOCKET_ERROR) interrupt();
  return sent;
}

void ConnectionPipe::holdReplies(bool on) {
  CSection guard(&m_heldLock);
  m_holding = on;
}

int ConnectionPipe::flushReplies() {
  CSection guard(&m_heldLock);
  return m_held.empty() ? 0 : sendHeld();
}

size_t ConnectionPipe::heldBytes() {
  CSection guard(&m_heldLock);
  return m_held.size();
}

int ConnectionPipe::sendHeld() {
  if (m_held.empty()) return 0;
  const platform::SendPiece whole = {m_held.data(), int(m_held.size())};
  const int wanted = int(m_held.size());
  int sent = 0;
  const int rc = platform::socketSendGather(getConnectionSocket(), &whole, 1, &sent);
  // Dropped whatever the send did: a failed send ends the connection.
  m_held.clear();
  if (m_held.capacity() > kHeldReplyLimit * 2) std::vector<char>().swap(m_held);
  if (sent > 0) countBytes(m_bytesWritten, false, sent);
  if (rc != 0 || sent != wanted) {
    setLastSocketError(platform::socketLastError());
    interrupt();
    return SOCKET_ERROR;
  }
  return 0;
}

void ConnectionPipe::interrupt() {
  const SOCKET s = getConnectionSocket();
  if (s != INVALID_SOCKET) platform::socketShutdown(s);
}

// ---------------------------------------------------------------------------------------------
// WebConnection

WebConnection::WebConnection(WebServer* server, CKZLServerPipe* pipe, int id)
    : m_id(id),
      m_pServer(server),
      m_connectTime(std::time(nullptr)),
      m_lastRequestTime(m_connectTime),
      m_pPerfSlot(nullptr),
      m_maxConnectTime(0),
      m_pPipe(pipe) {
  const CProps* props = CGlobal::getPropsObj();
  if (props && props->getMaxConnectTime() > 0) m_maxConnectTime = unsigned(props->getMaxConnectTime());
  if (m_pPipe) {
    m_pPipe->getPeerAddress(m_peerAddress);
  } else {
    m_peerAddress = "UNKNOWN";
  }
  m_pPerfSlot = allocPerfSlot(uint32_t(id));
  if (m_pPipe) m_pPipe->setPerfPtr(m_pPerfSlot);
}

WebConnection::~WebConnection() {
  try {
    if (m_pServer) m_pServer->removeConnection(m_id);
  } catch (...) {
  }
  try {
    if (m_pPipe) m_pPipe->setPerfPtr(nullptr);
    releasePerfSlot(m_pPerfSlot);
    m_pPerfSlot = nullptr;
  } catch (...) {
  }
  {
    std::lock_guard<std::mutex> guard(m_executorLock);
    m_executors.clear();
  }
  try {
    delete m_pPipe;
  } catch (...) {
  }
  m_pPipe = nullptr;
}

int WebConnection::threadProc(WebConnection* connection) {
  bool deleted = false;
  try {
    connection->run();
    CSection guard(&WebServer::requestLock());
    deleted = true;
    delete connection;
  } catch (const CXObject& error) {
    logError(MSG_REQUEST_ERROR, error);
  } catch (...) {
    logError(MSG_REQUEST_ERROR, CXObject(CXObject::EX_OBJECT, CKZLString("UNKN"), CKZLString("0000")));
  }
  if (!deleted) {
    try {
      CSection guard(&WebServer::requestLock());
      delete connection;
    } catch (...) {
    }
  }
  return 0;
}

namespace {

// Whether a frame's payload begins with a request that has no reply ("proxy,delete"): a reply
// held for it would wait for nothing to go with.
bool repliesNothing(const char* payload, int n) {
  static constexpr char kDelete[] = "proxy,delete";
  constexpr int kText = int(sizeof kDelete) - 1;
  if (n < 6 + kText || payload[0] != 56 || payload[3] != 52) return false;
  const int length = (static_cast<unsigned char>(payload[4]) << 8) | static_cast<unsigned char>(payload[5]);
  if (length < kText || std::memcmp(payload + 6, kDelete, size_t(kText)) != 0) return false;
  return length == kText || (n > 6 + kText && payload[6 + kText] == ',');
}

// Sends the replies a connection holds when its request loop ends, however it ends.
struct HeldReplies {
  ConnectionPipe* pipe;
  ~HeldReplies() {
    if (!pipe) return;
    try {
      pipe->holdReplies(false);
      pipe->flushReplies();
    } catch (...) {
    }
  }
};

}  // namespace

int WebConnection::run() {
  int messageId = 0;
  ConnectionPipe* const replies = dynamic_cast<ConnectionPipe*>(m_pPipe);
  const HeldReplies flushAtEnd{replies};
  // Each Read replaces the payload; the buffer serves every request of the connection.
  CKZLVarBuffer payload(32, 32);
  for (;;) {
    // Replies held for pipelined requests leave before any read that may wait for the client.
    if (replies && !m_pPipe->frameWaiting()) {
      replies->holdReplies(false);
      replies->flushReplies();
    }
    if (m_maxConnectTime && std::time(nullptr) - m_connectTime > time_t(m_maxConnectTime)) {
      logError(MSG_REQUEST_ERROR, CXConnection("7017"));
      for (int64_t waited = 0; waited < kOverstayPauseMs && !CGlobal::isInShutdown();
           waited += kPauseStepMs)
        platform::sleepMs(kPauseStepMs);
      break;
    }

    int id = messageId;
    const int n = m_pPipe->Read(&id, payload);
    messageId = id;
    if (n < 1) {
      if (WebServer::isRequestTracing()) logError(MSG_REQUEST_ERROR, CXConnection("7016"));
      break;
    }

    const int count = m_requestCount.fetch_add(1, std::memory_order_relaxed) + 1;
    perfCountRequest(m_pPerfSlot, uint32_t(count));

    std::unique_ptr<ProtoRequest> request(m_spareRequest ? m_spareRequest.release()
                                                         : new ProtoRequest);
    if (!request) continue;  // no memory for it: dropped like an undecodable request
    {
      // The request copies what it keeps: it reads the payload in place.
      CKZLInputStream in(id, reinterpret_cast<char*>(payload.getBuffer()), n, 0);
      if (request->read(in) <= 0) continue;
    }
    const char* target = request->getMember(0);
    const char* command = request->getMember(1);
    if (target && command && std::strcmp(target, "session") == 0 &&
        std::strcmp(command, "disconnect") == 0)
      break;

    m_lastRequestTime.store(std::time(nullptr), std::memory_order_relaxed);
    // The frames of this reply are held and leave together once it is complete (a long reply
    // in sends of up to the held bound); with the next request already received, they wait
    // to leave with its reply too. Before a request that answers nothing they leave at once.
    if (replies) {
      char next[32];
      const int k = m_pPipe->peekWaitingFrame(next, int(sizeof next));
      replies->holdReplies(k < 0 || !repliesNothing(next, k));
    }
    executeRequest(id, request.release());
  }
  if (replies) replies->holdReplies(false);
  close(messageId);
  return 0;
}

WebThread* WebConnection::getExecutor(int messageId, ProtoRequest* request) {
  if (WebThread* listed = findExecutor(messageId, 0)) {
    listed->setRequest(request);
    return listed;
  }
  WebThread* executor = new WebThread(this, m_pPipe, messageId, request);
  if (!executor) {
    delete request;
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(m_executorLock);
  m_executors.push_back(executor);
  return executor;
}

WebThread* WebConnection::findExecutor(int messageId, int remove) {
  std::lock_guard<std::mutex> guard(m_executorLock);
  for (auto it = m_executors.begin(); it != m_executors.end(); ++it) {
    if ((*it)->getMessageId() == (messageId & 0xFFFF) || (*it)->getMessageId() == messageId) {
      WebThread* found = *it;
      if (remove) m_executors.erase(it);
      return found;
    }
  }
  return nullptr;
}

int WebConnection::execute(WebThread* executor) {
  WebThread::runAndDelete(executor);
  return 1;
}

namespace {

bool repliesCompressed() {
  const CProps* props = CGlobal::getPropsObj();
  return props && props->getCompressionThreshold() >= 0;
}

}  // namespace

void WebConnection::executeRequest(int messageId, ProtoRequest* request) {
  const bool plain = !repliesCompressed();
  std::unique_ptr<WebThread> executor;
  if (plain && m_spare) {
    executor = std::move(m_spare);
    executor->reuse(messageId, request);
  } else {
    executor.reset(new WebThread(this, m_pPipe, messageId, request));
  }
  executor->execute();
  if (plain && !repliesCompressed() && executor->isReusable()) {
    // The request object, emptied, reads the next request.
    if (ProtoRequest* done = executor->releaseRequest()) {
      done->clear();
      m_spareRequest.reset(done);
    }
    m_spare = std::move(executor);
  }
}

void WebConnection::close(int messageId) {
  const CProps* props = CGlobal::getPropsObj();
  if (props && props->getLogConnects()) {
    const time_t now = std::time(nullptr);
    CGlobal::messageLog(MSG_INFO, "DC,%s,%d,%d,%d", (const char*)m_peerAddress, int(m_connectTime),
                        int(now - m_connectTime), getRequestCount());
  }
  try {
    WebThread farewell(this, m_pPipe, messageId, nullptr);
    farewell.writeACK(0);
    farewell.flush();
  } catch (...) {
    // A client that has gone misses its farewell.
  }
  // Off the list before the socket closes: the shutdown walk only ever touches open sockets.
  if (m_pServer) m_pServer->removeConnection(m_id);
  m_pPipe->Close();
}

void WebConnection::interrupt() {
  const SOCKET s = m_pPipe ? m_pPipe->getConnectionSocket() : INVALID_SOCKET;
  if (s != INVALID_SOCKET) platform::socketShutdown(s);
}
