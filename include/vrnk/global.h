// CGlobal: the process-wide state of the library (settings, running server, connection count,
// server thread, shutdown flag) and the message log every subsystem writes through. CSection: the
// scoped lock used around critical sections.
#pragma once

#include <atomic>
#include <cstdarg>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"
#include "vrnk/perfcounters.h"
#include "vrnk/wintypes.h"

class CProps;
class WebServer;

enum eMSG_SEVERITY : int {
  MSG_TRACE = 1,          // trace lines; the server's sink drops them
  MSG_INFO = 2,           // information and traces
  MSG_REQUEST_ERROR = 3,  // errors of a single request or operation
  MSG_THREAD_ERROR = 4,   // errors at start-up and inside threads
  MSG_FATAL = 5,          // fatal start-up errors
};

// The message sink. messageLog always calls it with the format "%s" and the finished text.
typedef void (*MessageCallback)(eMSG_SEVERITY severity, const char* format, ...);

class VRNK_EXPORT CGlobal : public virtual CKZLObject {
 public:
  // Longest text a log line holds, terminator included; longer texts are cut.
  static constexpr int kMessageBufferSize = 8192;

  // Installs the process-wide sink; null switches logging off. Called on the start-up thread.
  static void setMessageCallback(MessageCallback callback);
  // Formats one line (cut at kMessageBufferSize - 1 bytes) and hands it to the sink under the print
  // lock. Returns the length handed over, or 0 when no sink is installed (nothing is formatted).
  static int messageLog(eMSG_SEVERITY severity, const char* format, ...)
      __attribute__((format(printf, 2, 3)));
  static int messageLogV(eMSG_SEVERITY severity, const char* format, va_list args);
  // messageLog with severity 2.
  static int messagePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void initCS();

  static void setWebServerObj(WebServer* server) { m_pWebServer.store(server); }
  static WebServer* getWebServerObj() { return m_pWebServer.load(); }
  static void setNumConnects(int n) { m_numConnects.store(n, std::memory_order_relaxed); }
  static int getNumConnects() { return m_numConnects.load(std::memory_order_relaxed); }
  static void setServerThread(void* thread) { m_serverThread.store(thread); }
  static void* getServerThread() { return m_serverThread.load(); }
  static void setShutdown() { m_fIsInShutdown.store(1); }
  static int isInShutdown() { return m_fIsInShutdown.load(); }
  static void setIsNTService(int isService) { m_bIsService.store(isService); }
  static int getIsNTService() { return m_bIsService.load(); }

  // The settings singleton, created on first use (null when memory is exhausted).
  static CProps* getPropsObj() {
    CProps* props = m_pProps.load();
    return props ? props : makePropsObj();
  }
  // Whether available memory is above the settings' limit.
  static int checkVM();
  // Creates the large-value heap from the settings.
  static void initUTL();

  // 1 when the platform counts as the NT family; asked once per process.
  static int isWindowsNT();
  // Makes the executable's directory the current directory; failures are ignored.
  static void setWorkingDir();
  // The current directory, ending in "/".
  static CKZLString getWorkingDir();

  // Releases the process globals at the end of shutdown. The print lock survives (threads that
  // outlived the shutdown waits may still log).
  static void dtor();

 private:
  CGlobal() = default;

  // getPropsObj's first use: the new settings, or the ones another thread made first.
  static CProps* makePropsObj();

  static std::atomic<CProps*> m_pProps;
  static std::atomic<WebServer*> m_pWebServer;
  static std::atomic<MessageCallback> m_messageCallback;
  static std::atomic<int> m_bInitCSCalled;
  static std::atomic<int> m_numConnects;
  static std::atomic<void*> m_serverThread;
  static std::atomic<int> m_fIsInShutdown;
  static std::atomic<int> m_bIsWindowsNT;
  static std::atomic<int> m_bIsService;
};

// Enters a critical section for the lifetime of the guard.
class VRNK_EXPORT VRNK_SCOPED_CAPABILITY CSection : public CKZLObject {
 public:
  explicit CSection(CRITICAL_SECTION* section) VRNK_ACQUIRE(section) : m_pSection(section) {
    EnterCriticalSection(m_pSection);
  }
  ~CSection() override VRNK_RELEASE() { LeaveCriticalSection(m_pSection); }
  CSection(const CSection&) = delete;
  CSection& operator=(const CSection&) = delete;

 private:
  CRITICAL_SECTION* m_pSection;
};
