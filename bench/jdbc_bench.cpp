// The database objects over loopback beside PostgreSQL through libpq, on the same table and data:
// a million rows of five mixed columns fetched (with and without compression), a prepared
// single-row SELECT by key (1 and 16 clients), and 100,000 prepared INSERTs in one transaction.
// Both servers are started here: the real launcher on a working directory of its own (its data
// source over an SQLite file made for the run) and a throw-away PostgreSQL cluster (initdb into a
// temporary directory, a loopback port, stopped and removed at the end). A table after the runs
// gives every figure and the ratio ours / PostgreSQL's (goal: at least 1 on each).
//
// The client here is a plain wire client of docs/protocol.md. Requests whose replies nothing
// waits for are sent together (the server answers them in order on the connection), as a driver
// batching its parameter calls would; every reply is read and checked.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchservers.h"

namespace {

namespace fs = std::filesystem;
using namespace benchservers;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 1000000;
constexpr int kInserts = 100000;
constexpr int kFetchBlock = 2000;

// ---- the data, the same on both sides

std::string textOf(int k) { return "name-" + std::to_string(int64_t(k) * 7919 % 100003); }
double doubleOf(int k) { return k * 0.25; }
int intOf(int k) { return k % 1000; }
std::string numericOf(int k) { return std::to_string(k % 10000) + "." + std::to_string(10 + k % 90); }

// The SQLite file is made by Python's sqlite3 module (a process of its own, apart from this
// program's libraries), with the rows the PostgreSQL side makes too.
bool makeSqlite(const std::string& path) {
  const std::string script =
      "python3 - '" + path + "' <<'PY'\n"
      "import sqlite3, sys\n"
      "db = sqlite3.connect(sys.argv[1])\n"
      "db.execute('CREATE TABLE t (k INTEGER PRIMARY KEY, i INTEGER, d DOUBLE, s VARCHAR(40), n NUMERIC(10,2))')\n"
      "db.execute('CREATE TABLE ins (k INTEGER, i INTEGER, d DOUBLE, s VARCHAR(40), n NUMERIC(10,2))')\n"
      "db.executemany('INSERT INTO t VALUES (?,?,?,?,?)', ((k, k % 1000, k * 0.25, 'name-%d' % (k * 7919 % 100003),\n"
      "    '%d.%d' % (k % 10000, 10 + k % 90)) for k in range(1, " + std::to_string(kRows) + " + 1)))\n"
      "db.commit()\n"
      "db.execute('PRAGMA journal_mode=WAL')\n"
      "db.close()\n"
      "PY";
  return std::system(script.c_str()) == 0;
}

// ---- the server under test

Server startServer(bool compression, const std::string& database) {
  Server server = makeServerDir("vrnk-jdbc-bench");
  if (server.dir.empty()) return server;
  // The server works in its program's directory: a copy of the launcher makes it this one.
  const std::string launcher = server.dir + "/vrnksrvr";
  fs::copy_file(VRNK_LAUNCHER_PATH, launcher);
  // The kernel opens no symbolic link: a hard link, or a copy.
  std::error_code linkError;
  fs::create_hard_link(database, server.dir + "/bench.db", linkError);
  if (linkError) fs::copy_file(database, server.dir + "/bench.db");
  if (std::FILE* f = std::fopen((server.dir + "/vrnkdsn.ini").c_str(), "w")) {
    std::fprintf(f, "[bench]\nEngine=sqlite\nDatabase=bench.db\nOpen=1\n");
    std::fclose(f);
  }
  launchServer(server, launcher,
               std::string("\"IPAddress\"=\"127.0.0.1\"\n\"TimestampFormat\"=dword:00000000\n"
                           "\"bLogToEvent\"=dword:00000000\n\"CompressionState\"=dword:0000000") +
                   (compression ? "1" : "0") + "\n",
               -1, "jdbc_bench");
  return server;
}

// ---- a wire client

void put16(std::string& s, int v) { s += char((v >> 8) & 0xFF), s += char(v & 0xFF); }
void put32(std::string& s, int64_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += char((uint64_t(v) >> shift) & 0xFF);
}
std::string stringObject(const std::string& text) {
  std::string s(1, char(52));
  put16(s, int(text.size()));
  return s + text;
}
std::string textParam(int index, const std::string& text) {
  return std::string{char(58), 0, 1, char(index)} + stringObject(text);
}
std::string fieldParam(int index, int type, const std::string& body) {
  std::string inner{char(index), char(type), char(51)};
  put16(inner, int(body.size()));
  inner += body;
  inner += std::string{char(50), 0, 0};
  std::string s(1, char(57));
  put16(s, int(4 + inner.size()));
  return s + "TAG{" + inner;
}
std::string intParam(int index, int32_t v) {
  std::string b;
  put32(b, v);
  return fieldParam(index, 101, b);
}
std::string doubleParam(int index, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  std::string b;
  put32(b, int64_t(bits >> 32));
  put32(b, int64_t(bits & 0xFFFFFFFFu));
  return fieldParam(index, 106, b);
}

// The same objects written in place at the end of a request being built (no temporaries).
void appendString(std::string& out, const char* text, size_t n) {
  const char head[3] = {char(52), char((n >> 8) & 0xFF), char(n & 0xFF)};
  out.append(head, 3).append(text, n);
}
std::string& appendText(std::string& out, int index, const std::string& text) {
  const char head[4] = {char(58), 0, 1, char(index)};
  out.append(head, 4);
  appendString(out, text.data(), text.size());
  return out;
}
// A binary field of 4 or 8 bytes, big-endian.
std::string& appendNumber(std::string& out, int index, int type, uint64_t v, int size) {
  const int inner = 2 + 3 + size + 3;  // index, type, DATA, EOT
  char b[32] = {char(57), 0, char(4 + inner), 'T', 'A', 'G', '{', char(index), char(type), char(51), 0, char(size)};
  int at = 12;
  for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) b[at++] = char((v >> shift) & 0xFF);
  b[at++] = char(50), b[at++] = 0, b[at++] = 0;
  return out.append(b, size_t(at));
}
std::string& appendInt(std::string& out, int index, int32_t v) {
  return appendNumber(out, index, 101, uint32_t(v), 4);
}
std::string& appendDouble(std::string& out, int index, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return appendNumber(out, index, 106, bits, 8);
}

