// Frames over loopback TCP (127.0.0.1) against the same bytes over raw sockets, in the same run:
//   roundtrip: a 12-byte frame sent and echoed back (17 bytes each way), time per round trip;
//   stream:    4 KB frames (4,101 bytes each on the wire) from one thread to another, bytes per
//              second of payload.
// The raw reference sends and receives whole frames with plain blocking send/recv (the echo
// receives exactly one frame's bytes, as a hand-written peer would).
// A round-trip run times ours and the raw echo together: two connections, one served by our pipes
// and one by raw sockets, and the same two threads (the benchmark's and the echo) going between
// them in rounds of kRound round trips (raw, ours, ours, raw, ...). Both figures of a repetition
// thus come from the same thread placement: unpinned, the scheduler puts the two threads on one
// CPU in some repetitions and on two in others, which changes a loopback round trip by about
// half, and the ratio taken within each repetition leaves that out. It reports per repetition
// "ours_us" and "raw_us" (time per round trip), their "ratio", and both threads' CPU time per
// round trip ("ours_cpu_us", "raw_cpu_us"); the table gives the medians and the median of the
// ratios, with the ratio of every repetition below.
// Each runs with both threads pinned to one CPU (VRNK_BENCH_CPU, or the one the program starts
// on) and unpinned (on any of the CPUs the program was started on, as taskset -c gives them;
// nothing pins or steers the threads then); ours with the idle limit (MaxIdleTime) off and on.
// Beside the real time of the streams, "cpu_us" is both threads' CPU time per iteration.
// Every loop is bounded in count and time: the peer threads stop at a count, a deadline or when
// the connection closes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "benchratio.h"
#include "vrnk/global.h"
#include "vrnk/kzlpipe.h"
#include "vrnk/props.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSmallPayload = 12;
constexpr int kStreamPayload = 4096;
constexpr int kFramesPerBatch = 256;
constexpr auto kPeerDeadline = std::chrono::seconds(60);
constexpr long kPeerMaxFrames = 50'000'000;

CProps& settings() {
  static CProps* props = [] {
    setenv("VRNK_REGISTRY", "/nonexistent/vrnk-frame-bench.reg", 1);
    return CGlobal::getPropsObj();
  }();
  return *props;
}

// The CPUs the program was started on (taskset): unpinned runs stay within them.
cpu_set_t& startCpus() {
  static cpu_set_t set = [] {
    cpu_set_t s;
    if (sched_getaffinity(0, sizeof s, &s) != 0) {
      CPU_ZERO(&s);
      for (int i = 0; i < CPU_SETSIZE; ++i) CPU_SET(i, &s);
    }
    return s;
  }();
  return set;
}

// The CPU of the pinned runs, the same for all of them: VRNK_BENCH_CPU, or the one the program
// started on.
int pinnedCpu() {
  static const int cpu = [] {
    const char* given = std::getenv("VRNK_BENCH_CPU");
    return given && *given ? std::atoi(given) : sched_getcpu();
  }();
  return cpu;
}

// Pins the calling thread to one CPU, or lets it run on any of the start CPUs again.
void pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (cpu >= 0) {
    CPU_SET(cpu, &set);
  } else {
    set = startCpus();
  }
  sched_setaffinity(0, sizeof set, &set);
}

// CPU time of the whole process (every thread) in microseconds.
double processCpuMicros() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// Both threads' CPU time per iteration, as counter "cpu_us": unlike the real time it leaves out
// the time other programs on the machine took from ours.
void countCpu(benchmark::State& state, double startMicros) {
  if (state.iterations() > 0)
    state.counters["cpu_us"] = (processCpuMicros() - startMicros) / double(state.iterations());
}

// A connected pair of pipes over loopback.
struct Connection {
  CKZLServerPipe listener{0, "127.0.0.1", 0};
  CKZLClientPipe* client = nullptr;
  CKZLServerPipe* server = nullptr;

  Connection() {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    getsockname(int(listener.getListenSocket()), reinterpret_cast<sockaddr*>(&local), &len);
    client = new CKZLClientPipe(ntohs(local.sin_port), "127.0.0.1", 0);
    server = new CKZLServerPipe(listener.Connect(), 0, false);
  }
  ~Connection() {
    delete client;
    delete server;
  }
  int clientSocket() { return int(client->getConnectionSocket()); }
  int serverSocket() { return int(server->getConnectionSocket()); }
};

bool recvAll(int s, char* buffer, int n) {
  for (int got = 0; got < n;) {
    const ssize_t r = ::recv(s, buffer + got, size_t(n - got), 0);
    if (r <= 0) return false;
    got += int(r);
  }
  return true;
}

bool sendAll(int s, const char* data, int n) {
  for (int sent = 0; sent < n;) {
    const ssize_t r = ::send(s, data + sent, size_t(n - sent), MSG_NOSIGNAL);
    if (r <= 0) return false;
    sent += int(r);
  }
  return true;
}

