// WebServer: the server object, the process's one NTService. It reads the command line, opens the
// listening pipe, runs the accept loop that gives every accepted client a WebConnection with a
// thread of its own, keeps the list of live connections, reports statistics for the admin
// commands, and takes part in start-up and stop as a service or a console program, or as one
// member of a server pool that a parent starts with "-pool" and watches through shared memory.
//
// Locks: the request lock (process-wide: kernel work and the deletion of connections), the
// connection-list lock, the accept lock. Order: the request lock before the list lock; the print
// lock of the message log is always taken last.
#pragma once

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gate.h"
#include "ntservice.h"
#include "vrnk/export.h"
#include "vrnk/kzlpipe.h"
#include "vrnk/kzlstring.h"
#include "vrnk/sharedmem.h"
#include "vrnk/wintypes.h"

class WebConnection;

class VRNK_EXPORT WebServer : public NTService {
 public:
  static constexpr int kMajorVersion = 1;
  static constexpr const char* kMinorVersion = "1a";
  static constexpr const char* kBuild = "219";
  static constexpr int kFirstConnectionId = 10000;
  // Ports a listener may be given on the command line.
  static constexpr int kMinPort = 80;
  static constexpr int kMaxPort = 65535;
  // The setting (seconds) that bounds each send to a client, and its default.
  static constexpr const char* kSendLimitSetting = "MaxSendTime";
  static constexpr int kDefaultSendLimitSeconds = 30;
  // How long the shutdown waits for each connection's thread, and for stragglers at the end.
  static constexpr int kConnectionWaitMs = 10000;

  explicit WebServer(const CKZLString& serviceName);
  // Closes the listener. Requires: no server thread runs any more (see shutdownConnections).
  ~WebServer() override;

  // Command line, settings lines, the listener. 1 when the server can run.
  int OnInit(int argc, char** argv, int isService, int verbose) override;
  // "Running.", the start-up signal, the accept loop (inline in console, one-thread and pool
  // mode; on its own thread as a service, while this thread waits for the stop); then it stops
  // accepting and gives the connections up to 5.5 seconds to end by themselves.
  void Run() override;
  // Releases the waiting Run and stops accepting; callable any number of times, from any thread.
  void OnStop() override;
  void OnShutdown() override;
  // 1 only for the stop-when-idle control while no connection is open.
  int OnUserControl(uint32_t code) override;

  // One accepted connection's pipe, or null when the listener is gone or failed.
  virtual CKZLServerPipe* acceptConnection(int flag);
  virtual void closeListener();
  virtual void setAccepting(int accepting);
  virtual int getConnectionCount();
  virtual void getAddress(CKZLString& host, int& port);
  // The listening pipe on the port and address; returns the accept flag (1 when listening).
  // Raises what the pipe raises.
  virtual int openListener();

  // Reads the options; 0 (after logging why) when start-up must fail.
  int parseArgs(int argc, char** argv);
  void startAccepting();
  void acceptLoop();
  void poolStartup();
  void updatePoolLoad();
  // Lists a new connection for `pipe` (owned from here) and starts its thread (or, with
  // "-onethread", runs it here). Returns the thread's number, 0 when none was started.
  int addConnection(CKZLServerPipe* pipe);
  // Takes connection `id` off the list (several calls are harmless).
  void removeConnection(int id);
  // One line per connection: "id,peer,connected,idle,requests,bytes read,bytes written".
  void getConnectList(std::vector<CKZLString>& lines);
  // Version, up time, accepted and current connections.
  void getSrvStats(std::vector<CKZLString>& lines);
  // "%4d:%02d:%02d" of hours, minutes and seconds into `text` (at least 16 bytes).
  static void formatElapsed(int seconds, char* text);

  // Stops accepting for good: clears the accept flag and wakes the accept wait. A listener that
  // start-up opens after this is closed at once.
  void stopAccepting();
  // The orderly end of the connections: stop accepting; under the list lock mark the server as
  // stopping and shut every listed connection's socket down (each owner closes its own); wait up
  // to 10 s for each of them once; join the accept thread; wait (bounded) for every connection
  // thread to be gone; close the kernel session under the request lock. Callable again.
  void shutdownConnections();

  // The process-wide request lock (never destroyed: stray threads may still take it).
  static CRITICAL_SECTION& requestLock();
  // The request-trace switch (the request objects' own); off, and nothing turns it on.
  static int isRequestTracing();
  int isAccepting() const { return m_accepting.load(); }
  int getPort() const { return m_port; }
  int getSendLimitMs() const { return m_sendLimitMs; }
  bool isStopping() const { return m_stopping.load(); }

 private:
  // A listed connection and the gate its thread opens as its last act.
  struct Listed {
    WebConnection* connection;
    std::shared_ptr<OneShotGate> done;
  };
  void threadEnded();
  void closeKernelSession();
  void logCannotStartThread(int error);

  int m_majorVersion;
  CKZLString m_minorVersion;
  std::atomic<int> m_accepting{0};
  std::atomic<int> m_nextConnectionId{kFirstConnectionId};
  time_t m_startTime;
  CKZLString m_listenAddress;
  int m_port;
  CKZLServerPipe* m_pListener = nullptr;  // set and shut down under m_listenerLock
  int m_oneThread = 0;
  std::mutex m_acceptLock;
  bool m_pool = false;
  int m_poolIndex = 0;
  int m_poolEvent = 0;
  CUtlSharedMemory m_poolMemory;
  int m_sendLimitMs;

  // The connections and their done-gates, under the list lock.
  std::recursive_mutex m_listLock;
  std::vector<Listed> m_connections;
  std::atomic<bool> m_stopping{false};

  std::mutex m_listenerLock;
  bool m_stopRequested = false;

  std::mutex m_acceptThreadLock;
  std::thread m_acceptThread;

  // Connection threads alive.
  std::mutex m_threadsLock;
  std::condition_variable m_threadsDone;
  int m_threads = 0;
};
