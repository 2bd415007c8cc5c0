// The service manager of this platform. A process started as a service (the launcher enables it)
// runs its service entry on a service thread while the calling thread becomes the dispatcher: it
// turns SIGTERM and SIGINT into the stop control and runs the service's control handler for every
// control. Each status report is recorded (tests read the history) and, under a supervisor that
// set NOTIFY_SOCKET, announced to it as readiness, stopping and exit status datagrams.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

inline constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;

// Service states.
inline constexpr uint32_t SERVICE_STOPPED = 1;
inline constexpr uint32_t SERVICE_START_PENDING = 2;
inline constexpr uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr uint32_t SERVICE_RUNNING = 4;
inline constexpr uint32_t SERVICE_CONTINUE_PENDING = 5;
inline constexpr uint32_t SERVICE_PAUSE_PENDING = 6;
inline constexpr uint32_t SERVICE_PAUSED = 7;

// Controls; codes 128 to 255 belong to the service.
inline constexpr uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr uint32_t SERVICE_CONTROL_PAUSE = 2;
inline constexpr uint32_t SERVICE_CONTROL_CONTINUE = 3;
inline constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr uint32_t SERVICE_CONTROL_SHUTDOWN = 5;

inline constexpr uint32_t SERVICE_ACCEPT_STOP = 0x1;

// Error numbers this layer reports beside errno's: the process was not started as a service; the
// service failed with a code of its own (in the service-specific exit code).
inline constexpr int ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
inline constexpr uint32_t ERROR_SERVICE_SPECIFIC_ERROR = 1066;

struct SERVICE_STATUS {
  uint32_t dwServiceType;
  uint32_t dwCurrentState;
  uint32_t dwControlsAccepted;
  uint32_t dwWin32ExitCode;
  uint32_t dwServiceSpecificExitCode;
  uint32_t dwCheckPoint;
  uint32_t dwWaitHint;
};

// A registered control handler; 0 is "none".
using ServiceStatusHandle = uintptr_t;
using ServiceMainFunction = void (*)(uint32_t argc, char** argv);
using ServiceControlHandler = void (*)(uint32_t control);

class ServiceManager {
 public:
  ServiceManager() = default;
  ServiceManager(const ServiceManager&) = delete;
  ServiceManager& operator=(const ServiceManager&) = delete;

  // The process's own manager. Never destroyed.
  static ServiceManager& process();

  // Marks the process as started as a service. The service entry gets these arguments, with
  // argv[0] replaced by the service name.
  void enable(int argc, const char* const* argv);

  // Runs the service `name`: blocks SIGTERM and SIGINT on the calling thread (threads started
  // from now on inherit that), runs `main` on a new service thread and, on the calling thread,
  // hands controls to the registered handler until the service thread ends. Controls that arrive
  // before the service reported a state other than START_PENDING are held back and delivered once
  // it runs; controls that arrive while it stops or has stopped are dropped. Returns true after
  // the service thread ended; false at once, with errno ERROR_FAILED_SERVICE_CONTROLLER_CONNECT,
  // when the process was not enabled as a service, or with the system's errno.
  bool dispatch(const char* name, ServiceMainFunction main);

  // Registers the service's control handler; 0 (errno EPERM) when registration is refused.
  ServiceStatusHandle registerHandler(const char* name, ServiceControlHandler handler);
  // Records a status report of the service registered under `handle`. False (errno EINVAL) for
  // any other handle.
  bool setStatus(ServiceStatusHandle handle, const SERVICE_STATUS& status);

  // Queues a control for the handler as if it had come from outside; callable from any thread,
  // the handler included. Signals become controls through this.
  void postControl(uint32_t control);

  // Every status report so far, in order.
  std::vector<SERVICE_STATUS> reports() const;
  // The names handlers were registered under, in order.
  std::vector<std::string> registrations() const;
  // Makes later handler registrations fail (or succeed again).
  void refuseRegistration(bool refuse);

 private:
  // Runs queued controls that may be delivered now, without holding m_lock during a call.
  void deliverQueued();
  void wake();

  mutable std::mutex m_lock;
  bool m_enabled = false;
  std::vector<std::string> m_args;
  bool m_refuse = false;
  ServiceStatusHandle m_handle = 0;
  ServiceStatusHandle m_nextHandle = 1;
  ServiceControlHandler m_handler = nullptr;
  uint32_t m_state = 0;  // last reported state; 0 before the first report
  uint32_t m_notifiedState = 0;
  std::deque<uint32_t> m_queue;
  int m_wakeFd = -1;
  bool m_serviceEnded = false;
  std::vector<SERVICE_STATUS> m_reports;
  std::vector<std::string> m_registrations;
};

// The control a signal stands for: SIGTERM and SIGINT stop the service; 0 for every other signal.
uint32_t controlForSignal(int signal);

// What a status report tells a supervisor ("READY=1\nSTATUS=Running", ...); "" for states it is
// not told about.
std::string supervisorMessage(const SERVICE_STATUS& status);
// Sends `message` as one datagram to the AF_UNIX socket named by NOTIFY_SOCKET (a path, or an
// abstract name written with a leading "@"). False when the variable is unset or the send fails.
bool notifySupervisor(const std::string& message);

}  // namespace platform