uint32_t be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
int be16(const unsigned char* p) { return int(int16_t(uint16_t(p[0] << 8 | p[1]))); }

// What a reply held: its first int (an object id or a count), rows and the end-of-rows marker.
struct Reply {
  int32_t firstInt = 0;
  int rows = 0;
  bool end = false;
  bool error = false;
};

class Client {
 public:
  explicit Client(int port) : m_fd(connectTo(port)) {}
  ~Client() {
    if (m_fd >= 0) ::close(m_fd);
  }

  // Queues one request; run() puts every queued request on the wire at once. A "delete" has no
  // reply to wait for.
  void queue(const std::string& text, const std::string& params = "") {
    std::string payload{char(56), 0, 0};
    payload += stringObject(text) + params + std::string{char(50), 0, 0};
    std::string frame(1, char(0xBB));
    put16(frame, int(payload.size() + 2));
    put16(frame, ++m_id & 0xFFFF);
    m_out += frame + payload;
    if (text.rfind("proxy,delete,", 0) != 0) ++m_pending;
  }
  // Starts a "proxy,invoke" request in the output, text and all; its parameters are appended to
  // the string returned, and done() closes the request. A driver builds its requests so, in one
  // buffer per connection.
  std::string& invokeRequest(int id, int method) {
    m_start = m_out.size();
    char text[40];
    const int n = std::snprintf(text, sizeof text, "proxy,invoke,%d,%d", id, method);
    const int frameId = ++m_id & 0xFFFF;
    const char head[8] = {char(0xBB), 0, 0, char(frameId >> 8), char(frameId & 0xFF), char(56), 0, 0};
    m_out.append(head, 8);
    appendString(m_out, text, size_t(n));
    return m_out;
  }
  void done() {
    m_out.append({char(50), 0, 0});
    const size_t length = m_out.size() - m_start - 3;  // payload + 2
    m_out[m_start + 1] = char((length >> 8) & 0xFF);
    m_out[m_start + 2] = char(length & 0xFF);
    ++m_pending;
  }
  // Sends what is queued and reads every reply; returns the last one.
  Reply run() {
    if (::send(m_fd, m_out.data(), m_out.size(), MSG_NOSIGNAL) != ssize_t(m_out.size())) std::abort();
    m_out.clear();
    Reply last;
    bool failed = false;  // any reply of the batch an exception
    for (; m_pending > 0; --m_pending) {
      last = readReply();
      failed = failed || last.error;
    }
    last.error = failed;
    return last;
  }
  // Sends what is queued without waiting; next() reads the oldest reply not yet read.
  void send() {
    if (::send(m_fd, m_out.data(), m_out.size(), MSG_NOSIGNAL) != ssize_t(m_out.size())) std::abort();
    m_out.clear();
  }
  Reply next() {
    if (m_pending <= 0) std::abort();
    --m_pending;
    return readReply();
  }
  Reply call(const std::string& text, const std::string& params = "") {
    queue(text, params);
    return run();
  }
  int32_t invokeInt(int id, int method, const std::string& params = "") {
    return call("proxy,invoke," + std::to_string(id) + "," + std::to_string(method), params).firstInt;
  }

