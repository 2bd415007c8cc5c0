// Side-by-side figures for the benchmarks: every repetition of every run is kept, and after the
// runs a table gives the median of each figure and the ratio of ours to its reference. Runs are
// repeated and randomly interleaved, so that ours and the reference see the same load.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

// A figure of a run: a rate counter by name, or "time" (real seconds per iteration).
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      auto& figures = values[r.run_name.str()];
      figures["time"].push_back(r.GetAdjustedRealTime());
      for (const auto& [name, counter] : r.counters) figures[name].push_back(counter.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median of a figure over the repetitions of a run, or 0 when the run did not take place.
  double median(const std::string& run, const std::string& figure) const {
    auto r = values.find(run);
    if (r == values.end()) return 0;
    auto f = r->second.find(figure);
    if (f == r->second.end() || f->second.empty()) return 0;
    std::vector<double> v = f->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  // One line of the closing table: both medians and ours / reference.
  void ratioLine(const std::string& label, const std::string& ours, const std::string& reference,
                 const std::string& figure, const char* goal) const {
    const double a = median(ours, figure);
    const double b = median(reference, figure);
    std::printf("%-44s %14.4g %14.4g %8.3f   %s\n", label.c_str(), a, b, b > 0 ? a / b : 0.0, goal);
  }
  // A line of the closing table for a run that measures ours and its reference together in
  // every repetition: the medians of both figures and the median of the repetitions' own ratios
  // (figure `ratio`), then those ratios in the order the repetitions ran.
  void pairedLine(const std::string& label, const std::string& run, const std::string& ours,
                  const std::string& reference, const std::string& ratio, const char* goal) const {
    std::printf("%-44s %14.4g %14.4g %8.3f   %s\n", label.c_str(), median(run, ours),
                median(run, reference), median(run, ratio), goal);
    std::string each;
    char one[16];
    for (double r : figures(run, ratio)) {
      std::snprintf(one, sizeof one, " %.3f", r);
      each += one;
    }
    std::printf("  per repetition:%s\n", each.c_str());
  }
  // Every repetition's value of a figure, in the order they ran.
  std::vector<double> figures(const std::string& run, const std::string& figure) const {
    auto r = values.find(run);
    if (r == values.end()) return {};
    auto f = r->second.find(figure);
    return f == r->second.end() ? std::vector<double>{} : f->second;
  }
  void header(const char* figure) const {
    std::printf("\n%-44s %14s %14s %8s   %s\n", figure, "ours", "reference", "ratio", "goal");
  }

 private:
  std::map<std::string, std::map<std::string, std::vector<double>>> values;
};

// Command line defaults unless the caller gives repetitions: several short repetitions in random
// order. The returned vector must outlive benchmark::Initialize's use of it.
inline std::vector<char*> withDefaults(int argc, char** argv, const char* repetitions,
                                       const char* minTime) {
  static std::string reps, min;
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc);
  bool given = false;
  for (char* a : args) given |= std::string(a).rfind("--benchmark_repetitions", 0) == 0;
  if (!given) {
    reps = std::string("--benchmark_repetitions=") + repetitions;
    min = std::string("--benchmark_min_time=") + minTime;
    args.push_back(reps.data());
    args.push_back(interleave);
    args.push_back(min.data());
  }
  return args;
}

}  // namespace benchratio
