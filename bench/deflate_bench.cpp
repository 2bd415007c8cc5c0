// Speed and size of CCPCompressor and CCPExpandor against zlib (level 6, raw DEFLATE) on real files
// of the machine, cut into data items of 32 KB and of 65,535 bytes as the transport sends them.
// Both sides keep their history from item to item: ours because every item of one compressor may
// copy from the earlier ones, zlib through one stream with a sync flush after each item.
// After the runs a table gives our time and size relative to zlib's (below 1.00 is better).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "vrnk/ccpcompressor.h"
#include "vrnk/ccpexpandor.h"

namespace {

using Bytes = std::vector<unsigned char>;

// At most this much of each file, so that a run stays short.
constexpr size_t kMaxFileBytes = 4 << 20;

struct Corpus {
  std::string name;
  Bytes data;
};

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() > kMaxFileBytes) data.resize(kMaxFileBytes);
  return data;
}

// The first readable file of each kind.
std::vector<Corpus> loadCorpora() {
  const std::vector<std::pair<std::string, std::vector<std::string>>> kinds = {
      {"licence",
       {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
        "/usr/share/common-licenses/GPL-2"}},
      {"executable", {"/usr/bin/cmake", "/usr/bin/ctest", "/proc/self/exe"}},
      {"xml",
       {"/usr/share/mime/packages/freedesktop.org.xml", "/usr/share/xml/iso-codes/iso_639-3.xml",
        "/usr/share/dict/words"}},
  };
  std::vector<Corpus> corpora;
  for (const auto& [name, paths] : kinds) {
    for (const std::string& path : paths) {
      Bytes data = readFile(path);
      if (data.size() >= 1024) {
        corpora.push_back({name, std::move(data)});
        break;
      }
    }
  }
  return corpora;
}

std::vector<Bytes> cut(const Bytes& data, size_t itemSize) {
  std::vector<Bytes> items;
  for (size_t at = 0; at < data.size(); at += itemSize)
    items.emplace_back(data.begin() + long(at),
                       data.begin() + long(std::min(data.size(), at + itemSize)));
  return items;
}

struct Sizes {
  size_t input = 0;
  size_t output = 0;
};

std::vector<Bytes> compressOurs(const std::vector<Bytes>& items, Sizes* sizes) {
  CCPCompressor* c = CCPCompressor::New();
  c->Init();
  std::vector<Bytes> streams;
  Bytes out(65535);
  for (const Bytes& item : items) {
    const unsigned short n = c->Compress(const_cast<unsigned char*>(item.data()),
                                         (unsigned short)item.size(), out.data(), 65535, 0);
    if (n == CCPCompressor::kFailed) {
      std::fprintf(stderr, "compression failed\n");
      std::abort();
    }
    streams.emplace_back(out.begin(), out.begin() + n);
    if (sizes) {
      sizes->input += item.size();
      sizes->output += n;
    }
  }
  c->Delete();
  return streams;
}

// zlib's stream: one raw deflate stream, each item ending in a sync flush.
std::vector<Bytes> compressZlib(const std::vector<Bytes>& items, Sizes* sizes) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<Bytes> pieces;
  Bytes out(70000);
  for (const Bytes& item : items) {
    z.next_in = const_cast<Bytef*>(item.data());
    z.avail_in = uInt(item.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    const size_t n = out.size() - z.avail_out;
    pieces.emplace_back(out.begin(), out.begin() + long(n));
    if (sizes) {
      sizes->input += item.size();
      sizes->output += n;
    }
  }
  deflateEnd(&z);
  return pieces;
}

// Expands the items of one stream in order with one expander. Returns false on any mismatch of
// lengths (65,535 bytes read back as kFailed, which is then checked by length alone).
bool expandOurs(const std::vector<Bytes>& streams, const std::vector<Bytes>& items, Bytes& out) {
  CCPExpandor* x = CCPExpandor::New();
  x->Init();
  bool ok = true;
  for (size_t i = 0; i < streams.size(); ++i) {
    const unsigned short n =
        x->Expand(const_cast<unsigned char*>(streams[i].data()), (unsigned short)streams[i].size(),
                  out.data(), (unsigned short)items[i].size(), 0);
    if (n != items[i].size()) ok = false;
  }
  x->Delete();
  return ok;
}

// zlib expanding our items: each is a finished stream, so a reset with the earlier data as the
// dictionary starts the next.
bool inflateOursWithZlib(const std::vector<Bytes>& streams, const std::vector<Bytes>& items,
                         Bytes& out) {
  z_stream z{};
  inflateInit2(&z, -15);
  bool ok = true;
  Bytes window;
  for (size_t i = 0; i < streams.size(); ++i) {
    inflateReset(&z);
    if (!window.empty()) inflateSetDictionary(&z, window.data(), uInt(window.size()));
    z.next_in = const_cast<Bytef*>(streams[i].data());
    z.avail_in = uInt(streams[i].size());
    z.next_out = out.data();
    z.avail_out = uInt(items[i].size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) ok = false;
    const size_t keep = std::min<size_t>(items[i].size(), 32768);
    if (window.size() + keep > 32768)
      window.erase(window.begin(), window.begin() + long(window.size() + keep - 32768));
    window.insert(window.end(), out.begin() + long(items[i].size() - keep),
                  out.begin() + long(items[i].size()));
  }
  inflateEnd(&z);
  return ok;
}

