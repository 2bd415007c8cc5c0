// The service shell (see ntservice.h). Its trace lines go straight to the server's sink at trace
// severity, which drops them; they mark the steps for anyone who lets trace lines through.
#include "ntservice.h"

#include <cerrno>
#include <cstring>

#include "logsink.h"
#include "platform/file.h"

using namespace platform;

std::atomic<NTService*> NTService::s_instance{nullptr};

namespace {

constexpr auto kRunPollInterval = std::chrono::milliseconds(5000);

template <class... Args>
void trace(const char* format, Args... args) {
  serverMessageSink(MSG_TRACE, format, args...);
}

}  // namespace

NTService::NTService(const char* serviceName)
    : m_pManager(&ServiceManager::process()), m_pEventLog(&systemEventLog()) {
  std::memset(m_szServiceName, 0, sizeof m_szServiceName);
  if (serviceName) std::strncpy(m_szServiceName, serviceName, sizeof m_szServiceName - 1);
  m_Status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
  InitializeCriticalSection(&m_sinkLock);
  s_instance.store(this);
}

NTService::~NTService() {
  NTService* self = this;
  s_instance.compare_exchange_strong(self, nullptr);
  {
    std::lock_guard<std::mutex> guard(m_eventLock);
    if (m_hEventSource) m_pEventLog->deregisterSource(m_hEventSource);
    m_hEventSource = 0;
  }
  DeleteCriticalSection(&m_sinkLock);
}

int NTService::StartDispatcher() {
  m_isService.store(1);
  m_stopLatch.arm();
  trace("Calling StartServiceCtrlDispatcher()");
  const bool ok = m_pManager->dispatch(m_szServiceName, &NTService::ServiceMain);
  trace("Returned from StartServiceCtrlDispatcher()");
  return ok ? 1 : 0;
}

void NTService::ServiceMain(uint32_t argc, char** argv) {
  NTService* self = instance();
  if (!self) return;
  trace("Entering NTService::ServiceMain()");
  const ServiceStatusHandle handle =
      self->m_pManager->registerHandler(self->m_szServiceName, &NTService::Handler);
  {
    std::lock_guard<std::mutex> guard(self->m_statusLock);
    self->m_Status.dwCurrentState = SERVICE_START_PENDING;
    self->m_hServiceStatus = handle;
  }
  if (!handle) {
    self->LogEvent(EVENTLOG_ERROR_TYPE, kEventHandlerNotRegistered);
    return;
  }
  if (self->Initialize(int(argc), argv)) {
    try {
      self->Run();
    } catch (...) {
      // A run that ends by an exception is a failed run: the exit code must not read as success.
      std::lock_guard<std::mutex> guard(self->m_statusLock);
      if (self->m_Status.dwWin32ExitCode == 0) {
        self->m_Status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        self->m_Status.dwServiceSpecificExitCode = 1;
      }
    }
  }
  self->SetStatus(SERVICE_STOPPED);
  trace("Leaving NTService::ServiceMain()");
}

int NTService::Initialize(int argc, char** argv) {
  trace("Entering NTService::Initialize()");
  SetStatus(SERVICE_START_PENDING);
  // The exit code of a failed start is the system error OnInit leaves behind; start from none, so
  // an error left over from before cannot be taken for it.
  errno = 0;
  int started = 0;
  try {
    started = OnInit(argc, argv, 1, 1);
  } catch (...) {
    started = 0;
  }
  const int error = platform::lastError();
  {
    std::lock_guard<std::mutex> guard(m_statusLock);
    m_Status.dwCheckPoint = 0;
    m_Status.dwWaitHint = 0;
    m_Status.dwServiceSpecificExitCode = 0;
    if (started) {
      m_Status.dwWin32ExitCode = 0;
    } else if (error != 0) {
      m_Status.dwWin32ExitCode = uint32_t(error);
    } else {
      m_Status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
      m_Status.dwServiceSpecificExitCode = 1;
    }
  }
  if (!started) {
    LogEvent(EVENTLOG_ERROR_TYPE, kEventInitFailed);
    SetStatus(SERVICE_STOPPED);
    return 0;
  }
  // Running is set before RUNNING is reported: from that report on a stop can arrive, and it
  // must find the flag set so that clearing it is not undone afterwards.
  m_bIsRunning.store(1);
  LogEvent(EVENTLOG_INFORMATION_TYPE, kEventStarted);
  SetStatus(SERVICE_RUNNING);
  trace("Leaving NTService::Initialize()");
  return 1;
}

