// The listener, the accept loop and the connection list (see webserver.h).
#include "webserver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "logsink.h"
#include "perfblock.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/socket.h"
#include "vrnk/exceptions.h"
#include "vrnk/global.h"
#include "vrnk/props.h"
#include "vrnk/registrykey.h"
#include "vrnk/webprotocol.h"
#include "objectmodel/protorequest.h"
#include "objectmodel/websession.h"
#include "webconnection.h"


namespace {

// The drain in Run waits up to 5 steps of 1000 ms, looking at the connection count each 50 ms, and
// then pauses 500 ms, so a stop spends at most about 5.5 seconds there.
constexpr int kDrainSteps = 5;
constexpr int64_t kDrainStepMs = 1000;
constexpr int64_t kDrainPollMs = 50;
constexpr int64_t kFinalPauseMs = 500;
constexpr unsigned long kRequestLockSpins = 20000;
constexpr size_t kMaxPathLine = 1024;

// The text is passed as an argument, not as the format, so a percent sign in an error message is
// printed as it stands. The precision cuts it at 1024 characters.
void logError(eMSG_SEVERITY severity, const CXObject& error) {
  CGlobal::messageLog(severity, "%.1024s", (const char*)error.getLogFormattedMessage());
}

// Turns the setting from seconds into the milliseconds ConnectionPipe expects. If the key cannot
// be opened, the default 30 gives 30000. The cap of one day (86400 s) gives 86400000, which still
// fits an int; an uncapped uint32_t could overflow the multiplication. A setting of 0 yields 0,
// which leaves sends unbounded.
int readSendLimitMs() {
  uint32_t seconds = WebServer::kDefaultSendLimitSeconds;
  CRegistryKey key(HKEY_LOCAL_MACHINE, CProps::kRegistryPath);
  if (key.Open() == 0) key.ReadValue(WebServer::kSendLimitSetting, seconds);
  return int(std::min<uint32_t>(seconds, 24u * 3600u)) * 1000;
}

// Decimal number of a command-line field; missing or not a number reads as 0.
int fieldNumber(const std::string& text) { return std::atoi(text.c_str()); }

}  // namespace

// Sets the port and listen address in rising precedence: the built-in 8889, then the properties
// when they exist, and later the command line in parseArgs. The listener is not opened here, so
// options can still change both.
WebServer::WebServer(const CKZLString& serviceName)
    : NTService(serviceName),
      m_majorVersion(kMajorVersion),
      m_minorVersion(kMinorVersion),
      m_startTime(std::time(nullptr)),
      m_port(8889),
      m_sendLimitMs(kDefaultSendLimitSeconds * 1000) {
  if (const CProps* props = CGlobal::getPropsObj()) {
    m_port = props->getPortMin();
    props->getIPAddress(m_listenAddress);
  }
  m_sendLimitMs = readSendLimitMs();
  // The first call creates the process-wide lock, so it exists before a connection thread can ask
  // for it.
  requestLock();
  ProtoRequest::traceRequests(0);
  WebProtocol::traceObjects(0);
  WebProtocol::traceBytesRead(0);
  WebProtocol::traceBytesWritten(0);
}

// The thread is still joinable here if shutdownConnections did not join it, for example because it
// ran on the accept thread itself. Destroying a joinable std::thread ends the process, so it is
// joined first. stopAccepting must come before the join, since the thread may be blocked in the
// accept wait. The listener is deleted after that, when the accept loop can no longer use it.
WebServer::~WebServer() {
  try {
    {
      std::lock_guard<std::mutex> guard(m_acceptThreadLock);
      if (m_acceptThread.joinable()) {
        stopAccepting();
        m_acceptThread.join();
      }
    }
    closeListener();
  } catch (...) {
  }
}

int WebServer::isRequestTracing() { return ProtoRequest::isTracingRequests(); }

// Initialisation of a function-local static runs once even when several threads arrive together,
// so they all get the same section.
CRITICAL_SECTION& WebServer::requestLock() {
  // Every request of every client passes this lock and holds it briefly: a waiter spins a
  // while before it sleeps, so that the lock is not left idle while a sleeper wakes.
  static CRITICAL_SECTION* lock = [] {
    auto* section = new CRITICAL_SECTION;
    InitializeCriticalSectionAndSpinCount(section, kRequestLockSpins);
    return section;
  }();
  return *lock;
}

