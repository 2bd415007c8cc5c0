// Encoding and decoding of value rows against SQLite producing the same rows. A table of
// 1,000,000 rows of five columns (BIGINT, DOUBLE, VARCHAR of about 20 bytes, NUMERIC, TIMESTAMP)
// is written value by value through a CKZLOutputStream, whose frames are read back through a
// CKZLInputStream into one row of value objects, as a client's row reader would (texts are
// validated again on the way in), and each decoded row is consumed (its two numbers through their
// getters, the length of each text) as SQLite's rows are below. Beside it SQLite steps through
// the same rows of an in-memory table and reads each column. The rows written come from a pool of
// 1,000 distinct rows of value objects, cycled, as a kernel would fill its row values from the
// engine.
// After the runs a table gives values per second of each and our time per row relative to
// SQLite's (below 0.25 meets the goal).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vrnk/global.h"
#include "vrnk/kzlpipe.h"
#include "vrnk/kzlstream.h"
#include "vrnk/valuetypes.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kPool = 1000;
constexpr int kColumns = 5;

struct PlainRow {
  int64_t big;
  double dbl;
  std::string text, numeric, stamp;
};

std::vector<PlainRow> makeRows() {
  std::mt19937_64 random(12);
  std::vector<PlainRow> rows;
  for (int i = 0; i < kPool; ++i) {
    PlainRow r;
    r.big = int64_t(random());
    r.dbl = double(random() % 100000000) / 1000.0;
    r.text = "customer-" + std::to_string(random() % 100000000000ull);
    r.text.resize(20, 'x');
    char buf[64];
    std::snprintf(buf, sizeof buf, "%" PRIu64 ".%06" PRIu64, random() % 10000000, random() % 1000000);
    r.numeric = buf;
    std::snprintf(buf, sizeof buf, "20%02d-%02d-%02d %02d:%02d:%02d.%03d", int(random() % 100),
                  int(random() % 12 + 1), int(random() % 28 + 1), int(random() % 24),
                  int(random() % 60), int(random() % 60), int(random() % 1000));
    r.stamp = buf;
    rows.push_back(r);
  }
  return rows;
}

using ValueRow = std::vector<std::unique_ptr<CKZLBaseType>>;

ValueRow valueRow(const PlainRow& r) {
  ValueRow row;
  row.emplace_back(new CKZLBigInt(r.big));
  row.emplace_back(new CKZLDouble(r.dbl));
  row.emplace_back(new CKZLVarChar(CKZLString(r.text.c_str())));
  row.emplace_back(new CKZLNumeric(CKZLString(r.numeric.c_str())));
  row.emplace_back(new CKZLTimestamp(r.stamp.c_str(), 0));
  return row;
}

// Reads every frame the output stream sends back into one row of values, and consumes each
// decoded row as SQLite's reader below consumes its rows (the two numbers, the length of each
// text); for the encoding alone it only counts the bytes.
class DecodingPipe : public CKZLPipe {
 public:
  explicit DecodingPipe(bool decode)
      : m_decode(decode), m_row(valueRow(PlainRow{0, 0, "", "0", "2000-01-01 00:00:00"})) {
    for (int c = 0; c < kColumns; ++c) m_values[c] = m_row[size_t(c)].get();
    m_big = static_cast<CKZLBigInt*>(m_values[0]);
    m_double = static_cast<CKZLDouble*>(m_values[1]);
  }
  int Write(int id, const char* data, int length) override {
    if (!m_decode) {
      rows += length;
      return length + kHeaderSize;
    }
    CKZLInputStream in(id, const_cast<char*>(data), length, 0);
    // A frame may end inside a row: the column carries over to the next frame.
    int column = m_column;
    int64_t done = 0, sum = 0;
    double total = 0;
    while (in.available() > 0) {
      m_values[column]->read(in);
      if (++column == kColumns) {
        column = 0;
        ++done;
        sum += m_big->getBigInt() + m_values[2]->getLength() + m_values[3]->getLength() +
               m_values[4]->getLength();
        total += m_double->getDouble();
      }
    }
    m_column = column;
    rows += done;
    this->sum += sum;
    this->total += total;
    return length + kHeaderSize;
  }
  SOCKET Connect() override { return INVALID_SOCKET; }
  void Close() override {}
  int64_t rows = 0, sum = 0;
  double total = 0;

 private:
  bool m_decode;
  ValueRow m_row;
  CKZLBaseType* m_values[kColumns];
  CKZLBigInt* m_big;
  CKZLDouble* m_double;
  int m_column = 0;
};

struct Tables {
  std::vector<ValueRow> pool;
  // The pool's values row after row, as the encoding loop walks them.
  std::vector<CKZLBaseType*> values;
  sqlite3* db = nullptr;
};

Tables& tables() {
  static Tables t;
  return t;
}