 private:
  bool fill(size_t n) {
    while (m_in.size() - m_pos < n) {
      char buffer[65536];
      const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      m_in.append(buffer, size_t(got));
    }
    return true;
  }
  // The next frame's payload appended to the reply being read.
  void nextFrame(std::string& payload) {
    if (m_pos > (1 << 20)) m_in.erase(0, m_pos), m_pos = 0;
    if (!fill(5)) std::abort();
    const auto* h = reinterpret_cast<const unsigned char*>(m_in.data() + m_pos);
    const size_t length = size_t(h[1] << 8 | h[2]) - 2;
    if (!fill(5 + length)) std::abort();
    payload.append(m_in, m_pos + 5, length);
    m_pos += 5 + length;
  }
  // Reads frames until the reply's objects are complete (a lone DATA, or LIST ... EOT); rows
  // are walked value by value, compressed items expanded.
  Reply readReply() {
    std::string& payload = m_payload;  // its room serves every reply
    payload.clear();
    Parse state;
    nextFrame(payload);
    while (!parse(payload, state)) nextFrame(payload);
    return state.reply;
  }
  // Where parsing of a reply stands: objects before `at` are done.
  struct Parse {
    Reply reply;
    size_t at = 0;
    int depth = 0;
    bool any = false, haveInt = false;
  };
  // True when the reply is complete; false when an object goes on in the next frame (parsing
  // resumes at its start).
  bool parse(const std::string& payload, Parse& st) {
    const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
    const size_t n = payload.size();
    size_t i = st.at;
    Reply& r = st.reply;
    int& depth = st.depth;
    bool& haveInt = st.haveInt;
    auto need = [&](size_t k) { return i + k <= n; };
    while (i < n) {
      st.at = i;
      if (!need(3)) return false;
      const int type = p[i];
      const int length = be16(p + i + 1);
      switch (type) {
        case 51:  // DATA
          if (!need(3 + size_t(length))) return false;
          if (length == 4 && !haveInt) r.firstInt = int32_t(be32(p + i + 3)), haveInt = true;
          i += 3 + size_t(length);
          break;
        case 79: {  // COMPRESSED: expanded, as a client must
          const size_t c = size_t(uint16_t(p[i + 1] << 8 | p[i + 2]));
          if (!need(7 + c)) return false;
          std::string out(be32(p + i + 3), '\0');
          z_stream z{};
          inflateInit2(&z, -15);
          if (!m_history.empty())
            inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(m_history.data()), uInt(m_history.size()));
          z.next_in = const_cast<Bytef*>(p + i + 7);
          z.avail_in = uInt(c);
          z.next_out = reinterpret_cast<Bytef*>(out.data());
          z.avail_out = uInt(out.size());
          inflate(&z, Z_FINISH);
          inflateEnd(&z);
          m_history += out;
          if (m_history.size() > 32768) m_history.erase(0, m_history.size() - 32768);
          i += 7 + c;
          break;
        }
        case 52:  // STRING
        case 50:  // EOT
          if (!need(3 + size_t(uint16_t(length)))) return false;
          i += 3 + size_t(uint16_t(length));
          if (type == 50) --depth;
          break;
        case 54:  // LIST
          i += 3, ++depth;
          break;
        case 68:  // EXCEPTION
          if (!need(3 + size_t(length))) return false;
          i += 3 + size_t(length), ++depth, r.error = true;
          break;
        case 49: {  // ERROR: tag, two ints, two STRINGs
          if (!need(15)) return false;
          i += 15;
          for (int k = 0; k < 2; ++k) {
            if (!need(3)) return false;
            const size_t m = size_t(uint16_t(p[i + 1] << 8 | p[i + 2]));
            if (!need(3 + m)) return false;
            i += 3 + m;
          }
          break;
        }
        case 59: {  // ROW: kind, number, count, values
          if (!need(10)) return false;
          const int kind = p[i + 3];
          const int count = be16(p + i + 8);
          i += 10;
          for (int v = 0; v < count; ++v) {
            if (!need(4)) return false;
            const int code = p[i];
            const int flag = p[i + 3];
            i += 4;
            if (flag) continue;
            size_t body = 0;
            switch (code) {
              case 72: case 74: body = 0; break;
              case 78: case 80: body = 8; break;
              case 81: case 82: case 84: body = 4; break;
              case 85: body = 2; break;
              case 86: case 87: body = 1; break;
              default:
                if (!need(4)) return false;
                body = 4 + be32(p + i);
            }
            if (!need(body)) return false;
            i += body;
          }
          if (kind == 105) r.end = true;
          else ++r.rows;
          break;
        }
        case 64: {  // the metadata block: a count, then LIST, per column ATT LIST 19 values EOT, EOT
          if (!need(5)) return false;
          const int columns = be16(p + i + 3);
          i += 5;
          if (columns == 0) break;
          i += 3;  // LIST
          for (int c = 0; c < columns; ++c) {
            if (!need(6)) return false;
            i += 6;
            const int sizes[19] = {1, 1, 1, 1, 2, 1, 4, -1, -1, -1, 4, 4, -1, -1, 2, -1, 1, 1, 1};
            for (int s : sizes) {
              if (s > 0) {
                if (!need(size_t(s))) return false;
                i += size_t(s);
              } else {
                if (!need(3)) return false;
                const size_t m = size_t(uint16_t(p[i + 1] << 8 | p[i + 2]));
                if (!need(3 + m)) return false;
                i += 3 + m;
              }
            }
            if (!need(3)) return false;
            i += 3;
          }
          if (!need(3)) return false;
          i += 3;
          break;
        }
        default:
          std::fprintf(stderr, "jdbc_bench: unexpected object %d\n", type);
          std::abort();
      }
      st.any = true;
      st.at = i;
      if (depth <= 0) return i == n;
    }
    return false;
  }

  int m_fd;
  int m_id = 0;
  int m_pending = 0;
  std::string m_out, m_in, m_history, m_payload;
  size_t m_pos = 0;
  size_t m_start = 0;  // where the request being built begins in m_out
};

