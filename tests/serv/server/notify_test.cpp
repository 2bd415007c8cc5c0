// Status reports reach a supervisor named by NOTIFY_SOCKET as datagrams: readiness, stopping and
// the exit status, over a socket path or an abstract name.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testservice.h"

namespace {

// A datagram socket standing in for the supervisor, bound to `name` ("/path" or "@abstract").
class Supervisor {
 public:
  // NOTIFY_SOCKET is set even when the bind fails, so a test has to check bound() before it runs a
  // service against this name.
  explicit Supervisor(const std::string& name) : m_name(name) {
    // Non-blocking, so that messages() comes back once the queue is empty instead of waiting for a
    // datagram that never arrives.
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    // An abstract name starts with a zero byte in the address; the '@' is only its spelling in the
    // variable, so it is overwritten after the copy.
    if (name[0] == '@') address.sun_path[0] = '\0';
    // The length covers just the bytes of the name. In an abstract address each byte counted
    // belongs to the name, so passing the size of the whole structure would bind a different one,
    // padded with zeros.
    const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
    m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0;
    ::setenv("NOTIFY_SOCKET", name.c_str(), 1);
  }
  ~Supervisor() {
    ::unsetenv("NOTIFY_SOCKET");
    ::close(m_fd);
    // A bound path stays in the file system after the close and would make the next bind to it
    // fail. An abstract name goes away with its socket.
    if (m_name[0] == '/') std::filesystem::remove(m_name);
  }
  bool bound() const { return m_bound; }
  // Every datagram received so far.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    char buffer[512];
    // Each recv takes one whole datagram, so one entry is one report, cut at 512 bytes. The first
    // -1, normally the empty queue, ends the loop.
    for (ssize_t n; (n = ::recv(m_fd, buffer, sizeof buffer, 0)) >= 0;) out.emplace_back(buffer, size_t(n));
    return out;
  }

 private:
  std::string m_name;
  int m_fd;
  bool m_bound;
};

// The process id keeps test processes running side by side apart. Tests within one process share
// the name, which works because each Supervisor gives it up in its destructor.
std::string socketName(bool abstract) {
  const std::string unique = "vrnk-notify-" + std::to_string(::getpid());
  return abstract ? "@" + unique : (std::filesystem::temp_directory_path() / unique).string();
}

class SupervisorNotification : public ::testing::TestWithParam<bool> {};

TEST_P(SupervisorNotification, TellsReadinessStoppingAndExitStatus) {
  Supervisor supervisor(socketName(GetParam()));
  ASSERT_TRUE(supervisor.bound());
  TestService service;
  service.postDuringRun = {1};
  service.runAsService();
  // The datagrams wait in the socket until they are read, so the whole run can be checked in order
  // after runAsService returned.
  EXPECT_EQ(supervisor.messages(),
            (std::vector<std::string>{"STATUS=Starting", "READY=1\nSTATUS=Running",
                                      "STOPPING=1\nSTATUS=Stopping",
                                      "STOPPING=1\nSTATUS=Stopped\nEXIT_STATUS=0"}));
}

TEST_P(SupervisorNotification, FailedStartIsNeverReadyAndExitsNonZero) {
  Supervisor supervisor(socketName(GetParam()));
  ASSERT_TRUE(supervisor.bound());
  TestService service;
  // initErrno stays 0, so the start fails without a system error and the exit status is 1066, the
  // code used for a failure of the service's own.
  service.initResult = 0;
  service.runAsService();
  EXPECT_EQ(supervisor.messages(), (std::vector<std::string>{
                                       "STATUS=Starting", "STOPPING=1\nSTATUS=Stopped\nEXIT_STATUS=1066"}));
}

// Bool() yields false and then true, and socketName turns false into the path and true into the
// abstract name.
INSTANTIATE_TEST_SUITE_P(PathAndAbstractName, SupervisorNotification, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Abstract" : "Path"; });

TEST(SupervisorNotification, NothingIsSentWithoutASupervisor) {
  ::unsetenv("NOTIFY_SOCKET");
  EXPECT_FALSE(platform::notifySupervisor("READY=1"));
  ::setenv("NOTIFY_SOCKET", "relative/name", 1);  // neither a path nor an abstract name
  EXPECT_FALSE(platform::notifySupervisor("READY=1"));
  ::unsetenv("NOTIFY_SOCKET");
}

}  // namespace
