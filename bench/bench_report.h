// What the benchmark programs share for their summaries: each benchmark's time as the median of
// its repetitions, the goal lines ("met" or "MISSED"), and five repetitions unless the command
// line asks otherwise, so that a plain run of scripts/bench gives medians.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench_report {

// Seconds per iteration by benchmark name (as registered, e.g. "BM_Crc32Ours/4096"): the median
// aggregate when the run had one, else the median of the repetitions seen.
class MedianTimes {
public:
    void Add(const std::vector<benchmark::BenchmarkReporter::Run>& runs) {
        using Run = benchmark::BenchmarkReporter::Run;
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[name] = seconds;
            } else if (run.run_type == Run::RT_Iteration) {
                repetitions_[name].push_back(seconds);
            }
        }
    }

    // 0 when the benchmark did not run.
    double Seconds(const std::string& name) const {
        auto m = medians_.find(name);
        if (m != medians_.end()) {
            return m->second;
        }
        auto r = repetitions_.find(name);
        if (r == repetitions_.end() || r->second.empty()) {
            return 0;
        }
        std::vector<double> v = r->second;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::map<std::string, double> All() const {
        std::map<std::string, double> out;
        for (const auto& [name, unused] : repetitions_) {
            out[name] = Seconds(name);
        }
        for (const auto& [name, seconds] : medians_) {
            out[name] = seconds;
        }
        return out;
    }

private:
    std::map<std::string, double> medians_;
    std::map<std::string, std::vector<double>> repetitions_;
};

// The console table, with every run kept for the summary.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        times.Add(runs);
        ConsoleReporter::ReportRuns(runs);
    }
    MedianTimes times;
};

// Adds --benchmark_repetitions=5 and --benchmark_display_aggregates_only=true unless the
// command line sets the repetitions itself. The strings live as long as the program.
inline void DefaultRepetitions(int* argc, char*** argv) {
    static std::vector<char*> args;
    static char repetitions[] = "--benchmark_repetitions=5";
    static char aggregates[] = "--benchmark_display_aggregates_only=true";
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp((*argv)[i], "--benchmark_repetitions", 23) == 0) {
            return;
        }
    }
    args.assign(*argv, *argv + *argc);
    args.push_back(repetitions);
    args.push_back(aggregates);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
}

inline void PrintHeading(const char* title) {
    std::printf("\n%s (medians):\n", title);
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::printf("  (not an optimised build: scripts/bench gives the real figures)\n");
#endif
}

// One figure against its goal; `at_most` for times, else the value must reach the goal. A
// value of 0 or less means the benchmark did not run.
inline void PrintGoal(const char* what, double value, const char* unit, bool at_most, double goal) {
    if (value <= 0) {
        std::printf("  %-56s    n/a\n", what);
        return;
    }
    const bool met = at_most ? value <= goal : value >= goal;
    std::printf("  %-56s %8.2f %-7s (goal %s %g %s: %s)\n", what, value, unit,
                at_most ? "<=" : ">=", goal, unit, met ? "met" : "MISSED");
}

// A figure without a goal.
inline void PrintFigure(const char* what, double value, const char* unit) {
    if (value <= 0) {
        std::printf("  %-56s    n/a\n", what);
        return;
    }
    std::printf("  %-56s %8.2f %s\n", what, value, unit);
}

}  // namespace bench_report
