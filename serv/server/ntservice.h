// NTService: the service shell of the server. One object per process (the server derives from it).
// In service mode it connects the process to the service manager: the dispatcher runs on the
// launcher's thread, the service entry on a service thread, and control codes become calls of the
// virtual operations. It reports events to the event log and holds the state of the server's log
// sink and log file (logsink.h). In console mode only the virtual operations are used.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>

#include "gate.h"
#include "platform/eventlog.h"
#include "platform/service.h"
#include "vrnk/export.h"
#include "vrnk/global.h"
#include "vrnk/kzlfile.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"
#include "vrnk/wintypes.h"

class VRNK_EXPORT NTService : public CKZLObject {
 public:
  // Event ids reported to the event log.
  static constexpr uint32_t kEventHandlerNotRegistered = 103;
  static constexpr uint32_t kEventInitFailed = 104;
  static constexpr uint32_t kEventStarted = 105;
  static constexpr uint32_t kEventUnhandledControl = 106;
  static constexpr uint32_t kEventStopped = 108;
  static constexpr uint32_t kEventLogLine = 109;
  // User control that stops the service when OnUserControl agrees.
  static constexpr uint32_t kControlStopWhenIdle = 129;
  // Installed-state cache values.
  static constexpr int kInstalledUnknown = 100;
  static constexpr int kInstalled = 101;
  static constexpr int kNotInstalled = 102;

  // Keeps at most 63 characters of the name and becomes the process's service object.
  explicit NTService(const char* serviceName);
  NTService(const NTService&) = delete;
  NTService& operator=(const NTService&) = delete;
  ~NTService() override;

  // The process's service object, null while none exists.
  static NTService* instance() { return s_instance.load(); }

  // Runs the process as a service (see platform::ServiceManager::dispatch): arms the stop latch
  // and returns when the service has stopped, or at once (0) when the process was not started as
  // a service. Returns 1 after a run.
  int StartDispatcher();
  // Service entry, on the service thread: registers the control handler, initialises, runs, and
  // reports the final STOPPED.
  static void ServiceMain(uint32_t argc, char** argv);
  // START_PENDING, OnInit, then RUNNING (1) or STOPPED (0). A failed start always leaves a
  // non-zero exit code: the system error OnInit left, else ERROR_SERVICE_SPECIFIC_ERROR.
  int Initialize(int argc, char** argv);
  // Stores `state` in the status record and reports the record.
  void SetStatus(uint32_t state);
  // Control handler, on the dispatcher thread. A stop (STOP, or the user control 129 that
  // OnUserControl turns into one) runs once: after it, every control but INTERROGATE is ignored.
  // Every call ends by reporting the current status.
  static void Handler(uint32_t code);
  // Reports an event with the non-null strings; only in service mode. Registers the event source
  // on first use. Returns 1 when the event was reported.
  int LogEvent(uint16_t type, uint32_t eventId, const char* s1 = nullptr, const char* s2 = nullptr,
               const char* s3 = nullptr);
  // Whether the service is installed. This platform's manager installs nothing: always 0.
  int IsInstalled();

  // Base run: waits while running, waking at least every 5 seconds.
  virtual void Run();
  virtual int OnInit(int argc, char** argv, int isService, int verbose);
  virtual void OnStop();
  virtual int OnInterrogate();
  virtual void OnPause();
  virtual void OnContinue();
  virtual void OnShutdown();
  // Codes 128 and above; returns 1 when the code was handled.
  virtual int OnUserControl(uint32_t code);

  // The service manager and event log this object uses: the process's own unless replaced (tests
  // hand in recording ones). Set before StartDispatcher; they must outlive the object.
  void useServiceManager(platform::ServiceManager& manager) { m_pManager = &manager; }
  void useEventLog(platform::EventLog& log) { m_pEventLog = &log; }

  const char* getName() const { return m_szServiceName; }
  platform::SERVICE_STATUS getStatus() const;
  int isRunning() const { return m_bIsRunning.load(); }
  int isService() const { return m_isService.load(); }
  // The stop latch: the server's Run waits on it in service mode, its OnStop opens it.
  OneShotGate& stopLatch() { return m_stopLatch; }

  // The log sink's work on this object (logsink.cpp). Never raises.
  void sinkLine(eMSG_SEVERITY severity, const char* format, va_list args) noexcept;

 protected:
  char m_szServiceName[64];
  std::atomic<int> m_bIsRunning{0};
  std::atomic<int> m_isService{0};
  OneShotGate m_stopLatch;

 private:
  bool reportStatusLocked();  // Requires: m_statusLock.
  void writeLogFile(class CProps* props, char* line, int length);

  static std::atomic<NTService*> s_instance;

  // The status record and its handle; written by the service and the dispatcher thread.
  mutable std::mutex m_statusLock;
  platform::ServiceStatusHandle m_hServiceStatus = 0;
  platform::SERVICE_STATUS m_Status;
  std::atomic<bool> m_stopHandled{false};
  // Opened when the stop clears the running flag; the base Run waits on it.
  OneShotGate m_stopped;

  // Log sink and log file, under the sink lock.
  CRITICAL_SECTION m_sinkLock;
  CKZLString m_logFilePath;
  CKZLFile m_logFile;
  int m_logFileOpen = 0;
  unsigned m_logLineCount = 0;

  std::mutex m_eventLock;
  platform::EventSourceHandle m_hEventSource = 0;
  int m_iInstalled = kInstalledUnknown;

  platform::ServiceManager* m_pManager;
  platform::EventLog* m_pEventLog;
};