// The in-place writers give the bytes of the plain ones.
bool writersAgree() {
  std::string a, b;
  appendDouble(appendText(appendInt(a, 3, -70000), 1, "name-1"), 2, -0.25);
  b = intParam(3, -70000) + textParam(1, "name-1") + doubleParam(2, -0.25);
  return a == b;
}

std::string invoke(int id, int method) {
  return "proxy,invoke," + std::to_string(id) + "," + std::to_string(method);
}

// Driver, connection: the connection's id.
int connectBench(Client& c) {
  const int driver = c.call("proxy,new,VOKTADriver,0").firstInt;
  return c.invokeInt(driver, 0, textParam(0, "bench") + textParam(1, "") + textParam(2, "") +
                                    textParam(3, "") + textParam(4, ""));
}

// ---- the PostgreSQL reference

// The cluster with the same table and rows as the SQLite file.
Postgres loadPostgres() {
  Postgres pg = startPostgres("-c fsync=off");
  if (!pg.ok) return pg;
  pg.ok = false;
  PGconn* conn = PQconnectdb(pg.conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    PQfinish(conn);
    return pg;
  }
  PQclear(PQexec(conn,
                 "CREATE TABLE t (k INTEGER PRIMARY KEY, i INTEGER, d DOUBLE PRECISION, s VARCHAR(40), "
                 "n NUMERIC(10,2)); CREATE TABLE ins (k INTEGER, i INTEGER, d DOUBLE PRECISION, "
                 "s VARCHAR(40), n NUMERIC(10,2))"));
  // The same rows as the SQLite file: k, k % 1000, k * 0.25, name-(k*7919 % 100003), numeric.
  PGresult* r = PQexec(conn,
                       "INSERT INTO t SELECT k, k % 1000, k * 0.25, 'name-' || (k::bigint * 7919 % 100003), "
                       "((k % 10000)::text || '.' || (10 + k % 90)::text)::numeric "
                       "FROM generate_series(1, 1000000) AS k");
  pg.ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  PQclear(PQexec(conn, "VACUUM ANALYZE t"));
  PQfinish(conn);
  return pg;
}

