// Round trips and throughput of the server over loopback beside PostgreSQL's "SELECT 1" through
// libpq. The benchmark starts both itself: the real launcher (console mode, a settings file of its
// own, remote administration on for "admin,ping") and a throw-away PostgreSQL cluster (initdb into
// a temporary directory, a loopback port, stopped and removed at the end).
//   latency: one client, "admin,ping,x,1" (one line) and "session,connect,3,0" against SELECT 1,
//            with client and server pinned to one CPU each, and unpinned;
//   throughput: 1, 16 and 64 concurrent clients, each with its own connection.
// After the runs a table gives median and p99 latency, requests per second and the ratios
// (goal: at least PostgreSQL's rate and no more than its latency at every client count).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchservers.h"

namespace {

using namespace benchservers;
using Clock = std::chrono::steady_clock;

// The mask belongs to the calling thread and is inherited by threads it starts, so a pinned run
// has to widen it again, or later runs would stay on the client's CPU.
void unpin() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int n = int(std::thread::hardware_concurrency());
  for (int i = 0; i < n; ++i) CPU_SET(i, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// ---- the server under test

Server startServer(int cpu) {
  // A negative cpu asks for an unpinned server, as main does for g_server. When no directory could
  // be made, nothing is launched and the Server comes back with dir empty.
  Server server = makeServerDir("vrnk-bench");
  if (server.dir.empty()) return server;
  launchServer(server, VRNK_LAUNCHER_PATH,
               "\"IPAddress\"=\"127.0.0.1\"\n\"bAllowRemoteAdmin\"=dword:00000001\n"
               "\"TimestampFormat\"=dword:00000000\n\"bLogToEvent\"=dword:00000000\n",
               cpu, "server_bench");
  return server;
}

// Builds one request around the text. Both lengths are 16 bits, high byte first: the inner one
// counts the text, the outer one the payload plus the two bytes that follow it. For
// "admin,ping,x,1" (14 bytes) the payload is 6 + 14 + 3 = 23, the outer length 25 and the whole
// frame 28 bytes. The outer length limits the text to 65524 bytes.
std::string requestFrame(const std::string& text) {
  // The brace list keeps the zero bytes; a plain string literal would end at the first one.
  std::string payload = {char(0x38), 0, 0, char(0x34), char(text.size() >> 8), char(text.size())};
  payload += text;
  payload += {char(0x32), 0, 0};
  std::string frame = {char(0xBB), char((payload.size() + 2) >> 8), char(payload.size() + 2), 0, 1};
  return frame + payload;
}

// One request out, its whole reply (a frame of known size) back.
bool roundTrip(int s, const std::string& frame, size_t replySize) {
  // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that would
  // end the benchmark. A partial send counts as failure too.
  if (::send(s, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size())) return false;
  char buffer[256];
  size_t got = 0;
  while (got < replySize) {
    // TCP may deliver the reply in pieces, so the loop asks just for what is still missing. A
    // result of 0 means that the peer closed before the reply was complete.
    const ssize_t n = ::recv(s, buffer, std::min(sizeof buffer, replySize - got), 0);
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

// ---- the PostgreSQL reference

// ---- runs and their latencies

Server g_server;        // unpinned
Server g_pinnedServer;  // on CPU 1
Postgres g_pg;
constexpr int kClientCpu = 0;
constexpr int kServerCpu = 1;

// Guards g_latencies, which the client threads of a run fill concurrently. g_rates is written by
// the reporter after the threads have finished.
std::mutex g_resultsLock;
std::map<std::string, std::vector<double>> g_latencies;  // microseconds, every request of a run
std::map<std::string, double> g_rates;                   // requests per second

// Each client thread hands over its samples once, after its timed loop, so waiting for the lock
// never enters a latency.
void record(const std::string& name, std::vector<double>& mine) {
  std::lock_guard<std::mutex> guard(g_resultsLock);
  auto& all = g_latencies[name];
  all.insert(all.end(), mine.begin(), mine.end());
}

// Times each call of trip on its own and files the samples under name/threads, such as
// "throughput/ping/16". The name must equal the registered one, because RateReporter builds the
// same key from it.
template <class Trip>
void measure(benchmark::State& state, const std::string& name, Trip trip) {
  std::vector<double> mine;
  // Reserved up front so that growing the vector doesn't disturb the timed loop.
  mine.reserve(size_t(state.max_iterations));
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!trip()) {
      // Samples taken before the failure are still recorded, but the reporter stores no rate for a
      // failed run, and the table then leaves its row out.
      state.SkipWithError("round trip failed");
      break;
    }
    mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  // This is the count of one thread; the library adds up all threads before it derives
  // items_per_second.
  state.SetItemsProcessed(state.iterations());
  record(name + "/" + std::to_string(state.threads()), mine);
}

void serverRun(benchmark::State& state, const char* name, const char* text, size_t replySize,
               bool pinned) {
  if (pinned) pinTo(0, kClientCpu);
  // Every client thread opens its own connection here, before timing starts. Pinned runs use a
  // second server because the CPU is fixed at launch.
  const int s = connectTo(pinned ? g_pinnedServer.port : g_server.port);
  const std::string frame = requestFrame(text);
  measure(state, name, [&] { return roundTrip(s, frame, replySize); });
  ::close(s);
  if (pinned) unpin();
}

void postgresRun(benchmark::State& state, const char* name, bool pinned) {
  PGconn* conn = PQconnectdb(g_pg.conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    state.SkipWithError("no PostgreSQL connection");
    PQfinish(conn);
    return;
  }
  // PostgreSQL serves each connection from its own backend process, so that process can be pinned
  // only once the connection exists. It ends with the connection, which leaves just the client
  // thread to unpin.
  if (pinned) {
    pinTo(0, kClientCpu);
    pinTo(PQbackendPID(conn), kServerCpu);
  }
  measure(state, name, [&] {
    PGresult* r = PQexec(conn, "SELECT 1");
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return ok;
  });
  PQfinish(conn);
  if (pinned) unpin();
}

// "admin,ping,x,1": LIST, "x 0000", EOT; "session,connect,3,0": one DATA int.
constexpr size_t kPingReply = 5 + 3 + 9 + 3;
// Both sizes must match the replies exactly: with too large a value roundTrip would wait for bytes
// that don't come, with too small a one the rest would be read as the start of the next reply. The
// ping reply is 20 bytes.
constexpr size_t kConnectReply = 12;

struct Row {
  double p50 = 0, p99 = 0, rate = 0;
};

// Gives all zeros when the run left no samples. Percentiles are picked by index from a sorted
// copy: of 20000 samples, p50 is element 10000 and p99 element 19800. A run with samples but no
// reported rate gets rate 0.
Row summary(const std::string& key) {
  Row row;
  auto it = g_latencies.find(key);
  if (it == g_latencies.end() || it->second.empty()) return row;
  std::vector<double> v = it->second;
  std::sort(v.begin(), v.end());
  row.p50 = v[v.size() / 2];
  row.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
  row.rate = g_rates[key];
  return row;
}

class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Repetitions also produce aggregate entries such as mean and deviation, which must not
      // overwrite a measured rate.
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const auto items = r.counters.find("items_per_second");
      if (items == r.counters.end()) continue;
      // function_name is the bare registered name; the full benchmark name also carries suffixes
      // for iterations and real time, and would not match the keys in g_latencies.
      const std::string key = r.run_name.function_name + "/" + std::to_string(r.threads);
      g_rates[key] = items->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_server = startServer(-1);
  g_pinnedServer = startServer(kServerCpu);
  // The connection limit has to hold the 64 clients of the largest run at once.
  g_pg = startPostgres("-c max_connections=200 -c fsync=off");
  if (!g_pg.ok) std::fprintf(stderr, "server_bench: no PostgreSQL cluster; its runs are skipped\n");

  const int kLatencyTrips = 20000;
  benchmark::RegisterBenchmark("latency/ping", serverRun, "latency/ping", "admin,ping,x,1", kPingReply, false)
      ->Iterations(kLatencyTrips)->UseRealTime();
  benchmark::RegisterBenchmark("latency/connect", serverRun, "latency/connect", "session,connect,3,0", kConnectReply, false)
      ->Iterations(kLatencyTrips)->UseRealTime();
  benchmark::RegisterBenchmark("latency/ping_pinned", serverRun, "latency/ping_pinned", "admin,ping,x,1", kPingReply, true)
      ->Iterations(kLatencyTrips)->UseRealTime();
  benchmark::RegisterBenchmark("latency/connect_pinned", serverRun, "latency/connect_pinned", "session,connect,3,0", kConnectReply, true)
      ->Iterations(kLatencyTrips)->UseRealTime();
  if (g_pg.ok) {
    benchmark::RegisterBenchmark("latency/pg_select1", postgresRun, "latency/pg_select1", false)
        ->Iterations(kLatencyTrips)->UseRealTime();
    benchmark::RegisterBenchmark("latency/pg_select1_pinned", postgresRun, "latency/pg_select1_pinned", true)
        ->Iterations(kLatencyTrips)->UseRealTime();
  }
  for (int clients : {1, 16, 64}) {
    // Trips are per client: 40000 for 1, 2500 for 16, and 2000 for 64, where 40000 / 64 = 625 is
    // raised to the minimum. The last run thus collects 128000 samples.
    const int trips = std::max(2000, 40000 / clients);
    benchmark::RegisterBenchmark("throughput/ping", serverRun, "throughput/ping", "admin,ping,x,1", kPingReply, false)
        ->Threads(clients)->Iterations(trips)->UseRealTime();
    if (g_pg.ok)
      benchmark::RegisterBenchmark("throughput/pg_select1", postgresRun, "throughput/pg_select1", false)
          ->Threads(clients)->Iterations(trips)->UseRealTime();
  }
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-30s %9s %9s %11s | %9s %9s %11s | %7s %7s %7s\n", "run", "p50 us", "p99 us",
              "req/s", "pg p50", "pg p99", "pg req/s", "rate", "p50", "p99");
  const auto line = [](const char* label, const std::string& ours, const std::string& theirs) {
    const Row a = summary(ours), b = summary(theirs);
    // Runs that failed or were filtered out on the command line have no rate and print no row. If
    // just the PostgreSQL side is missing, its columns and the ratios show 0.
    if (a.rate == 0) return;
    std::printf("%-30s %9.1f %9.1f %11.0f | %9.1f %9.1f %11.0f | %7.2f %7.2f %7.2f\n", label, a.p50,
                a.p99, a.rate, b.p50, b.p99, b.rate, b.rate > 0 ? a.rate / b.rate : 0.0,
                b.p50 > 0 ? a.p50 / b.p50 : 0.0, b.p99 > 0 ? a.p99 / b.p99 : 0.0);
  };
  // The trailing "/1" is the thread count that measure and the reporter append to the name.
  line("ping, unpinned", "latency/ping/1", "latency/pg_select1/1");
  line("connect, unpinned", "latency/connect/1", "latency/pg_select1/1");
  line("ping, pinned", "latency/ping_pinned/1", "latency/pg_select1_pinned/1");
  line("connect, pinned", "latency/connect_pinned/1", "latency/pg_select1_pinned/1");
  for (int clients : {1, 16, 64}) {
    const std::string label = "ping, " + std::to_string(clients) + " clients";
    line(label.c_str(), "throughput/ping/" + std::to_string(clients),
         "throughput/pg_select1/" + std::to_string(clients));
  }
  std::printf("rate = ours / PostgreSQL's requests per second (goal >= 1); p50, p99 = ours / "
              "PostgreSQL's latency (goal <= 1)\n");

  stopServer(g_server);
  stopServer(g_pinnedServer);
  stopPostgres(g_pg);
  benchmark::Shutdown();
  return 0;
}
