#ifndef PLANEJOIN_BENCH_MEDIAN_RATES_HPP
#define PLANEJOIN_BENCH_MEDIAN_RATES_HPP

// A console reporter that also keeps each benchmark's rate in Mpixel/s
// (items per second): the median where there are repetitions, else the
// one run, for the comparisons a benchmark prints at the end.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class median_rates : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto found = run.counters.find("items_per_second");
      const bool median =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (found != run.counters.end() && !run.error_occurred &&
          (median || run.run_type == Run::RT_Iteration)) {
        const std::string name = run.run_name.str();
        if (median || rates_.count(name) == 0) {
          rates_[name] = found->second.value / 1e6;
        }
      }
    }
  }

 protected:
  // The rate of the benchmark called `name`, or 0 when it did not run.
  double rate(const std::string& name) const {
    const auto found = rates_.find(name);
    return found == rates_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> rates_;
};

#endif  // PLANEJOIN_BENCH_MEDIAN_RATES_HPP
