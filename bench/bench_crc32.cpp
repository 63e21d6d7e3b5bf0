// CRC-32 throughput over 64 MiB: the launcher's checksum paths side by side with zlib's crc32 in
// the same run. Prints each path's speed relative to zlib at the end.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/Crc32.h"
#include "app/Log.h"

namespace {

constexpr std::size_t kSize = std::size_t{64} << 20;

const std::vector<unsigned char>& Data() {
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> v(kSize);
        std::mt19937_64 rng(20240611);
        for (auto& b : v) {
            b = static_cast<unsigned char>(rng());
        }
        return v;
    }();
    return data;
}

// All paths must agree before any figure means something.
std::uint32_t Expected() {
    static const std::uint32_t value =
        static_cast<std::uint32_t>(crc32_z(0, Data().data(), Data().size()));
    return value;
}

template <typename F>
void Run(benchmark::State& state, F crc) {
    const auto& data = Data();
    std::uint32_t value = 0;
    for (auto _ : state) {
        value = crc(data.data(), data.size());
        benchmark::DoNotOptimize(value);
    }
    if (value != Expected()) {
        state.SkipWithError("wrong CRC-32");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(data.size()));
}

void BM_Zlib(benchmark::State& state) {
    Run(state, [](const unsigned char* p, std::size_t n) {
        return static_cast<std::uint32_t>(crc32_z(0, p, n));
    });
}

void BM_Crc32Update(benchmark::State& state) {
    Run(state,
        [](const unsigned char* p, std::size_t n) { return hxz::app::Crc32Update(0, p, n); });
}

void BM_Crc32UpdatePortable(benchmark::State& state) {
    Run(state, [](const unsigned char* p, std::size_t n) {
        return hxz::app::Crc32UpdatePortable(0, p, n);
    });
}

// As the product checksums a buffer: copy into a fresh block first, then the CRC.
void BM_Crc32OfBuffer(benchmark::State& state) {
    Run(state, [](const unsigned char* p, std::size_t n) {
        return hxz::app::Crc32OfBuffer(p, n).value_or(0);
    });
}

// The part of Crc32OfBuffer that is not the CRC: a fresh block of the same size and the copy.
void BM_FreshCopy(benchmark::State& state) {
    const auto& data = Data();
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> copy(new unsigned char[data.size()]);
        std::memcpy(copy.get(), data.data(), data.size());
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(data.size()));
}

BENCHMARK(BM_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Update)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32UpdatePortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32OfBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshCopy)->Unit(benchmark::kMillisecond);

// Console output as usual, plus the bytes/second of every run kept for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) {
                speeds_[run.run_name.function_name].push_back(it->second.value);
            }
        }
    }

    void PrintRatios() const {
        const double zlib = Median("BM_Zlib");
        if (zlib <= 0) {
            return;
        }
        std::printf("\n%-24s %10s %10s\n", "vs zlib crc32", "GB/s", "ratio");  // 1 GB = 10^9 B
        for (const auto& [name, values] : speeds_) {
            const double speed = Median(name);
            std::printf("%-24s %10.2f %10.2fx\n", name.c_str(), speed / 1e9, speed / zlib);
        }
    }

private:
    double Median(const std::string& name) const {
        const auto it = speeds_.find(name);
        if (it == speeds_.end() || it->second.empty()) {
            return 0;
        }
        std::vector<double> v = it->second;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    }

    std::map<std::string, std::vector<double>> speeds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Expected();  // builds the data outside the timed loops
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