// The options are read before the listener is opened because they may replace its port and
// address. Errors are logged and turned into a return of 0, so exceptions from either step do not
// reach the caller.
int WebServer::OnInit(int argc, char** argv, int isService, int verbose) {
  if (verbose)
    CGlobal::messageLog(MSG_INFO, "Version %d.%s, build %s", m_majorVersion,
                        (const char*)m_minorVersion, kBuild);
  try {
    if (!parseArgs(argc, argv)) return 0;
  } catch (const CXObject& error) {
    logError(MSG_THREAD_ERROR, error);
    return 0;
  } catch (...) {
    logError(MSG_THREAD_ERROR, CXObject(CXObject::EX_OBJECT, CKZLString("UNKN"), CKZLString("0000")));
    return 0;
  }

  const CProps* props = CGlobal::getPropsObj();
  if (props && props->getLogSQL()) CGlobal::messageLog(MSG_INFO, "Tracing SQL.");
  const int idle = props ? props->getMaxIdleTime() : 0;
  const int connect = props ? props->getMaxConnectTime() : 0;
  if (idle || connect) {
    CXConnection note(CKZLString("7016"));
    CKZLString detail;
    // Both limits are held in seconds and shown in minutes: 90 prints as 1.5m.
    detail.Format("Max idle time: %5.1fm, Max connect time: %5.1fm", idle / 60.0, connect / 60.0);
    note.appendMessage(detail);
    logError(MSG_INFO, note);
  }

  int listening = 0;
  try {
    listening = openListener();
  } catch (const CXObject& error) {
    logError(MSG_THREAD_ERROR, error);
    return 0;
  } catch (...) {
    logError(MSG_THREAD_ERROR, CXObject(CXObject::EX_OBJECT, CKZLString("UNKN"), CKZLString("0000")));
    return 0;
  }
  if (!listening) return 0;

  if (verbose) {
    CKZLString host;
    int port = 0;
    getAddress(host, port);
    CGlobal::messageLog(MSG_INFO, "Using port %d @ <%.256s>.", port, (const char*)host);
  }
  return 1;
}

// Options take effect as they are read, so those ahead of a bad one stay applied even though the
// result is 0. An unknown option also makes start-up fail, although it is logged as information.
int WebServer::parseArgs(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i] ? argv[i] : "";
    if (std::strcmp(option, "-port") == 0) {
      const char* value = i + 1 < argc ? argv[++i] : nullptr;
      // A missing or non-numeric value reads as 0 and is refused by the range check below.
      const long port = value ? std::strtol(value, nullptr, 10) : 0;
      // Above 65535 the port would wrap to another one: refused like one below 80.
      if (port < kMinPort || port > kMaxPort) {
        CXCommunication error(CKZLString("2006"));
        const CKZLString text = error.getLogFormattedMessage();
        LogEvent(platform::EVENTLOG_ERROR_TYPE, kEventLogLine, text);
        CGlobal::messageLog(MSG_THREAD_ERROR, "%.1024s", (const char*)text);
        return 0;
      }
      m_port = int(port);
      CGlobal::messageLog(MSG_INFO, "Resetting port to: %d", m_port);
    } else if (std::strcmp(option, "-ipaddress") == 0) {
      if (i + 1 >= argc || !argv[i + 1]) {
        m_listenAddress = "";
        logError(MSG_THREAD_ERROR, CXCommunication(CKZLString("2003")));
        return 0;
      }
      m_listenAddress = argv[++i];
      CGlobal::messageLog(MSG_INFO, "Resetting ipaddress to: %.256s", (const char*)m_listenAddress);
    } else if (std::strcmp(option, "-onethread") == 0) {
      m_oneThread = 1;
      CGlobal::messageLog(MSG_INFO, "Running under one thread.");
    } else if (std::strcmp(option, "-pool") == 0) {
      if (i + 1 >= argc || !argv[i + 1]) {
        logError(MSG_THREAD_ERROR, CXInvalidArg(CKZLString("4543")));
        return 0;
      }
      // index,event,name,size; a missing field is empty.
      std::string fields[4];
      const std::string value = argv[++i];
      size_t start = 0;
      // Splits at the first three commas; the fourth field takes the rest. For "2,5,shm,40" the
      // index is 2, the event 5, the name "shm" and the size 40. After a trailing comma, start
      // equals value.size(), which substr accepts and returns as an empty field.
      for (int f = 0; f < 4 && start <= value.size(); ++f) {
        const size_t comma = f < 3 ? value.find(',', start) : std::string::npos;
        fields[f] = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      const int index = fieldNumber(fields[0]);
      const int size = fieldNumber(fields[3]);
      // The member's slot must lie inside the pool memory.
      if (index < 0 || size < 4 || index >= size / 4) {
        CXInvalidArg error(CKZLString("4543"));
        CKZLString detail;
        detail.Format(" Index: %d Size: %d", index, size);
        error.appendMessage(detail);
        logError(MSG_THREAD_ERROR, error);
        return 0;
      }
      m_poolMemory.connect(CKZLString(fields[2].c_str()), size);
      m_pool = true;
      m_poolIndex = index;
      m_poolEvent = fieldNumber(fields[1]);
    } else {
      CXInvalidArg error(CKZLString("4520"));
      CKZLString detail;
      detail.Format(" Arguement: %.128s", option);
      error.appendMessage(detail);
      logError(MSG_INFO, error);
      return 0;
    }
  }
  return 1;
}