// ---- runs

Server g_plain, g_compressed;
Postgres g_pg;
std::mutex g_lock;
std::map<std::string, double> g_rates;  // per second: rows, lookups or inserts

void rate(const std::string& key, double perSecond) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_rates[key] += perSecond;  // threads add up
}

// The fetch runs are repeated, interleaved with each other: each figure is the median of its runs.
std::map<std::string, std::vector<double>> g_fetchRuns;
constexpr int kFetchRepetitions = 5;

void fetchRate(const std::string& key, double perSecond) {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<double>& runs = g_fetchRuns[key];
  runs.push_back(perSecond);
  std::vector<double> sorted = runs;
  std::sort(sorted.begin(), sorted.end());
  g_rates[key] = sorted[sorted.size() / 2];
}

// The client reads ahead as a driver may: the requests of the next two blocks are on the wire
// before it parses the current one (the server answers the requests of a connection in order), so
// the server writes the next blocks while the client walks the current one row by row and value
// by value. The two requests sent past the end are answered with the end marker alone and are
// read too.
void fetchOurs(benchmark::State& state, bool compressed) {
  Client c(compressed ? g_compressed.port : g_plain.port);
  const int conn = connectBench(c);
  const int stmt = c.invokeInt(conn, 0);
  for (auto _ : state) {
    // Both servers read the one database file: a query that meets the other server's connection
    // ending (its checkpoint) is refused as busy at once, and asked again (the time starts anew).
    auto start = Clock::now();
    int rs = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
      start = Clock::now();
      rs = c.invokeInt(stmt, 0, textParam(0, "SELECT k, i, d, s, n FROM t"));
      if (rs >= 2000) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (rs < 2000) {
      state.SkipWithError("no result set");
      break;
    }
    int rows = 0;
    int first = 1;
    const auto request = [&] {
      c.queue(invoke(rs, 1), intParam(0, kFetchBlock) + intParam(1, first));
      c.send();
      first += kFetchBlock;
    };
    request();
    request();
    while (true) {
      request();
      const Reply r = c.next();
      rows += r.rows;
      if (r.end || r.error || first > kRows + 3 * kFetchBlock) break;
    }
    c.next();
    c.next();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (rows != kRows) state.SkipWithError("wrong row count");
    fetchRate(compressed ? "fetch/compressed" : "fetch/plain", rows / seconds);
    c.queue("proxy,delete," + std::to_string(rs));
    c.queue(invoke(stmt, 3));  // a reply to wait for after the delete, which has none
    c.run();
  }
}