std::string frameBytes(int id, int payload) {
  std::string f(size_t(payload + 5), 'p');
  f[0] = char(0xBB);
  f[1] = char((payload + 2) >> 8);
  f[2] = char(payload + 2);
  f[3] = char(id >> 8);
  f[4] = char(id);
  return f;
}

// kRawGathered: the raw stream, each frame sent as header and payload gathered by sendmsg, the
// way the pipe sends them; it shows what the gathered send itself costs.
enum Variant { kRaw, kOursIdleOff, kOursIdleOn, kRawGathered };

// Round trips per round of a round-trip run: short enough that ours and the raw echo take turns
// many times in a repetition, long enough that the switch between connections weighs nothing.
constexpr int kRound = 200;

// Whether round `r` of a round-trip run is ours: raw, ours, ours, raw, raw, ours, ... so that
// neither goes first more often.
bool oursRound(long r) { return ((r >> 1) ^ r) & 1; }

// Echoes the frames of one round on `c`: raw bytes, or frames through our pipe.
bool echoRound(Connection& c, bool ours, CKZLVarBuffer& payload) {
  char buffer[kSmallPayload + 5];
  for (int i = 0; i < kRound; ++i) {
    if (!ours) {
      if (!recvAll(c.serverSocket(), buffer, sizeof buffer)) return false;
      if (!sendAll(c.serverSocket(), buffer, sizeof buffer)) return false;
    } else {
      int id = 0;
      const int n = c.server->Read(&id, payload);
      if (n <= 0) return false;
      if (c.server->Write(id, reinterpret_cast<char*>(payload.getBuffer()), n) != n + 5)
        return false;
    }
  }
  return true;
}

// One iteration is a round of ours and a round of the raw echo.
void roundTrip(benchmark::State& state, Variant variant, bool pinned) {
  settings().setMaxIdleTime(variant == kOursIdleOn ? 30 : 0);
  Connection raw, ours;
  const int cpu = pinned ? pinnedCpu() : -1;
  if (pinned) pinTo(cpu);
  std::thread echo([&] {
    if (pinned) pinTo(cpu);
    const auto deadline = Clock::now() + kPeerDeadline;
    CKZLVarBuffer payload(64, 64);
    for (long r = 0; r * kRound < kPeerMaxFrames && Clock::now() < deadline; ++r) {
      const bool isOurs = oursRound(r);
      if (!echoRound(isOurs ? ours : raw, isOurs, payload)) break;
    }
  });
  const std::string request = frameBytes(1, kSmallPayload);
  CKZLVarBuffer reply(64, 64);
  char buffer[kSmallPayload + 5];
  double seconds[2] = {0, 0};  // [raw, ours]
  double cpuMicros[2] = {0, 0};
  long round = 0;
  bool ok = true;
  for (auto _ : state) {
    for (int half = 0; half < 2 && ok; ++half, ++round) {
      const bool isOurs = oursRound(round);
      Connection& c = isOurs ? ours : raw;
      const double cpuStart = processCpuMicros();
      const auto start = Clock::now();
      for (int i = 0; i < kRound && ok; ++i) {
        if (!isOurs) {
          ok = sendAll(c.clientSocket(), request.data(), int(request.size())) &&
               recvAll(c.clientSocket(), buffer, sizeof buffer);
        } else {
          int id = 0;
          ok = c.client->Write(1, request.data() + 5, kSmallPayload) == kSmallPayload + 5 &&
               c.client->Read(&id, reply) == kSmallPayload;
        }
      }
      seconds[isOurs] += std::chrono::duration<double>(Clock::now() - start).count();
      cpuMicros[isOurs] += processCpuMicros() - cpuStart;
    }
    if (!ok) {
      state.SkipWithError("the echo failed");
      break;
    }
  }
  if (ok && state.iterations() > 0) {
    const double trips = double(state.iterations()) * kRound;
    state.counters["ours_us"] = seconds[1] * 1e6 / trips;
    state.counters["raw_us"] = seconds[0] * 1e6 / trips;
    state.counters["ratio"] = seconds[0] > 0 ? seconds[1] / seconds[0] : 0;
    state.counters["ours_cpu_us"] = cpuMicros[1] / trips;
    state.counters["raw_cpu_us"] = cpuMicros[0] / trips;
  }
  ::shutdown(raw.clientSocket(), SHUT_RDWR);  // ends the echo, whichever connection it waits on
  ::shutdown(ours.clientSocket(), SHUT_RDWR);
  echo.join();
  if (pinned) pinTo(-1);
  settings().setMaxIdleTime(0);
}