// Opens the listener in three steps: check the kernel session, create the pipe, then publish it
// under the listener lock. The request lock is released before the pipe is created, so requests
// are not held up by the socket work.
int WebServer::openListener() {
  // Without the kernel session there is nothing to serve: no listener, and no message of its own
  // (the session logs why it could not open).
  {
    CSection guard(&requestLock());
    if (!WebSession::instance()->getServerSession()) return m_accepting.load();
  }
  CKZLServerPipe* listener =
      new CKZLServerPipe(m_port, m_listenAddress.GetLength() ? (const char*)m_listenAddress : nullptr, 0);
  if (!listener) throw CXMemory(CKZLString("1502"));
  {
    std::lock_guard<std::mutex> guard(m_listenerLock);
    // The stop flag is tested under the lock that stopAccepting holds while it sets the flag and
    // shuts the listener down. A stop therefore either finds the published listener or is seen
    // here; it cannot fall between the two.
    if (m_stopRequested || CGlobal::isInShutdown()) {
      // A stop that came during start-up: the server does not start listening.
      delete listener;
      return 0;
    }
    delete m_pListener;
    m_pListener = listener;
  }
  if (listener->getMaxSockets() < 1024)
    CGlobal::messageLog(MSG_INFO, "Max # sockets: %d", listener->getMaxSockets());
  m_accepting.store(listener->OK());

  std::string line = "PATH = ";
  if (const char* path = std::getenv("PATH")) line += path;
  // The limit includes the 7 characters of the prefix, so at most 1017 characters of the path are
  // logged.
  if (line.size() > kMaxPathLine) line.resize(kMaxPathLine);
  CGlobal::messageLog(MSG_INFO, "%s", line.c_str());
  return m_accepting.load();
}

void WebServer::Run() {
  CGlobal::messageLog(MSG_INFO, "Running.");
  if (HostLogCallback host = getHostLogCallback()) host(nullptr, 0, 0);
  startAccepting();
  // As a service with its own accept thread, startAccepting returns at once, and this wait keeps
  // the service running until OnStop opens the latch. In the console the accept loop itself has
  // held this thread, so no wait is needed.
  if (isService()) stopLatch().wait();

  stopAccepting();
  // Ends as soon as the list is empty. One step is 20 polls of 50 ms, and the inner test also
  // stops a step early.
  for (int step = 0; step < kDrainSteps && getConnectionCount() > 0; ++step) {
    for (int64_t waited = 0; waited < kDrainStepMs && getConnectionCount() > 0; waited += kDrainPollMs)
      platform::sleepMs(kDrainPollMs);
  }
  // A connection leaves the list before its socket is closed, so a count of 0 does not mean its
  // thread has finished. The pause gives such threads time for their last steps.
  platform::sleepMs(kFinalPauseMs);
}

