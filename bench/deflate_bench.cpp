// Speed and size of CCPCompressor and CCPExpandor against zlib (level 6, raw DEFLATE) and, where
// it is installed, libdeflate (level 6), on real files of the machine cut into data items of 32 KB
// and of 65,535 bytes as the transport sends them.
//
// Compression, items in sequence with history, as the transport does it: ours keeps its history
// from item to item, zlib through one stream with a sync flush after each item. Compression of
// items on their own: ours reset before each item, zlib reset before each item, libdeflate (which
// keeps no history). Expansion of self-contained items (ours and zlib's, each item its own
// stream) by all three, and of the chained items by ours and zlib.
//
// Repetitions run interleaved, so that every side sees the same load; the closing table gives the
// median speed of ours over the reference's (above 1.00 ours is faster), the noise (the larger of
// the two runs' interquartile range over its median) and the size of our output over theirs.
#include <benchmark/benchmark.h>
#include <zlib.h>
#if VRNK_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

size_t totalSize(const std::vector<Bytes>& streams) {
  size_t n = 0;
  for (const Bytes& s : streams) n += s.size();
  return n;
}

// Ours, one compressor for all items; with `alone` it is reset before each item, so that every
// item is a stream of its own.
std::vector<Bytes> compressOurs(const std::vector<Bytes>& items, bool alone) {
  CCPCompressor* c = CCPCompressor::New();
  c->Init();
  std::vector<Bytes> streams;
  Bytes out(65535);
  for (const Bytes& item : items) {
    if (alone) c->Clear();
    const unsigned short n = c->Compress(const_cast<unsigned char*>(item.data()),
                                         (unsigned short)item.size(), out.data(), 65535, 0);
    if (n == CCPCompressor::kFailed) fail("compression failed");
    streams.emplace_back(out.begin(), out.begin() + n);
  }
  c->Delete();
  return streams;
}

// zlib: one raw deflate stream, each item ending in a sync flush; with `alone` each item is a
// finished stream of its own, the stream reset in between.
std::vector<Bytes> compressZlib(const std::vector<Bytes>& items, bool alone) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<Bytes> pieces;
  Bytes out(70000);
  for (const Bytes& item : items) {
    if (alone) deflateReset(&z);
    z.next_in = const_cast<Bytef*>(item.data());
    z.avail_in = uInt(item.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, alone ? Z_FINISH : Z_SYNC_FLUSH);
    const size_t n = out.size() - z.avail_out;
    pieces.emplace_back(out.begin(), out.begin() + long(n));
  }
  deflateEnd(&z);
  return pieces;
}

// Expands the items of one stream (or of self-contained streams) in order with one expander.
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

// zlib expanding our chained items: each is a finished stream, so a reset with the earlier data
// as the dictionary starts the next.
bool inflateChainedOurs(const std::vector<Bytes>& streams, const std::vector<Bytes>& items,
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
bool inflateChainedZlib(const std::vector<Bytes>& pieces, const std::vector<Bytes>& items,
                        Bytes& out) {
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

// zlib expanding self-contained streams, one inflate stream reset between them.
bool inflateAlone(const std::vector<Bytes>& streams, const std::vector<Bytes>& items, Bytes& out) {
  z_stream z{};
  inflateInit2(&z, -15);
  bool ok = true;
  for (size_t i = 0; i < streams.size(); ++i) {
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(streams[i].data());
    z.avail_in = uInt(streams[i].size());
    z.next_out = out.data();
    z.avail_out = uInt(items[i].size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.avail_out != 0) ok = false;
  }
  inflateEnd(&z);
  return ok;
}

#if VRNK_HAVE_LIBDEFLATE
std::vector<Bytes> compressLibdeflate(const std::vector<Bytes>& items) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  if (!c) fail("libdeflate_alloc_compressor failed");
  std::vector<Bytes> streams;
  Bytes out(70000);
  for (const Bytes& item : items) {
    const size_t n =
        libdeflate_deflate_compress(c, item.data(), item.size(), out.data(), out.size());
    if (n == 0) fail("libdeflate compression failed");
    streams.emplace_back(out.begin(), out.begin() + long(n));
  }
  libdeflate_free_compressor(c);
  return streams;
}

bool decompressLibdeflate(const std::vector<Bytes>& streams, const std::vector<Bytes>& items,
                          Bytes& out) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  if (!d) fail("libdeflate_alloc_decompressor failed");
  bool ok = true;
  for (size_t i = 0; i < streams.size(); ++i) {
    size_t n = 0;
    if (libdeflate_deflate_decompress(d, streams[i].data(), streams[i].size(), out.data(),
                                      items[i].size(), &n) != LIBDEFLATE_SUCCESS ||
        n != items[i].size())
      ok = false;
  }
  libdeflate_free_decompressor(d);
  return ok;
}
#endif