// The sender writes one batch of frames per signal; the benchmark thread receives them.
void stream(benchmark::State& state, Variant variant, bool pinned) {
  settings().setMaxIdleTime(variant == kOursIdleOn ? 30 : 0);
  Connection c;
  const int cpu = pinned ? pinnedCpu() : -1;
  if (pinned) pinTo(cpu);
  std::mutex lock;
  std::condition_variable wake;
  long batchesAsked = 0;
  bool stop = false;
  std::thread sender([&] {
    if (pinned) pinTo(cpu);
    const auto deadline = Clock::now() + kPeerDeadline;
    std::string f = frameBytes(2, kStreamPayload);
    // Ours sends as an output stream's flush does: the payload with room for the header before it.
    const CKZLPipe::Headroom room(f.data() + 5);
    for (long batch = 0; batch * kFramesPerBatch < kPeerMaxFrames; ++batch) {
      {
        std::unique_lock<std::mutex> guard(lock);
        if (!wake.wait_until(guard, deadline, [&] { return stop || batchesAsked > batch; })) return;
        if (stop) return;
      }
      for (int i = 0; i < kFramesPerBatch; ++i) {
        bool ok;
        if (variant == kRaw) {
          ok = sendAll(c.clientSocket(), f.data(), int(f.size()));
        } else if (variant == kRawGathered) {
          iovec pieces[2] = {{const_cast<char*>(f.data()), 5},
                             {const_cast<char*>(f.data()) + 5, size_t(kStreamPayload)}};
          msghdr m{};
          m.msg_iov = pieces;
          m.msg_iovlen = 2;
          ok = ::sendmsg(c.clientSocket(), &m, MSG_NOSIGNAL) == ssize_t(f.size());
        } else {
          ok = c.client->Write(2, f.data() + 5, kStreamPayload) == int(f.size());
        }
        if (!ok) return;
      }
    }
  });
  CKZLVarBuffer payload(kStreamPayload, 64);
  std::string buffer(size_t(kStreamPayload + 5), '\0');
  const double cpuStart = processCpuMicros();
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> guard(lock);
      ++batchesAsked;
    }
    wake.notify_one();
    bool ok = true;
    for (int i = 0; i < kFramesPerBatch && ok; ++i) {
      if (variant == kRaw || variant == kRawGathered) {
        ok = recvAll(c.serverSocket(), buffer.data(), int(buffer.size()));
      } else {
        int id = 0;
        ok = c.server->Read(&id, payload) == kStreamPayload;
      }
    }
    if (!ok) {
      state.SkipWithError("the stream failed");
      break;
    }
  }
  countCpu(state, cpuStart);
  {
    std::lock_guard<std::mutex> guard(lock);
    stop = true;
  }
  wake.notify_one();
  sender.join();
  if (pinned) pinTo(-1);
  settings().setMaxIdleTime(0);
  state.SetBytesProcessed(int64_t(state.iterations()) * kFramesPerBatch * kStreamPayload);
}

const char* const kVariantNames[] = {"raw", "ours_idle_off", "ours_idle_on", "raw_gathered"};

std::string runName(const char* what, int variant, bool pinned) {
  return std::string("frames/") + what + "/" + kVariantNames[variant] +
         (pinned ? "/pinned" : "/unpinned");
}
// The name the reporter sees: real time is measured, as the peer thread's time counts too.
std::string reported(const char* what, int variant, bool pinned) {
  return runName(what, variant, pinned) + "/real_time";
}

}  // namespace

int main(int argc, char** argv) {
  // Many short repetitions, interleaved: the load of the rest of the machine comes and goes, and
  // the median of many short runs holds against it better than that of a few long ones.
  std::vector<char*> args = benchratio::withDefaults(argc, argv, "15", "0.1");
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  startCpus();
  pinnedCpu();
  settings();
  for (bool pinned : {true, false})
    for (int v : {kOursIdleOff, kOursIdleOn}) {
      benchmark::RegisterBenchmark(runName("roundtrip12", v, pinned).c_str(),
                                   [v, pinned](benchmark::State& s) {
                                     roundTrip(s, Variant(v), pinned);
                                   })
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
    }
  for (bool pinned : {true, false})
    for (int v = 0; v < 4; ++v)
      benchmark::RegisterBenchmark(runName("stream4k", v, pinned).c_str(),
                                   [v, pinned](benchmark::State& s) {
                                     stream(s, Variant(v), pinned);
                                   })
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
  benchratio::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  reporter.header(
      "12-byte round trip, microseconds (medians; ratio: median of the repetitions' ratios)");
  for (bool pinned : {true, false})
    for (int v : {kOursIdleOff, kOursIdleOn})
      reporter.pairedLine(std::string(kVariantNames[v]) + (pinned ? ", pinned" : ", unpinned") +
                              " / raw echo",
                          reported("roundtrip12", v, pinned), "ours_us", "raw_us", "ratio",
                          v == kOursIdleOn ? "<= 1.05" : "");
  reporter.header("4 KB frames streamed, payload bytes/s (median)");
  for (bool pinned : {true, false})
    for (int v : {kOursIdleOff, kOursIdleOn, kRawGathered})
      reporter.ratioLine(std::string(kVariantNames[v]) + (pinned ? ", pinned" : ", unpinned") +
                             " / raw send/recv",
                         reported("stream4k", v, pinned), reported("stream4k", kRaw, pinned),
                         "bytes_per_second", v == kRawGathered ? "" : ">= 0.95");
  benchmark::Shutdown();
  return 0;
}