void fetchTheirs(benchmark::State& state) {
  PGconn* conn = PQconnectdb(g_pg.conninfo.c_str());
  for (auto _ : state) {
    const auto start = Clock::now();
    PGresult* r = PQexec(conn, "SELECT k, i, d, s, n FROM t");
    const int rows = PQntuples(r);
    size_t bytes = 0;
    for (int row = 0; row < rows; ++row)
      for (int col = 0; col < 5; ++col) bytes += std::strlen(PQgetvalue(r, row, col));
    benchmark::DoNotOptimize(bytes);
    PQclear(r);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (rows != kRows) state.SkipWithError("wrong row count");
    fetchRate("fetch/pg", rows / seconds);
  }
  PQfinish(conn);
}

// Lookup runs are repeated, ours and PostgreSQL's in turn: each figure is the median of its
// repetitions, each repetition's figure the sum of its clients' rates.
constexpr int kLookupRepetitions = 5;

std::string lookupKey(const char* side, const benchmark::State& state, int repetition) {
  return std::string("lookup/") + side + "/" + std::to_string(state.threads()) + "#" +
         std::to_string(repetition);
}

void lookupOurs(benchmark::State& state, int repetition) {
  Client c(g_plain.port);
  const int conn = connectBench(c);
  const int ps = c.invokeInt(conn, 1, textParam(0, "SELECT k, i, d, s, n FROM t WHERE k = ?"));
  int key = 1 + state.thread_index() * 7777;
  const auto start = Clock::now();
  int64_t done = 0;
  for (auto _ : state) {
    key = key % kRows + 1;
    appendInt(appendInt(c.invokeRequest(ps, 24), 0, 1), 1, key), c.done();
    c.invokeRequest(ps, 18), c.done();
    const Reply executed = c.run();
    const int rs = executed.error ? 0 : executed.firstInt;
    if (rs < 2000) {
      state.SkipWithError("no result set");
      break;
    }
    appendInt(appendInt(c.invokeRequest(rs, 1), 0, 1), 1, 1), c.done();
    c.queue("proxy,delete," + std::to_string(rs));
    const Reply fetched = c.run();
    if (fetched.rows != 1 || fetched.error) state.SkipWithError("no row");
    ++done;
  }
  rate(lookupKey("ours", state, repetition),
       done / std::chrono::duration<double>(Clock::now() - start).count());
}

void lookupTheirs(benchmark::State& state, int repetition) {
  PGconn* conn = PQconnectdb(g_pg.conninfo.c_str());
  PQclear(PQprepare(conn, "lookup", "SELECT k, i, d, s, n FROM t WHERE k = $1", 1, nullptr));
  int key = 1 + state.thread_index() * 7777;
  const auto start = Clock::now();
  int64_t done = 0;
  for (auto _ : state) {
    key = key % kRows + 1;
    const std::string text = std::to_string(key);
    const char* values[1] = {text.c_str()};
    PGresult* r = PQexecPrepared(conn, "lookup", 1, values, nullptr, nullptr, 0);
    if (PQntuples(r) != 1) state.SkipWithError("no row");
    PQclear(r);
    ++done;
  }
  rate(lookupKey("pg", state, repetition),
       done / std::chrono::duration<double>(Clock::now() - start).count());
  PQfinish(conn);
}

// The same lookup by SQLite itself on one thread, over the same file and journal mode: the most
// lookups any server can make per second while it runs the kernel's work one request at a time,
// as this server does under its request lock, however many clients it has.
std::string g_database;