void WebServer::OnStop() {
  if (isService()) stopLatch().open();
  // Also ends an accept loop that runs on the service thread (one-thread and pool mode), and the
  // client such a loop is serving.
  stopAccepting();
  // In these modes the accept loop serves the client on its own thread or must end together with
  // its clients, so shutting the listener down is not enough. The list lock is what interrupt
  // requires: it keeps the listed connections from being deleted meanwhile.
  if (m_oneThread || m_pool) {
    std::lock_guard<std::recursive_mutex> guard(m_listLock);
    for (const Listed& listed : m_connections) listed.connection->interrupt();
  }
}

void WebServer::OnShutdown() { OnStop(); }

int WebServer::OnUserControl(uint32_t code) {
  return code == kControlStopWhenIdle && getConnectionCount() == 0 ? 1 : 0;
}

// Pool mode is tested first and so wins over the other settings. In pool, one-thread and console
// mode this call returns when accepting has ended; otherwise it returns once the thread is
// started.
void WebServer::startAccepting() {
  if (m_pool) {
    poolStartup();
  } else if (m_oneThread || !isService()) {
    acceptLoop();
  } else {
    // The thread object is assigned under the same lock that shutdownConnections and the
    // destructor take to test and join it. The inner catch is needed because an exception leaving
    // a thread body ends the process.
    std::lock_guard<std::mutex> guard(m_acceptThreadLock);
    try {
      m_acceptThread = std::thread([this] {
        try {
          acceptLoop();
        } catch (...) {
        }
      });
    } catch (const std::system_error& error) {
      logCannotStartThread(error.code().value());
    }
  }
}

// The load is published before the parent is told that the member is ready, so the parent finds a
// value in the slot. An event of 0, as from an empty field, means there is no one to tell.
void WebServer::poolStartup() {
  updatePoolLoad();
  CGlobal::messageLog(MSG_INFO, "vrnk %d here (%d,%d)\n", m_poolIndex, m_port, m_poolEvent);
  // The start-up event is a descriptor the parent handed down (an eventfd or a pipe): the member
  // tells it that it is ready by writing the count 1.
  if (m_poolEvent > 0) {
    const uint64_t one = 1;
    platform::writeFile(m_poolEvent, &one, sizeof one);
  }
  CGlobal::messageLog(MSG_INFO, "startup sync complete");
  acceptLoop();
}

// Does nothing outside pool mode. Errors are swallowed because removeConnection calls this while a
// connection is being destroyed, where raising is not allowed.
void WebServer::updatePoolLoad() {
  if (!m_pool) return;
  try {
    m_poolMemory.setInt(m_poolIndex, getConnectionCount());
  } catch (...) {
  }
}

// A null pipe ends the loop rather than being retried. The id advances after addConnection has
// used it: the first client gets 10000, the next 10001. In one-thread mode addConnection returns
// when its client is done, so the next client waits until then.
void WebServer::acceptLoop() {
  while (m_accepting.load() && !CGlobal::isInShutdown()) {
    CKZLServerPipe* pipe = acceptConnection(0);
    if (!pipe) break;
    std::lock_guard<std::mutex> guard(m_acceptLock);
    addConnection(pipe);
    m_nextConnectionId.fetch_add(1);
  }
}

CKZLServerPipe* WebServer::acceptConnection(int) {
  CKZLServerPipe* listener;
  {
    // The lock covers just the copy of the pointer. Holding it across Connect would block
    // stopAccepting, which needs it to wake this wait.
    std::lock_guard<std::mutex> guard(m_listenerLock);
    listener = m_pListener;
  }
  if (!listener) return nullptr;
  // Connect waits out aborted handshakes and passing shortages of descriptors or memory.
  const SOCKET s = listener->Connect();
  if (s == INVALID_SOCKET) {
    // An interrupted wait is treated as a normal stop and is not logged.
    if (listener->getLastSocketError() != WSAEINTR) logError(MSG_REQUEST_ERROR, CXConnection(CKZLString("7015")));
    return nullptr;
  }
  if (isRequestTracing()) CGlobal::messageLog(MSG_INFO, "Web: Connected to socket %d", int(s));
  CKZLServerPipe* pipe = new ConnectionPipe(s, m_sendLimitMs);
  if (!pipe) platform::socketClose(s);
  return pipe;
}