// zlib expanding its own sync-flushed stream with one inflate stream: zlib at its best.
bool inflateZlib(const std::vector<Bytes>& pieces, const std::vector<Bytes>& items, Bytes& out) {
  z_stream z{};
  inflateInit2(&z, -15);
  bool ok = true;
  for (size_t i = 0; i < pieces.size(); ++i) {
    z.next_in = const_cast<Bytef*>(pieces[i].data());
    z.avail_in = uInt(pieces[i].size());
    z.next_out = out.data();
    z.avail_out = uInt(items[i].size());
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || z.avail_out != 0) ok = false;
  }
  inflateEnd(&z);
  return ok;
}

// Our expander on zlib's stream: each piece continues the one stream.
bool expandZlibWithOurs(const std::vector<Bytes>& pieces, const std::vector<Bytes>& items,
                        Bytes& out) {
  return expandOurs(pieces, items, out);
}

struct Data {
  std::string name;
  std::vector<Bytes> items;
  std::vector<Bytes> ours;
  std::vector<Bytes> zlib;
  size_t bytes = 0;
};

std::vector<Data>& dataSets() {
  static std::vector<Data> sets;
  return sets;
}

void run(benchmark::State& state, const Data& d, int which) {
  Bytes out(65536);
  for (auto _ : state) {
    bool ok = true;
    switch (which) {
      case 0:
        benchmark::DoNotOptimize(compressOurs(d.items, nullptr));
        break;
      case 1:
        benchmark::DoNotOptimize(compressZlib(d.items, nullptr));
        break;
      case 2:
        ok = expandOurs(d.ours, d.items, out);
        break;
      case 3:
        ok = inflateOursWithZlib(d.ours, d.items, out);
        break;
      case 4:
        ok = expandZlibWithOurs(d.zlib, d.items, out);
        break;
      case 5:
        ok = inflateZlib(d.zlib, d.items, out);
        break;
    }
    if (!ok) {
      state.SkipWithError("mismatch");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.bytes));
}

const char* const kRunNames[6] = {"compress/ours",           "compress/zlib6",
                                  "expand_our_stream/ours",  "expand_our_stream/zlib",
                                  "expand_zlib_stream/ours", "expand_zlib_stream/zlib"};

// Collects the fastest repetition per run name (the least disturbed by other load on the machine)
// so that the closing table can compare ours with zlib.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const std::string name = r.run_name.str();
      const double t = r.GetAdjustedRealTime();
      auto it = times.find(name);
      if (it == times.end() || t < it->second) times[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  // Nine short repetitions, interleaved so that ours and zlib's see the same load, unless the
  // command line says otherwise; the table takes the fastest of each.
  std::vector<char*> args(argv, argv + argc);
  bool repetitionsGiven = false;
  for (char* a : args) repetitionsGiven |= std::string(a).rfind("--benchmark_repetitions", 0) == 0;
  static char kRepetitions[] = "--benchmark_repetitions=9";
  static char kInterleave[] = "--benchmark_enable_random_interleaving=true";
  static char kMinTime[] = "--benchmark_min_time=0.05";
  if (!repetitionsGiven) {
    args.push_back(kRepetitions);
    args.push_back(kInterleave);
    args.push_back(kMinTime);
  }
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  std::map<std::string, std::pair<Sizes, Sizes>> sizes;
  for (const Corpus& corpus : loadCorpora()) {
    for (size_t itemSize : {size_t(32768), size_t(65535)}) {
      Data d;
      d.name = corpus.name + "/" + std::to_string(itemSize);
      d.items = cut(corpus.data, itemSize);
      d.bytes = corpus.data.size();
      Sizes ours, zlib;
      d.ours = compressOurs(d.items, &ours);
      d.zlib = compressZlib(d.items, &zlib);
      sizes[d.name] = {ours, zlib};
      dataSets().push_back(std::move(d));
    }
  }
  for (const Data& d : dataSets())
    for (int which = 0; which < 6; ++which)
      benchmark::RegisterBenchmark((std::string(kRunNames[which]) + "/" + d.name).c_str(),
                                   [&d, which](benchmark::State& s) { run(s, d, which); })
          ->Unit(benchmark::kMillisecond);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-18s %10s %10s %12s %12s %12s\n", "data/item", "bytes", "size", "compress",
              "expand ours", "expand zlib");
  std::printf("%-18s %10s %10s %12s %12s %12s\n", "", "", "ours/zlib", "time o/z", "stream o/z",
              "stream o/z");
  for (const Data& d : dataSets()) {
    auto t = [&](int which) {
      auto it = reporter.times.find(std::string(kRunNames[which]) + "/" + d.name);
      return it == reporter.times.end() ? 0.0 : it->second;
    };
    auto ratio = [&](int a, int b) { return t(b) > 0 ? t(a) / t(b) : 0.0; };
    const auto& [ours, zlib] = sizes[d.name];
    std::printf("%-18s %10zu %10.3f %12.2f %12.2f %12.2f\n", d.name.c_str(), d.bytes,
                double(ours.output) / double(zlib.output), ratio(0, 1), ratio(2, 3), ratio(4, 5));
  }
  benchmark::Shutdown();
  return 0;
}
