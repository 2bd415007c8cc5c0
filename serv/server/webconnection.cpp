// Connections and the request loop (see webconnection.h).
#include "webconnection.h"

#include <cstring>
#include <memory>

#include "perfblock.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "vrnk/exceptions.h"
#include "vrnk/global.h"
#include "vrnk/props.h"
#include "vrnk/varbuffer.h"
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
  if (sendLimitMs > 0) platform::socketSetSendTimeout(socket, sendLimitMs);
}

int ConnectionPipe::Write(int id, const char* data, int length) {
  const int sent = CKZLServerPipe::Write(id, data, length);
  if (sent == SOCKET_ERROR) interrupt();
  return sent;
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

int WebConnection::run() {
  int messageId = 0;
  for (;;) {
    if (m_maxConnectTime && std::time(nullptr) - m_connectTime > time_t(m_maxConnectTime)) {
      logError(MSG_REQUEST_ERROR, CXConnection("7017"));
      for (int64_t waited = 0; waited < kOverstayPauseMs && !CGlobal::isInShutdown();
           waited += kPauseStepMs)
        platform::sleepMs(kPauseStepMs);
      break;
    }

    CKZLVarBuffer payload(32, 32);
    int id = messageId;
    const int n = m_pPipe->Read(&id, payload);
    messageId = id;
    if (n < 1) {
      if (WebServer::isRequestTracing()) logError(MSG_REQUEST_ERROR, CXConnection("7016"));
      break;
    }

    const int count = m_requestCount.fetch_add(1, std::memory_order_relaxed) + 1;
    perfCountRequest(m_pPerfSlot, uint32_t(count));

    std::unique_ptr<ProtoRequest> request(new ProtoRequest);
    if (!request) continue;  // no memory for it: dropped like an undecodable request
    {
      CKZLInputStream in(id, reinterpret_cast<char*>(payload.getBuffer()), n, 1);
      if (request->read(in) <= 0) continue;
    }
    const char* target = request->getMember(0);
    const char* command = request->getMember(1);
    if (target && command && std::strcmp(target, "session") == 0 &&
        std::strcmp(command, "disconnect") == 0)
      break;

    m_lastRequestTime.store(std::time(nullptr), std::memory_order_relaxed);
    WebThread* executor = getExecutor(id, request.release());
    findExecutor(id, 1);
    if (executor) execute(executor);
  }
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