// Lists the connection before its thread starts, so a thread that ends quickly finds its entry to
// remove. The gate is shared by the list entry, the worker and a shutdown waiting on it, because
// it must outlive both the entry and the connection.
int WebServer::addConnection(CKZLServerPipe* pipe) {
  if (!pipe) return 0;
  WebConnection* connection = new WebConnection(this, pipe, m_nextConnectionId.load());
  if (!connection) {
    delete pipe;
    return 0;
  }
  auto done = std::make_shared<OneShotGate>();
  {
    std::lock_guard<std::recursive_mutex> guard(m_listLock);
    m_connections.push_back(Listed{connection, done});
    CGlobal::setNumConnects(int(m_connections.size()));
    // shutdownConnections sets the flag and walks the list under this same lock, so a new
    // connection is either met by the walk or sees the flag here.
    perfSetConnections(int(m_connections.size()));
    // Accepted while the shutdown walk ran: this one ends at once too.
    if (m_stopping.load()) connection->interrupt();
  }

  if (m_oneThread) {
    WebConnection::threadProc(connection);
    done->open();
    return 0;
  }

  {
    std::lock_guard<std::mutex> guard(m_threadsLock);
    // Counted before the thread exists; otherwise a quick thread could lower the count first, or a
    // shutdown could read 0 while a thread is starting.
    ++m_threads;
  }
  try {
    std::thread worker([this, connection, done] {
      WebConnection::threadProc(connection);
      done->open();
      // Must stay last in the worker, since it uses the server and, once the count reaches 0, the
      // server may be destroyed.
      threadEnded();
    });
    // The mask keeps 31 bits, so the number is not negative. A hash of 0 is returned as 1, because
    // 0 tells the caller that no thread was started.
    const int number = int(std::hash<std::thread::id>{}(worker.get_id()) & 0x7FFFFFFF);
    worker.detach();
    if (isRequestTracing()) CGlobal::messageLog(MSG_INFO, "Connect thread %u", unsigned(number));
    return number ? number : 1;
  } catch (const std::system_error& error) {
    logCannotStartThread(error.code().value());
    {
      // With no thread to delete the connection, it is deleted here under the request lock, as
      // threadProc would do. Its destructor takes it off the list and closes the pipe. The gate
      // and the count are then settled so that a shutdown does not wait for a thread that does not
      // exist.
      CSection guard(&requestLock());
      delete connection;
    }
    done->open();
    threadEnded();
    return 0;
  }
}

void WebServer::threadEnded() {
  // Notified under the lock: the waiter may destroy the server as soon as it sees the count.
  std::lock_guard<std::mutex> guard(m_threadsLock);
  --m_threads;
  m_threadsDone.notify_all();
}

void WebServer::logCannotStartThread(int error) {
  CXApplication failure(CKZLString("0509"));
  CKZLString detail;
  detail.Format(" Error: %d", error);
  failure.appendMessage(detail);
  logError(MSG_THREAD_ERROR, failure);
}

void WebServer::removeConnection(int id) {
  {
    std::lock_guard<std::recursive_mutex> guard(m_listLock);
    // An id that is not listed erases nothing, which makes repeated calls harmless.
    m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                                       [id](const Listed& l) { return l.connection->getId() == id; }),
                        m_connections.end());
    CGlobal::setNumConnects(int(m_connections.size()));
    perfSetConnections(int(m_connections.size()));
  }
  updatePoolLoad();
}

// Deletes the pipe, so the accept loop must have ended first: acceptConnection uses its copy of
// the pointer without the lock.
void WebServer::closeListener() {
  std::lock_guard<std::mutex> guard(m_listenerLock);
  if (isRequestTracing()) CGlobal::messageLog(MSG_INFO, "Terminating...");
  delete m_pListener;
  m_pListener = nullptr;
}

void WebServer::setAccepting(int accepting) { m_accepting.store(accepting); }

int WebServer::getConnectionCount() {
  std::lock_guard<std::recursive_mutex> guard(m_listLock);
  return int(m_connections.size());
}

