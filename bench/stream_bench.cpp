// The typed streams against hand-written big-endian loops over the same bytes: reading 1 M 32-bit
// values (and 64-bit doubles) from one payload, and writing as many into a 4,096-byte buffer that
// is emptied whenever it is full, as a reply's frames are. The streams are reached through
// references from functions the compiler does not inline, as the object encoding reaches them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "benchratio.h"
#include "vrnk/kzlstream.h"

namespace {

// Times four value paths, each once through the typed streams and once through a hand-written
// loop. One fixed set of numbers, built before the first run, feeds them all: the readers take its
// big-endian bytes, the writers its native values. Each run reports items per second, and main
// divides the two rates of a pair once all runs are done. A pass covers 1,048,576 values, so 4 MiB
// of ints or 8 MiB of doubles.
constexpr int kValues = 1 << 20;
// A multiple of both 4 and 8, so exactly 1,024 ints or 512 doubles fill the hand-written loops'
// buffer and no value straddles its end.
constexpr int kBuffer = 4096;

struct Data {
  std::vector<int32_t> ints;
  std::vector<double> doubles;
  std::vector<char> intWire;     // the ints, big-endian
  std::vector<char> doubleWire;  // the doubles, big-endian
  Data() : ints(kValues), doubles(kValues), intWire(size_t(kValues) * 4), doubleWire(size_t(kValues) * 8) {
    // The fixed seed gives the same values on each run, and unsigned arithmetic makes the overflow
    // wrap modulo 2^32 instead of being undefined.
    uint32_t x = 7;
    for (int i = 0; i < kValues; ++i) {
      x = x * 1664525u + 1013904223u;
      ints[size_t(i)] = int32_t(x);
      doubles[size_t(i)] = double(int32_t(x)) / 3.0;
      const uint32_t w = vrnk::transport::wireOrder(x);
      std::memcpy(&intWire[size_t(i) * 4], &w, 4);
      uint64_t d;
      // Copying the bits into an integer lets wireOrder reorder them without reading a double
      // through a pointer of another type.
      std::memcpy(&d, &doubles[size_t(i)], 8);
      d = vrnk::transport::wireOrder(d);
      std::memcpy(&doubleWire[size_t(i) * 8], &d, 8);
    }
  }
};
// Built on the first call and shared afterwards; main makes that call early so that no timed loop
// pays for it.
const Data& data() {
  static const Data d;
  return d;
}

// ---- reading

__attribute__((noinline)) uint32_t readIntsOurs(CKZLInputStream& s) {
  // Unsigned, because the sum of a million arbitrary ints overflows, which would be undefined in
  // int32_t.
  uint32_t sum = 0;
  for (int i = 0; i < kValues; ++i) sum += uint32_t(s.readInt());
  return sum;
}

__attribute__((noinline)) uint32_t readIntsByHand(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  uint32_t sum = 0;
  // Each byte is widened before its shift: a first byte of 0x80 or more, promoted only to int,
  // would not fit after << 24. Bytes 00 00 01 02 give 256 + 2 = 258.
  for (int i = 0; i < kValues; ++i, b += 4)
    sum += (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  return sum;
}

__attribute__((noinline)) double readDoublesOurs(CKZLInputStream& s) {
  double sum = 0;
  for (int i = 0; i < kValues; ++i) sum += s.readDouble();
  return sum;
}

__attribute__((noinline)) double readDoublesByHand(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  double sum = 0;
  for (int i = 0; i < kValues; ++i, b += 8) {
    const uint64_t v = (uint64_t(b[0]) << 56) | (uint64_t(b[1]) << 48) | (uint64_t(b[2]) << 40) |
                       (uint64_t(b[3]) << 32) | (uint64_t(b[4]) << 24) | (uint64_t(b[5]) << 16) |
                       (uint64_t(b[6]) << 8) | b[7];
    double d;
    std::memcpy(&d, &v, 8);
    sum += d;
  }
  return sum;
}

void readInts(benchmark::State& state, bool ours) {
  // The shared data is const, so the stream gets a writable copy, made outside the timed loop.
  std::vector<char> wire = data().intWire;
  for (auto _ : state) {
    if (ours) {
      // A pass consumes the whole payload, so each iteration needs a new stream that starts at the
      // first byte.
      CKZLInputStream s(1, wire.data(), int(wire.size()), 0);
      benchmark::DoNotOptimize(readIntsOurs(s));
    } else {
      benchmark::DoNotOptimize(readIntsByHand(wire.data()));
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}

void readDoubles(benchmark::State& state, bool ours) {
  std::vector<char> wire = data().doubleWire;
  for (auto _ : state) {
    if (ours) {
      CKZLInputStream s(1, wire.data(), int(wire.size()), 0);
      benchmark::DoNotOptimize(readDoublesOurs(s));
    } else {
      benchmark::DoNotOptimize(readDoublesByHand(wire.data()));
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}

// ---- writing (the stream has no pipe: a full buffer is emptied, its bytes dropped)

__attribute__((noinline)) void writeIntsOurs(CKZLOutputStream& s, const int32_t* v) {
  for (int i = 0; i < kValues; ++i) s.writeInt(v[i]);
}

__attribute__((noinline)) void writeIntsByHand(unsigned char* buffer, const int32_t* v) {
  unsigned char* p = buffer;
  for (int i = 0; i < kValues; ++i) {
    // Tested before the store: at offset 4,092 the value still fits, at 4,096 the loop starts over
    // at the front.
    if (p + 4 > buffer + kBuffer) {
      // Makes the compiler treat the buffer as read here; otherwise it could drop stores that the
      // next round overwrites.
      benchmark::ClobberMemory();
      p = buffer;
    }
    const uint32_t x = uint32_t(v[i]);
    p[0] = (unsigned char)(x >> 24);
    p[1] = (unsigned char)(x >> 16);
    p[2] = (unsigned char)(x >> 8);
    p[3] = (unsigned char)x;
    p += 4;
  }
}

__attribute__((noinline)) void writeDoublesOurs(CKZLOutputStream& s, const double* v) {
  for (int i = 0; i < kValues; ++i) s.writeDouble(v[i]);
}

__attribute__((noinline)) void writeDoublesByHand(unsigned char* buffer, const double* v) {
  unsigned char* p = buffer;
  for (int i = 0; i < kValues; ++i) {
    if (p + 8 > buffer + kBuffer) {
      benchmark::ClobberMemory();
      p = buffer;
    }
    uint64_t x;
    std::memcpy(&x, &v[i], 8);
    p[0] = (unsigned char)(x >> 56);
    p[1] = (unsigned char)(x >> 48);
    p[2] = (unsigned char)(x >> 40);
    p[3] = (unsigned char)(x >> 32);
    p[4] = (unsigned char)(x >> 24);
    p[5] = (unsigned char)(x >> 16);
    p[6] = (unsigned char)(x >> 8);
    p[7] = (unsigned char)x;
    p += 8;
  }
}

void writeInts(benchmark::State& state, bool ours) {
  std::vector<unsigned char> buffer(kBuffer);
  // One stream serves all iterations, so its construction is not timed and its fill level carries
  // over between passes.
  CKZLOutputStream s(kBuffer);
  for (auto _ : state) {
    if (ours)
      writeIntsOurs(s, data().ints.data());
    else
      writeIntsByHand(buffer.data(), data().ints.data());
    benchmark::ClobberMemory();
  }
  // Empties what the last pass left in the stream, after timing has ended.
  s.flush();
  state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}

void writeDoubles(benchmark::State& state, bool ours) {
  std::vector<unsigned char> buffer(kBuffer);
  CKZLOutputStream s(kBuffer);
  for (auto _ : state) {
    if (ours)
      writeDoublesOurs(s, data().doubles.data());
    else
      writeDoublesByHand(buffer.data(), data().doubles.data());
    benchmark::ClobberMemory();
  }
  s.flush();
  state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = benchratio::withDefaults(argc, argv, "9", "0.05");
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  data();
  struct Entry {
    const char* name;
    void (*fn)(benchmark::State&, bool);
  };
  const Entry entries[] = {{"read_int32", readInts},
                           {"read_double", readDoubles},
                           {"write_int32", writeInts},
                           {"write_double", writeDoubles}};
  // Registers eight runs, such as stream/read_int32/ours. The report loop below rebuilds these
  // names, so both must change together.
  for (const Entry& e : entries)
    for (bool ours : {true, false})
      benchmark::RegisterBenchmark(
          (std::string("stream/") + e.name + (ours ? "/ours" : "/by_hand")).c_str(),
          [fn = e.fn, ours](benchmark::State& s) { fn(s, ours); })
          ->Unit(benchmark::kMicrosecond);
  benchratio::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  reporter.header("values per second (median)");
  for (const Entry& e : entries) {
    const std::string base = std::string("stream/") + e.name;
    // A ratio of rates, so higher is better for the streams: 0.5 means they take twice as long as
    // the hand-written loop.
    reporter.ratioLine(std::string(e.name) + ", ours / hand-written loop", base + "/ours",
                       base + "/by_hand", "items_per_second", ">= 0.5");
  }
  benchmark::Shutdown();
  return 0;
}