struct Data {
  std::string name;
  std::vector<Bytes> items;
  std::vector<Bytes> oursChained, zlibChained;  // items in sequence with history
  std::vector<Bytes> oursAlone, zlibAlone;      // each item its own stream
  size_t bytes = 0;
  std::map<std::string, size_t> sizes;  // compressed bytes per compression run
};

std::vector<Data>& dataSets() {
  static std::vector<Data> sets;
  return sets;
}

enum Run {
  kCompressOurs,
  kCompressZlib,
  kCompressOursAlone,
  kCompressZlibAlone,
  kCompressLibdeflate,
  kExpandOursChainedOurs,
  kExpandOursChainedZlib,
  kExpandZlibChainedOurs,
  kExpandZlibChainedZlib,
  kExpandOursAloneOurs,
  kExpandOursAloneZlib,
  kExpandOursAloneLibdeflate,
  kExpandZlibAloneOurs,
  kExpandZlibAloneZlib,
  kExpandZlibAloneLibdeflate,
  kRuns,
};

const char* const kRunNames[kRuns] = {
    "compress/ours",
    "compress/zlib6",
    "compress_alone/ours",
    "compress_alone/zlib6",
    "compress_alone/libdeflate6",
    "expand_our_chained/ours",
    "expand_our_chained/zlib",
    "expand_zlib_chained/ours",
    "expand_zlib_chained/zlib",
    "expand_our_alone/ours",
    "expand_our_alone/zlib",
    "expand_our_alone/libdeflate",
    "expand_zlib_alone/ours",
    "expand_zlib_alone/zlib",
    "expand_zlib_alone/libdeflate",
};

[[maybe_unused]] bool usesLibdeflate(int which) {
  return which == kCompressLibdeflate || which == kExpandOursAloneLibdeflate ||
         which == kExpandZlibAloneLibdeflate;
}

void run(benchmark::State& state, const Data& d, int which) {
  Bytes out(65536);
  for (auto _ : state) {
    bool ok = true;
    switch (which) {
      case kCompressOurs:
        benchmark::DoNotOptimize(compressOurs(d.items, false));
        break;
      case kCompressZlib:
        benchmark::DoNotOptimize(compressZlib(d.items, false));
        break;
      case kCompressOursAlone:
        benchmark::DoNotOptimize(compressOurs(d.items, true));
        break;
      case kCompressZlibAlone:
        benchmark::DoNotOptimize(compressZlib(d.items, true));
        break;
      case kExpandOursChainedOurs:
        ok = expandOurs(d.oursChained, d.items, out);
        break;
      case kExpandOursChainedZlib:
        ok = inflateChainedOurs(d.oursChained, d.items, out);
        break;
      case kExpandZlibChainedOurs:
        ok = expandOurs(d.zlibChained, d.items, out);
        break;
      case kExpandZlibChainedZlib:
        ok = inflateChainedZlib(d.zlibChained, d.items, out);
        break;
      case kExpandOursAloneOurs:
        ok = expandOurs(d.oursAlone, d.items, out);
        break;
      case kExpandOursAloneZlib:
        ok = inflateAlone(d.oursAlone, d.items, out);
        break;
      case kExpandZlibAloneOurs:
        ok = expandOurs(d.zlibAlone, d.items, out);
        break;
      case kExpandZlibAloneZlib:
        ok = inflateAlone(d.zlibAlone, d.items, out);
        break;
#if VRNK_HAVE_LIBDEFLATE
      case kCompressLibdeflate:
        benchmark::DoNotOptimize(compressLibdeflate(d.items));
        break;
      case kExpandOursAloneLibdeflate:
        ok = decompressLibdeflate(d.oursAlone, d.items, out);
        break;
      case kExpandZlibAloneLibdeflate:
        ok = decompressLibdeflate(d.zlibAlone, d.items, out);
        break;
#endif
    }
    if (!ok) {
      state.SkipWithError("mismatch");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.bytes));
}

// Collects the time of every repetition per run name, for medians and their spread, and shows
// only the median of each run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& r : runs) {
      if (r.error_occurred) {
        shown.push_back(r);
      } else if (r.run_type == Run::RT_Iteration) {
        times[r.run_name.str()].push_back(r.GetAdjustedRealTime());
      } else if (r.aggregate_name == "median") {
        shown.push_back(r);
      }
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }
  std::map<std::string, std::vector<double>> times;
};

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * double(v.size() - 1);
  const size_t i = size_t(at);
  const double f = at - double(i);
  return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

}  // namespace