void lookupSqlite(benchmark::State& state, int repetition) {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(g_database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT k, i, d, s, n FROM t WHERE k = ?", -1, &st, nullptr) != SQLITE_OK) {
    state.SkipWithError("SQLite");
    sqlite3_close(db);
    return;
  }
  int key = 1;
  const auto start = Clock::now();
  int64_t done = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    key = key % kRows + 1;
    sqlite3_bind_int(st, 1, key);
    if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("no row");
    bytes += size_t(sqlite3_column_int64(st, 0) + sqlite3_column_int(st, 1)) + size_t(sqlite3_column_double(st, 2));
    bytes += size_t(sqlite3_column_bytes(st, 3)) + size_t(sqlite3_column_bytes(st, 4));
    sqlite3_reset(st);
    ++done;
  }
  benchmark::DoNotOptimize(bytes);
  rate(lookupKey("sqlite", state, repetition), done / std::chrono::duration<double>(Clock::now() - start).count());
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void insertOurs(benchmark::State& state) {
  Client c(g_plain.port);
  const int conn = connectBench(c);
  const int ps = c.invokeInt(conn, 1, textParam(0, "INSERT INTO ins VALUES (?, ?, ?, ?, ?)"));
  for (auto _ : state) {
    if (ps < 2000) {
      state.SkipWithError("no statement");
      break;
    }
    const auto start = Clock::now();
    c.call(invoke(conn, 4), intParam(0, 0));
    for (int k = 1; k <= kInserts; ++k) {
      appendInt(appendInt(c.invokeRequest(ps, 24), 0, 1), 1, k), c.done();
      appendInt(appendInt(c.invokeRequest(ps, 24), 0, 2), 1, intOf(k)), c.done();
      appendDouble(appendInt(c.invokeRequest(ps, 27), 0, 3), 1, doubleOf(k)), c.done();
      appendText(appendInt(c.invokeRequest(ps, 29), 0, 4), 1, textOf(k)), c.done();
      appendText(appendInt(c.invokeRequest(ps, 28), 0, 5), 1, numericOf(k)), c.done();
      c.invokeRequest(ps, 19), c.done();
      const Reply r = c.run();
      if (r.firstInt != 1 || r.error) {
        state.SkipWithError("insert failed");
        break;
      }
    }
    c.call(invoke(conn, 5));
    rate("insert/ours", kInserts / std::chrono::duration<double>(Clock::now() - start).count());
    c.call(invoke(conn, 4), intParam(0, 1));
  }
}

