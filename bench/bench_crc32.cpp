// CRC-32 throughput over 64 MiB: the launcher's checksum paths side by side with zlib's crc32 in
// the same run. Prints each path's speed relative to zlib at the end, and a goal line for each
// of the launcher's paths: not slower than zlib.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "BenchmarkFigures.h"
#include "Goal.h"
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

// As the product checksums a buffer it holds.
void BM_Crc32OfBuffer(benchmark::State& state) {
    Run(state, [](const unsigned char* p, std::size_t n) {
        return hxz::app::Crc32OfBuffer(p, n).value_or(0);
    });
}

// What a private copy of the buffer would cost: a fresh block of the same size and the copy.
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

}  // namespace

int main(int argc, char** argv) {
    hxz::bench::Goals goals(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Expected();  // builds the data outside the timed loops
    hxz::bench::FigureReporter figures;
    benchmark::RunSpecifiedBenchmarks(&figures);
    benchmark::Shutdown();

    // Speed in GB/s (10^9 bytes) and as a ratio to zlib; the launcher's paths must not be slower.
    const double zlib = figures.Counter("BM_Zlib", "bytes_per_second");
    std::printf("\n%-24s %10s %10s\n", "vs zlib crc32", "GB/s", "ratio");
    for (const char* name : {"BM_Zlib", "BM_Crc32Update", "BM_Crc32UpdatePortable",
                             "BM_Crc32OfBuffer", "BM_FreshCopy"}) {
        const double speed = figures.Counter(name, "bytes_per_second");
        if (!std::isnan(speed)) {
            std::printf("%-24s %10.2f %10.2fx\n", name, speed / 1e9, speed / zlib);
        }
    }
    const struct {
        const char* goal;
        const char* benchmark;
    } paths[] = {{"crc32_update_vs_zlib", "BM_Crc32Update"},
                 {"crc32_portable_vs_zlib", "BM_Crc32UpdatePortable"},
                 {"crc32_of_buffer_vs_zlib", "BM_Crc32OfBuffer"}};
    for (const auto& path : paths) {
        goals.AtLeast(path.goal, figures.Counter(path.benchmark, "bytes_per_second") / zlib, 1.0,
                      "x");
    }
    return figures.Failed() ? 1 : goals.ExitCode();
}