void WebServer::getAddress(CKZLString& host, int& port) {
  std::lock_guard<std::mutex> guard(m_listenerLock);
  host = m_pListener ? m_pListener->getHostAddress() : CKZLString("");
  port = m_port;
}

void WebServer::getConnectList(std::vector<CKZLString>& lines) {
  const time_t now = std::time(nullptr);
  // A connection must take this lock to leave the list before it is gone, so the pointers stay
  // valid for the whole walk.
  std::lock_guard<std::recursive_mutex> guard(m_listLock);
  for (const Listed& listed : m_connections) {
    const WebConnection* c = listed.connection;
    char connected[16];
    char idle[16];
    formatElapsed(int(now - c->getConnectTime()), connected);
    formatElapsed(int(now - c->getLastRequestTime()), idle);
    CKZLString line;
    line.Format("%d,%s,%s,%s,%d,%d,%d", c->getId(), (const char*)c->getPeerAddress(), connected,
                idle, c->getRequestCount(), c->getBytesRead(), c->getBytesWritten());
    lines.push_back(line);
  }
}

void WebServer::getSrvStats(std::vector<CKZLString>& lines) {
  char upTime[16];
  formatElapsed(int(std::time(nullptr) - m_startTime), upTime);
  CKZLString line;
  line.Format("Version: %d.%s, build %s", m_majorVersion, (const char*)m_minorVersion, kBuild);
  lines.push_back(line);
  line.Format("Up time: %s", upTime);
  lines.push_back(line);
  // Ids start at 10000 and rise by one per client, so a next id of 10003 means 3 were accepted.
  line.Format("# of accepted connections: %d", m_nextConnectionId.load() - kFirstConnectionId);
  lines.push_back(line);
  line.Format("Current # of connections: %d", getConnectionCount());
  lines.push_back(line);
}

// 3725 seconds become "   1:02:05". Negative times, as after the clock was set back, show as zero.
// Even the largest int gives 6 digits of hours, 13 bytes with the terminator, within the 16.
void WebServer::formatElapsed(int seconds, char* text) {
  if (seconds < 0) seconds = 0;
  std::snprintf(text, 16, "%4d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void WebServer::stopAccepting() {
  std::lock_guard<std::mutex> guard(m_listenerLock);
  m_stopRequested = true;
  m_accepting.store(0);
  if (m_pListener) {
    const SOCKET s = m_pListener->getListenSocket();
    // Shut down but not closed: a thread may still be waiting on this socket, and the shutdown
    // wakes it. closeListener releases it later.
    if (s != INVALID_SOCKET) platform::socketShutdown(s);
  }
}

void WebServer::shutdownConnections() {
  stopAccepting();

  // The gates are copied so that the waits below run without the list lock, which the ending
  // connections need in order to leave the list.
  std::vector<std::shared_ptr<OneShotGate>> gates;
  {
    std::lock_guard<std::recursive_mutex> guard(m_listLock);
    m_stopping.store(true);
    for (const Listed& listed : m_connections) {
      listed.connection->interrupt();
      gates.push_back(listed.done);
    }
  }
  // The gates are waited for one after another, so three stuck connections can take up to 30
  // seconds here.
  for (const auto& gate : gates) gate->waitFor(std::chrono::milliseconds(kConnectionWaitMs));

  {
    std::lock_guard<std::mutex> guard(m_acceptThreadLock);
    // A thread cannot join itself, so the join is skipped when this runs on the accept thread.
    if (m_acceptThread.joinable() && m_acceptThread.get_id() != std::this_thread::get_id())
      m_acceptThread.join();
  }
  {
    // Connections that left the list before the walk may still be saying farewell.
    std::unique_lock<std::mutex> guard(m_threadsLock);
    m_threadsDone.wait_for(guard, std::chrono::milliseconds(kConnectionWaitMs),
                           [this] { return m_threads == 0; });
  }
  CSection guard(&requestLock());
  closeKernelSession();
}

void WebServer::closeKernelSession() {
  // Requires: the request lock. Every connection has ended by now, so no proxy uses the kernel.
  WebSession::instance()->close();
}