void insertTheirs(benchmark::State& state) {
  PGconn* conn = PQconnectdb(g_pg.conninfo.c_str());
  PQclear(PQprepare(conn, "ins", "INSERT INTO ins VALUES ($1, $2, $3, $4, $5)", 5, nullptr));
  for (auto _ : state) {
    const auto start = Clock::now();
    PQclear(PQexec(conn, "BEGIN"));
    for (int k = 1; k <= kInserts; ++k) {
      const std::string a = std::to_string(k), b = std::to_string(intOf(k)),
                        d = std::to_string(doubleOf(k)), s = textOf(k), n = numericOf(k);
      const char* values[5] = {a.c_str(), b.c_str(), d.c_str(), s.c_str(), n.c_str()};
      PGresult* r = PQexecPrepared(conn, "ins", 5, values, nullptr, nullptr, 0);
      if (PQresultStatus(r) != PGRES_COMMAND_OK) state.SkipWithError("insert failed");
      PQclear(r);
    }
    PQclear(PQexec(conn, "COMMIT"));
    rate("insert/pg", kInserts / std::chrono::duration<double>(Clock::now() - start).count());
  }
  PQfinish(conn);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!writersAgree()) {
    std::fprintf(stderr, "jdbc_bench: the request writers disagree\n");
    return 1;
  }
  char dir[] = "/tmp/vrnk-jdbc-data-XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  const std::string database = std::string(dir) + "/bench.db";
  g_database = database;
  if (!makeSqlite(database)) {
    std::fprintf(stderr, "jdbc_bench: the SQLite file could not be made\n");
    return 1;
  }
  g_plain = startServer(false, database);
  g_compressed = startServer(true, database);
  g_pg = loadPostgres();
  if (!g_pg.ok) std::fprintf(stderr, "jdbc_bench: no PostgreSQL cluster; its runs are skipped\n");

  for (int rep = 0; rep < kFetchRepetitions; ++rep) {
    benchmark::RegisterBenchmark("fetch/plain", fetchOurs, false)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("fetch/compressed", fetchOurs, true)->Iterations(1)->UseRealTime();
    if (g_pg.ok) benchmark::RegisterBenchmark("fetch/pg", fetchTheirs)->Iterations(1)->UseRealTime();
  }
  for (int clients : {1, 16}) {
    const int trips = clients == 1 ? 6000 : 1500;
    for (int rep = 0; rep < kLookupRepetitions; ++rep) {
      benchmark::RegisterBenchmark("lookup/ours", lookupOurs, rep)->Threads(clients)->Iterations(trips)->UseRealTime();
      if (g_pg.ok)
        benchmark::RegisterBenchmark("lookup/pg", lookupTheirs, rep)->Threads(clients)->Iterations(trips)->UseRealTime();
      if (clients == 1)
        benchmark::RegisterBenchmark("lookup/sqlite", lookupSqlite, rep)->Iterations(50000)->UseRealTime();
    }
  }
  benchmark::RegisterBenchmark("insert/ours", insertOurs)->Iterations(1)->UseRealTime();
  if (g_pg.ok) benchmark::RegisterBenchmark("insert/pg", insertTheirs)->Iterations(1)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();

  // Each lookup figure: the median of its repetitions.
  std::map<std::string, std::vector<double>> lookupRuns;
  for (const auto& [key, perSecond] : g_rates) {
    const size_t mark = key.find('#');
    if (key.rfind("lookup/", 0) == 0 && mark != std::string::npos)
      lookupRuns[key.substr(0, mark)].push_back(perSecond);
  }
  for (auto& [key, runs] : lookupRuns) {
    std::vector<double> sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    g_rates[key] = sorted[sorted.size() / 2];
  }

  std::printf("\n%-34s %14s %14s %8s\n", "run", "ours /s", "PostgreSQL /s", "ratio");
  const auto line = [](const char* label, const std::string& ours, const std::string& theirs) {
    const double a = g_rates[ours], b = g_rates[theirs];
    std::printf("%-34s %14.0f %14.0f %8.2f\n", label, a, b, b > 0 ? a / b : 0.0);
  };
  line("fetch 1,000,000 rows (rows)", "fetch/plain", "fetch/pg");
  line("fetch, compression on (rows)", "fetch/compressed", "fetch/pg");
  line("prepared lookup, 1 client", "lookup/ours/1", "lookup/pg/1");
  line("prepared lookup, 16 clients", "lookup/ours/16", "lookup/pg/16");
  line("SQLite alone, one thread, vs 16", "lookup/sqlite/1", "lookup/pg/16");
  line("100,000 prepared INSERTs (rows)", "insert/ours", "insert/pg");
  std::printf("ratio = ours / PostgreSQL's rate (goal >= 1). A lookup is setInt and executeQuery "
              "sent together, then one fetch; an INSERT is its five setters and executeUpdate sent "
              "together.\n");

  for (const auto& [key, runs] : g_fetchRuns) {
    std::printf("%s runs (rows/s):", key.c_str());
    for (double r : runs) std::printf(" %.0f", r);
    std::printf("\n");
  }
  for (const auto& [key, runs] : lookupRuns) {
    std::printf("%s runs (lookups/s):", key.c_str());
    for (double r : runs) std::printf(" %.0f", r);
    std::printf("\n");
  }
  std::printf("lookups: medians of %d interleaved runs. \"SQLite alone\" is SQLite's own prepared lookup "
              "(bind, step, five columns, reset) on one thread over the same file: the ceiling of a "
              "server that runs the kernel's work of all clients one request at a time.\n",
              kLookupRepetitions);
  std::printf("fetch: medians of %d interleaved runs; our client has the requests of the next two blocks "
              "sent before it parses the current one, and parses every row and value.\n", kFetchRepetitions);

  stopServer(g_plain);
  stopServer(g_compressed);
  stopPostgres(g_pg);
  fs::remove_all(dir);
  benchmark::Shutdown();
  return 0;
}
