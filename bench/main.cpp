// Runs the benchmarks, then prints each figure beside the reference measured in the same run.
// A reference is registered under its figure's name followed by "/reference", with a label
// saying what it does (state.SetLabel).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class FigureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      std::string name = run.benchmark_name();
      if (!seconds_.count(name)) order_.push_back(name);
      seconds_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      labels_[name] = run.report_label;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::FILE* out = stdout;
    std::fprintf(out, "\nFigures against their references (same run):\n");
    for (const auto& name : order_) {
      auto reference = seconds_.find(name + "/reference");
      if (reference == seconds_.end()) continue;
      double figure = seconds_[name];
      std::fprintf(out, "  %-34s %10.3f ms   reference (%s) %10.3f ms   ratio %.1f\n", name.c_str(),
                   figure * 1e3, labels_[reference->first].c_str(), reference->second * 1e3,
                   figure / reference->second);
    }
  }

 private:
  std::vector<std::string> order_;
  std::map<std::string, double> seconds_;
  std::map<std::string, std::string> labels_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
