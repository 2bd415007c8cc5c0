// The service manager (see service.h). The dispatcher waits in poll(2) on a signalfd for the stop
// signals and an eventfd that status reports, posted controls and the end of the service thread
// ring; it is the one place the dispatcher waits.
#include "platform/service.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace platform {

namespace {

// The signals that stop the service, shared by the thread mask and the signalfd in dispatch so the
// two cannot differ.
sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// Reads every pending signal off the descriptor and returns the controls they stand for.
std::vector<uint32_t> drainSignals(int fd) {
  std::vector<uint32_t> controls;
  signalfd_siginfo info;
  // The descriptor is non-blocking, so the loop ends when a read fails because nothing is pending.
  while (::read(fd, &info, sizeof info) == ssize_t(sizeof info)) {
    if (uint32_t control = controlForSignal(int(info.ssi_signo))) controls.push_back(control);
  }
  return controls;
}

}  // namespace

ServiceManager& ServiceManager::process() {
  // Allocated once and never deleted, so threads still running during process exit do not meet a
  // destroyed mutex.
  static ServiceManager* manager = new ServiceManager;
  return *manager;
}

void ServiceManager::enable(int argc, const char* const* argv) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_enabled = true;
  m_args.clear();
  for (int i = 0; i < argc; ++i) m_args.emplace_back(argv && argv[i] ? argv[i] : "");
  // Keeps m_args non-empty once enabled, which dispatch relies on when it overwrites args[0].
  if (m_args.empty()) m_args.emplace_back();
}

// Runs `main` on its own thread while the calling thread delivers controls, and returns true only
// after that thread has ended. False means the service was not started, with the reason in errno.
bool ServiceManager::dispatch(const char* name, ServiceMainFunction main) {
  std::vector<std::string> args;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_enabled) {
      errno = ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
      return false;
    }
    args = m_args;
  }
  args[0] = name ? name : "";

  const sigset_t set = stopSignals();
  sigset_t previous;
  // Blocking must come before the thread starts, because a new thread inherits the mask. An
  // unblocked SIGTERM would take its normal action instead of reaching the signalfd. The call
  // returns its error code rather than setting errno.
  if (int rc = ::pthread_sigmask(SIG_BLOCK, &set, &previous)) {
    errno = rc;
    return false;
  }
  const int sigFd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  // Stays -1 when signalfd failed, so the single check below covers both descriptors.
  const int wakeFd = sigFd < 0 ? -1 : ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) {
    const int saved = errno;
    if (sigFd >= 0) ::close(sigFd);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_wakeFd = wakeFd;
    m_serviceEnded = false;
    // State 0 means nothing reported yet: controls are held back, and a first report with any
    // other state counts as a change.
    m_state = 0;
    m_notifiedState = 0;
  }

  std::vector<char*> argv;
  // The pointers refer into `args`, which must stay unchanged until the service thread is joined.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::thread service([this, main, &argv] {
    try {
      // The count leaves out the closing null pointer: one argument gives argv.size() 2 and a
      // count of 1.
      main(uint32_t(argv.size() - 1), argv.data());
    } catch (...) {
      // Nothing may leave a thread's body; the service ends as if its entry had returned.
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_serviceEnded = true;
    wake();
  });

  for (;;) {
    pollfd fds[2] = {{sigFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    const std::vector<uint32_t> controls = drainSignals(sigFd);
    uint64_t rings;
    // Reset the eventfd before looking at the queue and m_serviceEnded. A ring arriving later then
    // makes the next poll return at once, so no change is missed.
    while (::read(wakeFd, &rings, sizeof rings) == ssize_t(sizeof rings)) {
    }
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_queue.insert(m_queue.end(), controls.begin(), controls.end());
    }
    deliverQueued();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_serviceEnded) break;
  }
  service.join();

  // Stop signals that came in after the service ended are consumed here rather than acted on
  // once they are unblocked.
  drainSignals(sigFd);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.clear();
    // Cleared under the lock before the descriptor is closed, so a late wake cannot write to a
    // closed or reused number.
    m_wakeFd = -1;
    m_handler = nullptr;
    // Handles start being refused here: setStatus rejects 0 and anything that differs from
    // m_handle.
    m_handle = 0;
  }
  ::close(wakeFd);
  ::close(sigFd);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return true;
}