void setUp() {
  const std::vector<PlainRow> rows = makeRows();
  for (const PlainRow& r : rows) tables().pool.push_back(valueRow(r));
  for (const ValueRow& row : tables().pool)
    for (const auto& v : row) tables().values.push_back(v.get());
  sqlite3_open(":memory:", &tables().db);
  sqlite3* db = tables().db;
  sqlite3_exec(db, "CREATE TABLE t(b INTEGER, d REAL, v TEXT, n TEXT, s TEXT)", nullptr, nullptr,
               nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?)", -1, &insert, nullptr);
  for (int i = 0; i < kRows; ++i) {
    const PlainRow& r = rows[size_t(i % kPool)];
    sqlite3_bind_int64(insert, 1, r.big);
    sqlite3_bind_double(insert, 2, r.dbl);
    sqlite3_bind_text(insert, 3, r.text.c_str(), int(r.text.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, r.numeric.c_str(), int(r.numeric.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, r.stamp.c_str(), int(r.stamp.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void encodeDecode(benchmark::State& state, bool decode) {
  for (auto _ : state) {
    DecodingPipe pipe(decode);
    CKZLOutputStream out;
    out.attach(1, &pipe);
    CKZLBaseType* const* const first = tables().values.data();
    CKZLBaseType* const* const last = first + kPool * kColumns;
    CKZLBaseType* const* row = first;
    for (int i = 0; i < kRows; ++i) {
      for (uint16_t c = 0; c < kColumns; ++c) row[c]->write(out, uint16_t(c + 1));
      row += kColumns;
      if (row == last) row = first;
    }
    out.flush();
    benchmark::DoNotOptimize(pipe.sum);
    benchmark::DoNotOptimize(pipe.total);
    if (decode && pipe.rows != kRows) state.SkipWithError("rows lost");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows * kColumns);
}

void sqliteRows(benchmark::State& state) {
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(tables().db, "SELECT b, d, v, n, s FROM t", -1, &select, nullptr);
  for (auto _ : state) {
    int64_t rows = 0, sum = 0;
    double total = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      sum += sqlite3_column_int64(select, 0);
      total += sqlite3_column_double(select, 1);
      for (int c = 2; c < 5; ++c) {
        const unsigned char* text = sqlite3_column_text(select, c);
        sum += sqlite3_column_bytes(select, c) + text[0];
      }
      ++rows;
    }
    sqlite3_reset(select);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(total);
    if (rows != kRows) state.SkipWithError("rows lost");
  }
  sqlite3_finalize(select);
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows * kColumns);
}

// The fastest repetition of each run (the least disturbed by other load on the machine).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const std::string name = r.run_name.function_name;
      const double t = r.GetAdjustedRealTime();
      auto it = times.find(name);
      if (it == times.end() || t < it->second) times[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;  // milliseconds per pass
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  bool repetitionsGiven = false;
  for (char* a : args) repetitionsGiven |= std::string(a).rfind("--benchmark_repetitions", 0) == 0;
  static char kRepetitions[] = "--benchmark_repetitions=5";
  static char kInterleave[] = "--benchmark_enable_random_interleaving=true";
  if (!repetitionsGiven) {
    args.push_back(kRepetitions);
    args.push_back(kInterleave);
  }
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  setenv("VRNK_REGISTRY", "/nonexistent/vrnk-bench.reg", 0);
  CGlobal::getPropsObj();
  setUp();
  benchmark::RegisterBenchmark("values/encode+decode", encodeDecode, true)
      ->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("values/encode", encodeDecode, false)
      ->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("values/sqlite_step+columns", sqliteRows)
      ->Unit(benchmark::kMillisecond)->Iterations(1);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double ours = reporter.times["values/encode+decode"];
  const double sqlite = reporter.times["values/sqlite_step+columns"];
  if (ours > 0 && sqlite > 0) {
    const double values = double(kRows) * kColumns;
    std::printf("\n%-28s %14s %12s\n", "1,000,000 rows x 5 columns", "values/s", "ns per row");
    std::printf("%-28s %14.0f %12.1f\n", "encode+decode (ours)", values / (ours / 1e3),
                ours * 1e6 / kRows);
    const double encode = reporter.times["values/encode"];
    if (encode > 0)
      std::printf("%-28s %14.0f %12.1f\n", "  of which encode", values / (encode / 1e3),
                  encode * 1e6 / kRows);
    std::printf("%-28s %14.0f %12.1f\n", "SQLite step+column reads", values / (sqlite / 1e3),
                sqlite * 1e6 / kRows);
    std::printf("ratio ours/SQLite per row: %.3f (goal: at most 0.25)\n", ours / sqlite);
  }
  sqlite3_close(tables().db);
  benchmark::Shutdown();
  return 0;
}
