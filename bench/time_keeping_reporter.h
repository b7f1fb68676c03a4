// The benchmarks' console report, which also keeps each benchmark's real time per
// iteration for the ratios a benchmark prints at the end: the median when repetitions
// were asked for, else the first run. A benchmark is named "Function" or
// "Function/argument"; one that did not run (or failed) has no time.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace bench_ini {

class TimeKeepingReporter : public benchmark::ConsoleReporter {
public:
    // Colours only a terminal: a reporter given to RunSpecifiedBenchmarks is not set up
    // from --benchmark_color.
    TimeKeepingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const std::string name = NameOf(run);
            if (run.error_occurred || run.iterations == 0) {
                continue;
            }
            if (seconds_.count(name) == 0) {
                names_.push_back(name);
            }
            if (median || (run.run_type == Run::RT_Iteration && seconds_.count(name) == 0)) {
                seconds_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
    }

    // Seconds per iteration of the benchmark called name; 0 when it has no time.
    double Seconds(const std::string& name) const {
        const auto found = seconds_.find(name);
        return found == seconds_.end() ? 0.0 : found->second;
    }

    // The benchmarks that have a time, in the order they first ran.
    const std::vector<std::string>& names() const { return names_; }

private:
    static std::string NameOf(const Run& run) {
        const std::string& args = run.run_name.args;
        return args.empty() ? run.run_name.function_name : run.run_name.function_name + "/" + args;
    }

    std::map<std::string, double> seconds_;
    std::vector<std::string> names_;
};

}  // namespace bench_ini
