// The servers the network benchmarks start themselves: the real launcher on a loopback port with a
// settings file of its own, and a throw-away PostgreSQL cluster as the reference (initdb into a
// temporary directory, a loopback port, stopped and removed at the end). Run as root, the cluster
// belongs to the postgres user, since initdb refuses to run as root.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace benchservers {

inline int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

// A connected loopback socket with TCP_NODELAY, retried for up to ten seconds; -1 when none.
inline int connectTo(int port) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      const int on = 1;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return s;
    }
    ::close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

inline void pinTo(pid_t pid, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(pid, sizeof set, &set);
}

// ---- the server under test

struct Server {
  pid_t pid = -1;
  int port = 0;
  std::string dir;
};

// A fresh temporary working directory for a server, on a free port; dir stays empty when the
// directory could not be made.
inline Server makeServerDir(const char* prefix) {
  Server server;
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) return server;
  server.dir = pattern;
  server.port = freePort();
  return server;
}

// Writes the settings file (the given values under the server's parameters key) into the server's
// directory and starts the program on its port, pinned to cpu unless that is negative. Exits the
// benchmark when the server does not answer.
inline void launchServer(Server& server, const std::string& program, const std::string& values,
                         int cpu, const char* benchName) {
  const std::string registry = server.dir + "/varnisk.reg";
  if (std::FILE* f = std::fopen(registry.c_str(), "w")) {
    std::fprintf(f,
                 "Windows Registry Editor Version 5.00\n\n"
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Varnisk Server\\Parameters]\n%s",
                 values.c_str());
    std::fclose(f);
  }
  const std::string port = std::to_string(server.port);
  server.pid = ::fork();
  if (server.pid == 0) {
    if (cpu >= 0) pinTo(0, cpu);
    ::setenv("VRNK_REGISTRY", registry.c_str(), 1);
    std::freopen("/dev/null", "w", stdout);
    ::execl(program.c_str(), program.c_str(), "-port", port.c_str(), (char*)nullptr);
    ::_exit(127);
  }
  const int probe = connectTo(server.port);
  if (probe < 0) {
    std::fprintf(stderr, "%s: the server did not start\n", benchName);
    std::exit(1);
  }
  ::close(probe);
}

inline void stopServer(Server& server) {
  if (server.pid > 0) {
    ::kill(server.pid, SIGTERM);
    int status = 0;
    ::waitpid(server.pid, &status, 0);
  }
  std::error_code ignored;
  if (!server.dir.empty()) std::filesystem::remove_all(server.dir, ignored);
}

// ---- the PostgreSQL reference

struct Postgres {
  std::string bin, dir, conninfo, runAs;
  bool ok = false;  // the cluster runs (and whatever the benchmark set up on it succeeded)
};

inline std::string commandOutput(const char* command) {
  std::string out;
  if (std::FILE* p = ::popen(command, "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) out += line;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// A cluster with a trust login for user "bench", started with the given extra server options
// ("-c name=value ..."); ok stays false when there is no PostgreSQL or it did not start.
inline Postgres startPostgres(const std::string& options) {
  Postgres pg;
  pg.bin = commandOutput("pg_config --bindir 2>/dev/null");
  if (pg.bin.empty() || ::access((pg.bin + "/initdb").c_str(), X_OK) != 0) return pg;
  char dir[] = "/tmp/vrnk-pg-XXXXXX";
  if (!::mkdtemp(dir)) return pg;
  pg.dir = dir;
  if (::geteuid() == 0) {
    const passwd* user = ::getpwnam("postgres");
    if (!user) return pg;
    if (::chown(dir, user->pw_uid, user->pw_gid) != 0) return pg;
    pg.runAs = "runuser -u postgres -- ";
  }
  const int port = freePort();
  const std::string data = pg.dir + "/data";
  const std::string init = pg.runAs + "'" + pg.bin + "/initdb' -D '" + data +
                           "' -A trust -U bench --no-sync -E UTF8 >/dev/null 2>&1";
  if (std::system(init.c_str()) != 0) return pg;
  const std::string start = pg.runAs + "'" + pg.bin + "/pg_ctl' -D '" + data + "' -l '" + pg.dir +
                            "/log' -w -o \"-p " + std::to_string(port) + " -k '" + pg.dir +
                            "' -c listen_addresses=127.0.0.1 " + options +
                            "\" start >/dev/null 2>&1";
  if (std::system(start.c_str()) != 0) return pg;
  pg.conninfo = "host=127.0.0.1 port=" + std::to_string(port) + " user=bench dbname=postgres";
  pg.ok = true;
  return pg;
}

inline void stopPostgres(Postgres& pg) {
  if (pg.dir.empty()) return;
  if (!pg.bin.empty())
    std::system((pg.runAs + "'" + pg.bin + "/pg_ctl' -D '" + pg.dir +
                 "/data' -m fast -w stop >/dev/null 2>&1")
                    .c_str());
  std::system(("rm -rf '" + pg.dir + "'").c_str());
}

}  // namespace benchservers
