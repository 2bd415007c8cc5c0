// vrnksrvr: the server's launcher. It loads the server module, prints the server's log lines and
// runs the server in one of two modes:
//   vrnksrvr [options]            console mode: Ctrl-C or SIGTERM stops the server in order
//   vrnksrvr --service [options]  service mode under the platform's service manager (its standard
//                                 descriptors are put on /dev/null; SIGTERM stops it)
// The options go to the server ("-port N", "-ipaddress A", "-onethread", "-pool i,e,name,size").
// The exit status is 0 after a normal run and non-zero whenever the server could not start.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using HostLog = void (*)(const char* text, int severity, int isService);
using WebMain = int (*)(int isService, int verbose, HostLog hostLog, int argc, char** argv);
using ShutdownServer = void (*)();

constexpr const char* kModuleName = "libvrnkserv.so";

std::atomic<bool> g_started{false};

// The server's log callback: runs under the server's print lock, so it only prints.
void printLine(const char* text, int severity, int) {
  if (!text) {
    g_started.store(true);  // the server is ready for clients
    return;
  }
  std::FILE* out = severity >= 4 ? stderr : stdout;
  std::fputs(text, out);
  const size_t n = std::strlen(text);
  if (n == 0 || text[n - 1] != '\n') std::fputc('\n', out);
  std::fflush(out);
}

std::string directoryOfExecutable() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  path[n] = 0;
  std::string text(path);
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

void* loadModule() {
  std::vector<std::string> candidates;
  const std::string here = directoryOfExecutable();
  if (!here.empty()) candidates.push_back(here + kModuleName);
#ifdef VRNK_SERV_MODULE
  candidates.push_back(VRNK_SERV_MODULE);
#endif
  candidates.push_back(kModuleName);
  std::string errors;
  for (const std::string& path : candidates) {
    if (path.find('/') != std::string::npos && ::access(path.c_str(), R_OK) != 0) continue;
    if (void* module = ::dlopen(path.c_str(), RTLD_NOW)) return module;
    if (const char* e = ::dlerror()) errors += std::string("\n  ") + e;
  }
  std::fprintf(stderr, "vrnksrvr: cannot load %s%s\n", kModuleName, errors.c_str());
  return nullptr;
}

bool toDevNull() {
  const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  for (int target = 0; target <= 2; ++target)
    if (::dup2(fd, target) < 0) ok = false;
  if (fd > 2) ::close(fd);
  return ok;
}

int exitStatus(int code) {
  // Statuses are cut to 8 bits: a code whose low byte is 0 must not read as success.
  if (code == 0) return 0;
  return (code & 0xFF) ? (code & 0xFF) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool service = false;
  std::vector<char*> args;
  args.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--service") == 0 && !service)
      service = true;
    else
      args.push_back(argv[i]);
  }
  args.push_back(nullptr);
  const int serverArgc = int(args.size()) - 1;

  void* module = loadModule();
  if (!module) return 1;
  auto webmain = reinterpret_cast<WebMain>(::dlsym(module, "webmain"));
  auto shutdownServer = reinterpret_cast<ShutdownServer>(::dlsym(module, "shutdownServer"));
  if (!webmain || !shutdownServer) {
    std::fprintf(stderr, "vrnksrvr: %s lacks webmain or shutdownServer\n", kModuleName);
    return 1;
  }

  int code;
  if (service) {
    // The service manager takes the stop signals over; it must start before any other thread.
    if (!toDevNull()) return 1;
    code = webmain(1, 1, printLine, serverArgc, args.data());
  } else {
    // Every thread the server starts inherits the mask; only the signal thread takes them.
    // A shell may start the launcher with these signals ignored; it still stops on them.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::thread signals([stops, shutdownServer] {
      int signal = 0;
      if (sigwait(&stops, &signal) == 0) shutdownServer();
    });
    signals.detach();
    code = webmain(0, 1, printLine, serverArgc, args.data());
  }
  std::fflush(stdout);
  std::fflush(stderr);
  int status = exitStatus(code);
  // A console server that never became ready did not start, whatever webmain said.
  if (!service && !g_started.load() && status == 0) status = 1;
  // The module stays loaded and static destructors are skipped: the signal thread may still wait.
  ::_exit(status);
}