bool NTService::reportStatusLocked() { return m_pManager->setStatus(m_hServiceStatus, m_Status); }

void NTService::SetStatus(uint32_t state) {
  bool reported;
  {
    std::lock_guard<std::mutex> guard(m_statusLock);
    trace("NTService::SetStatus(%lu, %lu)", static_cast<unsigned long>(m_hServiceStatus),
          static_cast<unsigned long>(state));
    m_Status.dwCurrentState = state;
    reported = reportStatusLocked();
  }
  trace("SetServiceStatus returned %d\n", reported ? 1 : 0);
}

platform::SERVICE_STATUS NTService::getStatus() const {
  std::lock_guard<std::mutex> guard(m_statusLock);
  return m_Status;
}

void NTService::Handler(uint32_t code) {
  NTService* self = instance();
  if (!self) return;
  try {
    if (self->m_stopHandled.load()) {
      // The stop has run; a repeated stop, a shutdown or a user control must not run it again.
      if (code == SERVICE_CONTROL_INTERROGATE) self->OnInterrogate();
    } else {
      bool refusedStop = false;
      if (code == kControlStopWhenIdle) {
        if (self->OnUserControl(code))
          code = SERVICE_CONTROL_STOP;
        else
          refusedStop = true;
      }
      switch (code) {
        case SERVICE_CONTROL_STOP:
          if (!self->m_stopHandled.exchange(true)) {
            self->SetStatus(SERVICE_STOP_PENDING);
            self->OnStop();
            self->m_bIsRunning.store(0);
            self->m_stopped.open();
            self->LogEvent(EVENTLOG_INFORMATION_TYPE, kEventStopped);
          }
          break;
        case SERVICE_CONTROL_PAUSE:
          self->OnPause();
          break;
        case SERVICE_CONTROL_CONTINUE:
          self->OnContinue();
          break;
        case SERVICE_CONTROL_INTERROGATE:
          self->OnInterrogate();
          break;
        case SERVICE_CONTROL_SHUTDOWN:
          self->OnShutdown();
          break;
        default:
          if (refusedStop) break;
          if (code >= 128) {
            if (!self->OnUserControl(code)) self->LogEvent(EVENTLOG_ERROR_TYPE, kEventUnhandledControl);
          } else {
            self->LogEvent(EVENTLOG_ERROR_TYPE, kEventUnhandledControl);
          }
          break;
      }
    }
  } catch (...) {
    // The handler runs on the dispatcher thread, which must survive any control.
  }
  std::lock_guard<std::mutex> guard(self->m_statusLock);
  self->reportStatusLocked();
}

int NTService::LogEvent(uint16_t type, uint32_t eventId, const char* s1, const char* s2,
                        const char* s3) {
  if (m_isService.load() != 1) return 0;
  const char* strings[3];
  uint16_t count = 0;
  for (const char* s : {s1, s2, s3})
    if (s) strings[count++] = s;
  std::lock_guard<std::mutex> guard(m_eventLock);
  if (!m_hEventSource) m_hEventSource = m_pEventLog->registerSource(m_szServiceName);
  if (!m_hEventSource) return 0;
  return m_pEventLog->reportEvent(m_hEventSource, type, eventId, count, strings) ? 1 : 0;
}

int NTService::IsInstalled() {
  if (m_iInstalled == kInstalledUnknown) m_iInstalled = kNotInstalled;
  return m_iInstalled == kInstalled ? 1 : 0;
}

void NTService::Run() {
  trace("Entering NTService::Run()");
  while (m_bIsRunning.load()) {
    trace("Sleeping...");
    m_stopped.waitFor(kRunPollInterval);
  }
  trace("Leaving NTService::Run()");
}

int NTService::OnInit(int, char**, int, int) {
  trace("NTService::OnInit()");
  return 1;
}

void NTService::OnStop() { trace("NTService::OnStop()"); }

int NTService::OnInterrogate() {
  std::lock_guard<std::mutex> guard(m_statusLock);
  return reportStatusLocked() ? 1 : 0;
}

void NTService::OnPause() { trace("NTService::OnPause()"); }

void NTService::OnContinue() { trace("NTService::OnContinue()"); }

void NTService::OnShutdown() { trace("NTService::OnShutdown()"); }

int NTService::OnUserControl(uint32_t code) {
  trace("NTService::OnUserControl(%8.8lXH)", static_cast<unsigned long>(code));
  return 0;
}
