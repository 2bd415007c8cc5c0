// Reading a large result through the kernel's JDBC result set against a plain sqlite3_step loop
// over the same query and file: 1,000,000 rows of five mixed columns (integer, real, short text,
// longer text, boolean), each row read whole (next and every column's value with its type, which
// tells NULL apart). After the runs a
// table gives rows per second, the kernel's ratio to the plain loop (goal: at least 0.70), and
// the peak resident memory of each run, reset before it, so that a result of 100,000 rows and one
// of 1,000,000 rows can be compared: the result set keeps a bounded window of rows. The peak is
// given as the growth above the resident size at the start of the run. The same query also runs
// in PostgreSQL through libpq, on a throw-away cluster the benchmark starts itself. Rates are per
// second of wall time, so that the server process of PostgreSQL counts too.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "vrnk/global.h"
#include "vrnk/kzlsession.h"
#include "vrnk/kzlstatement.h"
#include "vrnk/valuetypes.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 1000000;
const char* const kQuery = "SELECT id, amount, name, note, flag FROM t";

struct Result {
  double rowsPerSecond = 0;
  long peakKb = 0;
};
std::map<std::string, Result>& results() {
  static std::map<std::string, Result> r;
  return r;
}

// Resets the peak resident size of the process to its current size.
void resetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}
long peakKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}
long currentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// A working directory with the data source and its database of kRows rows.
struct Data {
  fs::path dir;
  CKZLServerSession session;
  Data() {
    // The default settings and the large-value heap, as a server without a settings file has
    // them at start (long values stay in memory up to BlobMemoryLimit).
    setenv("VRNK_REGISTRY", "/nonexistent/vrnk-kernel-bench.reg", 1);
    CGlobal::initUTL();
    dir = fs::temp_directory_path() / ("vrnk-kernel-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    sqlite3* db = nullptr;
    sqlite3_open((dir / "bench.db").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL;"
                 "CREATE TABLE t(id INTEGER PRIMARY KEY, amount REAL, name VARCHAR(32), note TEXT, flag BOOLEAN);"
                 "BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?)", -1, &ins, nullptr);
    for (int i = 1; i <= kRows; ++i) {
      const std::string name = "customer " + std::to_string(i % 9973);
      const std::string note = "order note number " + std::to_string(i) + " with some more text in it";
      sqlite3_bind_int64(ins, 1, i);
      sqlite3_bind_double(ins, 2, i * 0.25);
      sqlite3_bind_text(ins, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 4, note.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(ins, 5, i & 1);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::ofstream(dir / "vrnkdsn.ini") << "[bench]\nEngine=sqlite\nDatabase=bench.db\nOpen=1\n";
    session.Open(dir.c_str(), CKZLServerSession::kModeServer);
  }
  ~Data() {
    session.Close();
    fs::remove_all(dir);
  }
};

Data& data() {
  static Data d;
  return d;
}

void record(benchmark::State& state, const std::string& name, int64_t rows, long peak) {
  state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
  state.counters["peak_KB"] = double(peak);
  Result& r = results()[name];
  r.peakKb = peak;
  r.rowsPerSecond = 0;  // filled from the timing after the run
}

void BM_PlainSqliteStep(benchmark::State& state) {
  const int limit = int(state.range(0));
  const std::string sql = std::string(kQuery) + " LIMIT " + std::to_string(limit);
  sqlite3* db = nullptr;
  sqlite3_open_v2((data().dir / "bench.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  int64_t rows = 0;
  uint64_t sum = 0;
  long peak = 0;
  for (auto _ : state) {
    resetPeak();
    const long before = currentKb();
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
      // Each value with its type, as a reader must to tell NULL from 0 or "".
      for (int c = 0; c < 5; ++c) sum += uint64_t(sqlite3_column_type(s, c));
      sum += uint64_t(sqlite3_column_int64(s, 0));
      sum += uint64_t(sqlite3_column_double(s, 1));
      sum += size_t(sqlite3_column_bytes(s, 2)) + *sqlite3_column_text(s, 2);
      sum += size_t(sqlite3_column_bytes(s, 3)) + *sqlite3_column_text(s, 3);
      sum += uint64_t(sqlite3_column_int(s, 4));
      ++rows;
    }
    sqlite3_finalize(s);
    peak = std::max(peak, peakKb() - before);
  }
  benchmark::DoNotOptimize(sum);
  sqlite3_close(db);
  record(state, "sqlite3_step/" + std::to_string(limit), rows, peak);
}

void BM_KernelResultSet(benchmark::State& state) {
  const int limit = int(state.range(0));
  const std::string sql = std::string(kQuery) + " LIMIT " + std::to_string(limit);
  CJDBCConnection conn(&data().session, "sqlite", "", "bench.db", "", "", 1);
  CJDBCStatement* stmt = conn.createStatement();
  int64_t rows = 0;
  uint64_t sum = 0;
  long peak = 0;
  for (auto _ : state) {
    resetPeak();
    const long before = currentKb();
    CJDBCResultSet* rs = stmt->executeQuery(CKZLString(sql.c_str()));
    while (rs->next()) {
      sum += uint64_t(rs->getLong(uint16_t(1)));
      sum += uint64_t(rs->getDouble(uint16_t(2)));
      const CKZLString name = rs->getString(uint16_t(3));
      sum += size_t(name.GetLength()) + static_cast<const char*>(name)[0];
      const CKZLString note = rs->getString(uint16_t(4));
      sum += size_t(note.GetLength()) + static_cast<const char*>(note)[0];
      sum += uint64_t(rs->getBoolean(uint16_t(5)));
      ++rows;
    }
    rs->close();
    peak = std::max(peak, peakKb() - before);
  }
  benchmark::DoNotOptimize(sum);
  record(state, "kernel/" + std::to_string(limit), rows, peak);
}

// A throw-away PostgreSQL cluster in a temporary directory on a loopback port, holding the same
// table; stopped and removed at the end. As root, the cluster runs as "nobody" (the server refuses
// root). Empty `error` when it runs.
struct Postgres {
  fs::path dir;
  std::string bin;
  std::string error;
  std::string conninfo;
  pid_t server = -1;

  static std::string binDir() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
      if (fs::exists(e.path() / "bin" / "initdb")) return (e.path() / "bin").string();
    return "";
  }
  // Runs a program (as nobody when root) and waits for it; its exit status.
  int run(const std::vector<std::string>& args, bool wait = true) {
    std::vector<std::string> full;
    if (::geteuid() == 0) full = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    full.insert(full.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (std::string& a : full) argv.push_back(a.data());
      argv.push_back(nullptr);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (!wait) {
      server = pid;
      return 0;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  Postgres() {
    bin = binDir();
    if (bin.empty()) {
      error = "no PostgreSQL server programs";
      return;
    }
    dir = fs::temp_directory_path() / ("vrnk-kernel-bench-pg-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (::geteuid() == 0 && ::chown(dir.c_str(), 65534, 65534) != 0) {
      error = "cannot hand the directory to nobody";
      return;
    }
    if (run({bin + "/initdb", "-D", (dir / "data").string(), "-A", "trust", "-U", "bench", "--no-sync"}) != 0) {
      error = "initdb failed";
      return;
    }
    const int port = 20000 + ::getpid() % 20000;
    run({bin + "/postgres", "-D", (dir / "data").string(), "-p", std::to_string(port), "-k", dir.string(), "-c",
         "listen_addresses=127.0.0.1", "-c", "fsync=off"},
        false);
    conninfo = "host=127.0.0.1 port=" + std::to_string(port) + " user=bench dbname=postgres";
    for (int i = 0; i < 100 && PQping(conninfo.c_str()) != PQPING_OK; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (PQping(conninfo.c_str()) != PQPING_OK) {
      error = "the server did not start";
      return;
    }
    PGconn* c = PQconnectdb(conninfo.c_str());
    PGresult* r = PQexec(c,
                         "CREATE TABLE t(id bigint PRIMARY KEY, amount double precision, name varchar(32), "
                         "note text, flag boolean);"
                         "INSERT INTO t SELECT i, i * 0.25, 'customer ' || (i % 9973), "
                         "'order note number ' || i || ' with some more text in it', i % 2 = 1 "
                         "FROM generate_series(1, 1000000) AS i;");
    if (PQresultStatus(r) != PGRES_COMMAND_OK) error = PQerrorMessage(c);
    PQclear(r);
    PQclear(PQexec(c, "VACUUM ANALYZE t"));
    PQfinish(c);
  }
  ~Postgres() {
    if (server > 0) {
      ::kill(server, SIGINT);
      int status = 0;
      ::waitpid(server, &status, 0);
    }
    if (!dir.empty()) fs::remove_all(dir);
  }
};

Postgres& postgres() {
  static Postgres p;
  return p;
}

// The same query through libpq, a row at a time (so that memory stays bounded), every column's
// value read as its text.
void BM_Libpq(benchmark::State& state) {
  Postgres& pg = postgres();
  if (!pg.error.empty()) {
    state.SkipWithError(pg.error.c_str());
    return;
  }
  const int limit = int(state.range(0));
  const std::string sql = std::string(kQuery) + " LIMIT " + std::to_string(limit);
  PGconn* c = PQconnectdb(pg.conninfo.c_str());
  int64_t rows = 0;
  uint64_t sum = 0;
  long peak = 0;
  for (auto _ : state) {
    resetPeak();
    const long before = currentKb();
    PQsendQuery(c, sql.c_str());
    PQsetSingleRowMode(c);
    while (PGresult* r = PQgetResult(c)) {
      if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
        for (int col = 0; col < 5; ++col) sum += uint64_t(PQgetisnull(r, 0, col)) + *PQgetvalue(r, 0, col) +
                                                   uint64_t(PQgetlength(r, 0, col));
        ++rows;
      }
      PQclear(r);
    }
    peak = std::max(peak, peakKb() - before);
  }
  benchmark::DoNotOptimize(sum);
  PQfinish(c);
  record(state, "libpq/" + std::to_string(limit), rows, peak);
}

// The server's way: the value object of every column, as a reply row is written from them.
void BM_KernelValues(benchmark::State& state) {
  const int limit = int(state.range(0));
  const std::string sql = std::string(kQuery) + " LIMIT " + std::to_string(limit);
  CJDBCConnection conn(&data().session, "sqlite", "", "bench.db", "", "", 1);
  CJDBCStatement* stmt = conn.createStatement();
  int64_t rows = 0;
  uint64_t sum = 0;
  long peak = 0;
  for (auto _ : state) {
    resetPeak();
    const long before = currentKb();
    CJDBCResultSet* rs = stmt->executeQuery(CKZLString(sql.c_str()));
    while (rs->next()) {
      for (uint16_t c = 1; c <= 5; ++c) {
        CKZLBaseType* v = rs->GetColDataObj(c);
        sum += v->isNull() + v->getLength();
      }
      ++rows;
    }
    rs->close();
    peak = std::max(peak, peakKb() - before);
  }
  benchmark::DoNotOptimize(sum);
  record(state, "values/" + std::to_string(limit), rows, peak);
}

BENCHMARK(BM_PlainSqliteStep)->Arg(100000)->Arg(kRows)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_KernelResultSet)->Arg(100000)->Arg(kRows)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_KernelValues)->Arg(100000)->Arg(kRows)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Libpq)->Arg(100000)->Arg(kRows)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// Collects each run's rows per second for the table.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      const auto it = run.counters.find("rows/s");
      if (it == run.counters.end()) continue;
      const size_t slash = name.find('/');
      const std::string limit = name.substr(slash + 1, name.find('/', slash + 1) - slash - 1);
      const char* kind = name.find("KernelValues") != std::string::npos   ? "values/"
                         : name.find("KernelResult") != std::string::npos ? "kernel/"
                         : name.find("Libpq") != std::string::npos        ? "libpq/"
                                                                          : "sqlite3_step/";
      const std::string key = kind + limit;
      results()[key].rowsPerSecond = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  data();
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-22s %10s %14s %8s %12s\n", "read", "rows", "rows/s", "ratio", "peak");
  for (const char* kind : {"sqlite3_step/", "kernel/", "values/", "libpq/"}) {
    for (const int limit : {100000, kRows}) {
      const Result& plain = results()["sqlite3_step/" + std::to_string(limit)];
      const Result& r = results()[kind + std::to_string(limit)];
      const char* label = kind[0] == 's'   ? "plain sqlite3_step"
                          : kind[0] == 'k' ? "kernel typed getters"
                          : kind[0] == 'v' ? "kernel GetColDataObj"
                                           : "PostgreSQL libpq";
      std::printf("%-22s %10d %14.0f %8.2f %9ld KB\n", label, limit, r.rowsPerSecond,
                  plain.rowsPerSecond > 0 ? r.rowsPerSecond / plain.rowsPerSecond : 0.0, r.peakKb);
    }
  }
  std::printf("goal: ratio >= 0.70; the kernel's peak above its start stays the same for both row counts\n");
  if (!postgres().error.empty()) std::printf("PostgreSQL: not compared (%s)\n", postgres().error.c_str());
  benchmark::Shutdown();
  return 0;
}