// Hands queued controls to the handler in arrival order, on the dispatching thread. State is
// checked again before each one: with two stops queued, if the handler reports
// SERVICE_STOP_PENDING for the first, the second is discarded.
void ServiceManager::deliverQueued() {
  std::unique_lock<std::mutex> guard(m_lock);
  while (!m_queue.empty()) {
    if (m_state == SERVICE_STOP_PENDING || m_state == SERVICE_STOPPED) {
      m_queue.clear();
      break;
    }
    if (!m_handler || m_state == 0 || m_state == SERVICE_START_PENDING) break;  // held back
    const uint32_t control = m_queue.front();
    m_queue.pop_front();
    ServiceControlHandler handler = m_handler;
    // The handler runs unlocked because it may call setStatus, which takes the same non-recursive
    // mutex.
    guard.unlock();
    handler(control);
    guard.lock();
  }
}

void ServiceManager::wake() {
  // Requires m_lock.
  if (m_wakeFd >= 0) {
    // Writes add to the eventfd's counter, so several rings before a read merge into one wake-up.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
  }
}

ServiceStatusHandle ServiceManager::registerHandler(const char* name, ServiceControlHandler handler) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_refuse || !handler) {
    errno = EPERM;
    return 0;
  }
  m_registrations.emplace_back(name ? name : "");
  m_handler = handler;
  m_handle = m_nextHandle++;
  return m_handle;
}

// Records every accepted report, but tells the supervisor only when the state differs from the
// last one notified. Repeated SERVICE_START_PENDING reports therefore send one message.
bool ServiceManager::setStatus(ServiceStatusHandle handle, const SERVICE_STATUS& status) {
  std::string message;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (handle == 0 || handle != m_handle) {
      errno = EINVAL;
      return false;
    }
    m_reports.push_back(status);
    m_state = status.dwCurrentState;
    if (m_state != m_notifiedState) {
      m_notifiedState = m_state;
      message = supervisorMessage(status);
    }
    // Rings even when the state is unchanged, so the dispatcher looks again at controls it held
    // back.
    wake();
  }
  // Sent after the lock is released, so a slow socket does not hold up the dispatcher or other
  // callers. The result is ignored: a report succeeds without a supervisor.
  if (!message.empty()) notifySupervisor(message);
  return true;
}

void ServiceManager::postControl(uint32_t control) {
  std::lock_guard<std::mutex> guard(m_lock);
  // A control posted before the service is running stays queued until deliverQueued may pass it
  // on.
  m_queue.push_back(control);
  wake();
}

std::vector<SERVICE_STATUS> ServiceManager::reports() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_reports;
}

std::vector<std::string> ServiceManager::registrations() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_registrations;
}

void ServiceManager::refuseRegistration(bool refuse) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_refuse = refuse;
}

uint32_t controlForSignal(int signal) {
  // 0 stands for no control, and drainSignals skips it.
  return signal == SIGTERM || signal == SIGINT ? SERVICE_CONTROL_STOP : 0;
}

std::string supervisorMessage(const SERVICE_STATUS& status) {
  switch (status.dwCurrentState) {
    case SERVICE_START_PENDING:
      return "STATUS=Starting";
    case SERVICE_RUNNING:
      return "READY=1\nSTATUS=Running";
    case SERVICE_STOP_PENDING:
      return "STOPPING=1\nSTATUS=Stopping";
    case SERVICE_STOPPED:
      return "STOPPING=1\nSTATUS=Stopped\nEXIT_STATUS=" + std::to_string(status.dwWin32ExitCode);
    default:
      // An empty text makes setStatus send nothing for other states.
      return "";
  }
}

bool notifySupervisor(const std::string& message) {
  const char* target = std::getenv("NOTIFY_SOCKET");
  if (!target || (target[0] != '/' && target[0] != '@')) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t length = std::strlen(target);
  // Equal length is refused too, leaving room for the terminator that the zeroed address supplies.
  if (length >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address.sun_path, target, length);
  // An abstract name starts with a zero byte and is exactly as long as given.
  if (target[0] == '@') address.sun_path[0] = '\0';
  // A path counts its terminator and an abstract name does not: "/run/x" adds 7 bytes to the
  // offset, "@abc" adds 4.
  const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + length + (target[0] == '/' ? 1 : 0));

  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const ssize_t sent = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), size);
  // close may overwrite errno, so the send's result is kept for the caller.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return sent == ssize_t(message.size());
}

}  // namespace platform
