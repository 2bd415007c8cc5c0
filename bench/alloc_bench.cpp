// The counted allocator against the C library heap, at 1 and 8 threads: each iteration allocates a
// batch of blocks of mixed sizes, as strings and small objects come, and frees them again. The
// rate is allocations per CPU-second of all threads together. "published" runs with a counter
// block published, whose heapBytes then follows every change.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "benchratio.h"
#include "vrnk/kzlmem.h"
#include "vrnk/perfcounters.h"

namespace {

constexpr int kBatch = 64;

// Sizes from 8 to 519 bytes in a fixed pseudo-random order.
struct Sizes {
  uint32_t size[kBatch];
  Sizes() {
    uint32_t x = 12345;
    for (uint32_t& s : size) {
      x = x * 1103515245u + 12345u;
      s = 8 + (x >> 16) % 512;
    }
  }
};
const Sizes kSizes;

enum Kind { kMalloc, kCalloc, kOurs, kOursPublished };

KZLPerfCounters block;

void run(benchmark::State& state, Kind kind) {
  if (kind == kOursPublished && state.thread_index() == 0) {
    // Published before the other threads start their loops; the first change takes the count.
    pCounterBlock = &block;
    KZLmemFree(KZLmemAlloc(1));
  }
  void* held[kBatch];
  for (auto _ : state) {
    switch (kind) {
      case kMalloc:
        for (int i = 0; i < kBatch; ++i) held[i] = std::malloc(kSizes.size[i]);
        benchmark::DoNotOptimize(held);
        for (int i = 0; i < kBatch; ++i) std::free(held[i]);
        break;
      case kCalloc:
        for (int i = 0; i < kBatch; ++i) held[i] = std::calloc(1, kSizes.size[i]);
        benchmark::DoNotOptimize(held);
        for (int i = 0; i < kBatch; ++i) std::free(held[i]);
        break;
      case kOurs:
      case kOursPublished:
        for (int i = 0; i < kBatch; ++i) held[i] = KZLmemAlloc(kSizes.size[i]);
        benchmark::DoNotOptimize(held);
        for (int i = 0; i < kBatch; ++i) KZLmemFree(held[i]);
        break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
  if (kind == kOursPublished && state.thread_index() == 0) pCounterBlock = nullptr;
}

const char* const kNames[] = {"malloc", "calloc", "ours", "ours_published"};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = benchratio::withDefaults(argc, argv, "7", "0.1");
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  for (int kind = 0; kind < 4; ++kind)
    for (int threads : {1, 8})
      benchmark::RegisterBenchmark((std::string("alloc/") + kNames[kind]).c_str(),
                                   [kind](benchmark::State& s) { run(s, Kind(kind)); })
          ->Threads(threads);
  benchratio::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  reporter.header("allocations per CPU-second (median)");
  for (const char* t : {"threads:1", "threads:8"}) {
    const std::string suffix = std::string("/") + t;
    reporter.ratioLine(std::string("ours / malloc, ") + t, "alloc/ours" + suffix,
                       "alloc/malloc" + suffix, "items_per_second", "");
    reporter.ratioLine(std::string("ours / calloc, ") + t, "alloc/ours" + suffix,
                       "alloc/calloc" + suffix, "items_per_second",
                       std::string(t) == "threads:8" ? ">= 0.8" : "");
    reporter.ratioLine(std::string("published block / calloc, ") + t,
                       "alloc/ours_published" + suffix, "alloc/calloc" + suffix,
                       "items_per_second", "");
  }
  benchmark::Shutdown();
  return 0;
}
