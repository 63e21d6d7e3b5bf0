// The figures of a Google Benchmark run, kept for the goal lines: the console output as usual,
// and for every finished iteration run its CPU and wall time per iteration and its counters, by
// benchmark function and input size (SetComplexityN; 0 when the benchmark sets none). With
// --benchmark_report_aggregates_only the "median" aggregate stands in for the single runs.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Goal.h"

namespace hxz::bench {

class FigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.error_occurred) {
                failed_ = true;
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type != Run::RT_Iteration && !median) || run.iterations <= 0) {
                continue;
            }
            Figures& figures =
                (median ? medians_ : runs_)[{run.run_name.function_name, run.complexity_n}];
            const double iterations = static_cast<double>(run.iterations);
            figures.cpuSeconds.push_back(run.cpu_accumulated_time / iterations);
            figures.realSeconds.push_back(run.real_accumulated_time / iterations);
            for (const auto& [name, counter] : run.counters) {
                figures.counters[name].push_back(counter.value);
            }
        }
    }

    // Medians over the repetitions; NaN when no run of that benchmark and size finished.
    double CpuSeconds(const std::string& function, std::int64_t n = 0) const {
        const Figures* f = Find(function, n);
        return f != nullptr ? Median(f->cpuSeconds) : NAN;
    }
    double RealSeconds(const std::string& function, std::int64_t n = 0) const {
        const Figures* f = Find(function, n);
        return f != nullptr ? Median(f->realSeconds) : NAN;
    }
    double Counter(const std::string& function, const std::string& counter,
                   std::int64_t n = 0) const {
        const Figures* f = Find(function, n);
        if (f == nullptr) {
            return NAN;
        }
        const auto it = f->counters.find(counter);
        return it != f->counters.end() ? Median(it->second) : NAN;
    }
    // The input sizes a benchmark ran with, smallest first.
    std::vector<std::int64_t> Sizes(const std::string& function) const {
        std::vector<std::int64_t> sizes;
        for (const auto* runs : {&runs_, &medians_}) {
            for (const auto& [key, figures] : *runs) {
                if (key.first == function) {
                    sizes.push_back(key.second);
                }
            }
        }
        std::sort(sizes.begin(), sizes.end());
        sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
        return sizes;
    }
    // CPU time per unit of input at the largest size against the smallest: about 1 for a
    // benchmark whose time grows linearly with its input, 16 for quadratic time over sizes 16
    // times apart. NaN with fewer than two sizes.
    double GrowthPerUnit(const std::string& function) const {
        const std::vector<std::int64_t> sizes = Sizes(function);
        if (sizes.size() < 2 || sizes.front() <= 0) {
            return NAN;
        }
        const auto perUnit = [&](std::int64_t n) {
            return CpuSeconds(function, n) / static_cast<double>(n);
        };
        return perUnit(sizes.back()) / perUnit(sizes.front());
    }
    // Whether any run ended with an error (SkipWithError).
    bool Failed() const { return failed_; }

private:
    struct Figures {
        std::vector<double> cpuSeconds;
        std::vector<double> realSeconds;
        std::map<std::string, std::vector<double>> counters;
    };

    const Figures* Find(const std::string& function, std::int64_t n) const {
        for (const auto* runs : {&runs_, &medians_}) {
            const auto it = runs->find({function, n});
            if (it != runs->end() && !it->second.cpuSeconds.empty()) {
                return &it->second;
            }
        }
        return nullptr;
    }
    static double Median(std::vector<double> values) {
        if (values.empty()) {
            return NAN;
        }
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    std::map<std::pair<std::string, std::int64_t>, Figures> runs_;
    std::map<std::pair<std::string, std::int64_t>, Figures> medians_;
    bool failed_ = false;
};

// The whole main() of a program whose goals are linear time: runs the benchmarks, then gives
// for each named benchmark the goal "linear_NAME" (NAME without its "BM_"): its CPU time per
// unit of input at the largest size at most four times that at the smallest. Over sizes 16 times
// apart a quadratic benchmark gives 16; a linear one gives about 1, and up to 2-3 where its data
// outgrows the processor's caches.
inline int RunWithLinearGoals(int argc, char** argv, std::initializer_list<const char*> functions) {
    Goals goals(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    FigureReporter figures;
    benchmark::RunSpecifiedBenchmarks(&figures);
    benchmark::Shutdown();
    std::printf("\n");
    for (const std::string function : functions) {
        const std::string name = function.rfind("BM_", 0) == 0 ? function.substr(3) : function;
        goals.AtMost("linear_" + name, figures.GrowthPerUnit(function), 4.0, "x");
    }
    return figures.Failed() ? 1 : goals.ExitCode();
}

}  // namespace hxz::bench