int main(int argc, char** argv) {
  // Seven repetitions of at least 0.2 s each (shorter ones favour whichever side warms up
  // faster), interleaved so that every side sees the same load, unless the command line says
  // otherwise.
  std::vector<char*> args(argv, argv + argc);
  bool repetitionsGiven = false;
  for (char* a : args) repetitionsGiven |= std::string(a).rfind("--benchmark_repetitions", 0) == 0;
  static char kRepetitions[] = "--benchmark_repetitions=7";
  static char kInterleave[] = "--benchmark_enable_random_interleaving=true";
  static char kMinTime[] = "--benchmark_min_time=0.2";
  if (!repetitionsGiven) {
    args.push_back(kRepetitions);
    args.push_back(kInterleave);
    args.push_back(kMinTime);
  }
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  for (const Corpus& corpus : loadCorpora()) {
    for (size_t itemSize : {size_t(32768), size_t(65535)}) {
      Data d;
      d.name = corpus.name + "/" + std::to_string(itemSize);
      d.items = cut(corpus.data, itemSize);
      d.bytes = corpus.data.size();
      d.oursChained = compressOurs(d.items, false);
      d.zlibChained = compressZlib(d.items, false);
      d.oursAlone = compressOurs(d.items, true);
      d.zlibAlone = compressZlib(d.items, true);
      d.sizes[kRunNames[kCompressOurs]] = totalSize(d.oursChained);
      d.sizes[kRunNames[kCompressZlib]] = totalSize(d.zlibChained);
      d.sizes[kRunNames[kCompressOursAlone]] = totalSize(d.oursAlone);
      d.sizes[kRunNames[kCompressZlibAlone]] = totalSize(d.zlibAlone);
#if VRNK_HAVE_LIBDEFLATE
      d.sizes[kRunNames[kCompressLibdeflate]] = totalSize(compressLibdeflate(d.items));
#endif
      dataSets().push_back(std::move(d));
    }
  }
  for (const Data& d : dataSets())
    for (int which = 0; which < kRuns; ++which) {
#if !VRNK_HAVE_LIBDEFLATE
      if (usesLibdeflate(which)) continue;
#endif
      benchmark::RegisterBenchmark((std::string(kRunNames[which]) + "/" + d.name).c_str(),
                                   [&d, which](benchmark::State& s) { run(s, d, which); })
          ->Unit(benchmark::kMillisecond);
    }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  struct Comparison {
    const char* label;
    int ours;
    int reference;
  };
  const Comparison comparisons[] = {
      {"compress, in sequence: ours vs zlib 6", kCompressOurs, kCompressZlib},
      {"compress, alone: ours vs zlib 6", kCompressOursAlone, kCompressZlibAlone},
      {"compress, alone: ours vs libdeflate 6", kCompressOursAlone, kCompressLibdeflate},
      {"compress: ours in sequence vs libdeflate 6", kCompressOurs, kCompressLibdeflate},
      {"expand our chained items: ours vs zlib", kExpandOursChainedOurs, kExpandOursChainedZlib},
      {"expand zlib's chained items: ours vs zlib", kExpandZlibChainedOurs, kExpandZlibChainedZlib},
      {"expand our items: ours vs zlib", kExpandOursAloneOurs, kExpandOursAloneZlib},
      {"expand our items: ours vs libdeflate", kExpandOursAloneOurs, kExpandOursAloneLibdeflate},
      {"expand zlib's items: ours vs zlib", kExpandZlibAloneOurs, kExpandZlibAloneZlib},
      {"expand zlib's items: ours vs libdeflate", kExpandZlibAloneOurs, kExpandZlibAloneLibdeflate},
  };
  std::printf("\nSpeed: median time of the reference over ours (above 1.00 ours is faster).\n");
  std::printf("Noise: the larger interquartile range of the two runs over its median.\n");
  std::printf("Size: our compressed bytes over the reference's.\n\n");
  std::printf("%-18s %-44s %7s %7s %7s\n", "data/item", "comparison", "speed", "noise", "size");
  for (const Data& d : dataSets()) {
    for (const Comparison& c : comparisons) {
      auto ours = reporter.times.find(std::string(kRunNames[c.ours]) + "/" + d.name);
      auto ref = reporter.times.find(std::string(kRunNames[c.reference]) + "/" + d.name);
      if (ours == reporter.times.end() || ref == reporter.times.end()) continue;
      const double speed = quantile(ref->second, 0.5) / quantile(ours->second, 0.5);
      auto spread = [](const std::vector<double>& v) {
        return (quantile(v, 0.75) - quantile(v, 0.25)) / quantile(v, 0.5);
      };
      const double noise = std::max(spread(ours->second), spread(ref->second));
      char size[16] = "";
      auto so = d.sizes.find(kRunNames[c.ours]), sr = d.sizes.find(kRunNames[c.reference]);
      if (so != d.sizes.end() && sr != d.sizes.end())
        std::snprintf(size, sizeof size, "%.3f", double(so->second) / double(sr->second));
      std::printf("%-18s %-44s %7.2f %6.1f%% %7s\n", d.name.c_str(), c.label, speed, 100 * noise,
                  size);
    }
  }
  benchmark::Shutdown();
  return 0;
}
