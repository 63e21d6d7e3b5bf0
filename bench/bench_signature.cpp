// Signature check of a 100 MB program file: the launcher's decision (core and the Linux
// backend) side by side with the stock command `openssl dgst -sha256 -verify` in the same run.
// Prints the launcher's speed relative to the command at the end.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Crypto.h"
#include "update/Signature.h"

namespace {

constexpr std::size_t kSize = std::size_t{100} * 1000 * 1000;

void RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("command failed: " + command);
    }
}

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    text.resize(std::filesystem::file_size(path));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

// A folder with a fresh key pair, a 100 MB file of pseudo-random bytes and its signature made by
// the stock command; removed at exit.
struct Fixture {
    Fixture() {
        char pattern[] = "/tmp/hxz-bench-sig-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        dir = pattern;
        file = dir / "program.exe";
        {
            std::vector<char> block(1 << 20);
            std::mt19937_64 rng(20261215);
            std::ofstream out(file, std::ios::binary);
            for (std::size_t written = 0; written < kSize; written += block.size()) {
                for (auto& b : block) {
                    b = static_cast<char>(rng());
                }
                out.write(block.data(),
                          static_cast<std::streamsize>(std::min(block.size(), kSize - written)));
            }
        }
        const std::string d = dir.string();
        RunCommand("openssl ecparam -name prime256v1 -genkey -noout -out " + d + "/key.pem");
        RunCommand("openssl ec -in " + d + "/key.pem -pubout -out " + d + "/pub.pem 2>/dev/null");
        RunCommand("openssl dgst -sha256 -sign " + d + "/key.pem -out " + d + "/program.exe.sig " +
                   file.string());
        publicKey = ReadWhole(dir / "pub.pem");
        signature = ReadWhole(dir / "program.exe.sig");
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::filesystem::path dir;
    std::filesystem::path file;
    std::string publicKey;
    std::string signature;
};

Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

// Seconds per check of every repetition, by name.
std::map<std::string, std::vector<double>>& SecondsPerCheck() {
    static std::map<std::string, std::vector<double>> seconds;
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Record(benchmark::State& state, const char* name, double seconds) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kSize));
    SecondsPerCheck()[name].push_back(seconds / static_cast<double>(state.iterations()));
}

// The stock command: a process that reads the file, hashes it and verifies.
void BM_OpenSslCommand(benchmark::State& state) {
    Fixture& f = Files();
    const std::string command = "openssl dgst -sha256 -verify " + (f.dir / "pub.pem").string() +
                                " -signature " + (f.dir / "program.exe.sig").string() + " " +
                                f.file.string() + " >/dev/null";
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        RunCommand(command);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "openssl", seconds);
}

// The launcher from the file on disk: read it whole, then decide.
void BM_CheckSignatureFromFile(benchmark::State& state) {
    Fixture& f = Files();
    const auto crypto = hxz::platform::CreateSystemCrypto();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A fresh block without zero filling, read in one call.
        const std::unique_ptr<char[]> program(new char[kSize]);
        std::FILE* in = std::fopen(f.file.c_str(), "rb");
        const std::size_t read = in != nullptr ? std::fread(program.get(), 1, kSize, in) : 0;
        if (in != nullptr) {
            std::fclose(in);
        }
        const auto result = hxz::update::CheckSignature(
            *crypto, std::string_view(program.get(), read), f.signature, f.publicKey);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != hxz::update::SignatureCheck::Valid) {
            state.SkipWithError("signature not valid");
            return;
        }
    }
    Record(state, "from file", seconds);
}

// The same with the block allocated once: the file's reading and the check without the cost
// of fresh memory.
void BM_CheckSignatureFromFileReusedBlock(benchmark::State& state) {
    Fixture& f = Files();
    const auto crypto = hxz::platform::CreateSystemCrypto();
    std::string program = ReadWhole(f.file);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::FILE* in = std::fopen(f.file.c_str(), "rb");
        const std::size_t read = in != nullptr ? std::fread(program.data(), 1, kSize, in) : 0;
        if (in != nullptr) {
            std::fclose(in);
        }
        const auto result = hxz::update::CheckSignature(
            *crypto, std::string_view(program.data(), read), f.signature, f.publicKey);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != hxz::update::SignatureCheck::Valid) {
            state.SkipWithError("signature not valid");
            return;
        }
    }
    Record(state, "file, reused block", seconds);
}

// The launcher on the downloaded bytes already in memory, as the self-update holds them.
void BM_CheckSignatureInMemory(benchmark::State& state) {
    Fixture& f = Files();
    const auto crypto = hxz::platform::CreateSystemCrypto();
    const std::string program = ReadWhole(f.file);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = hxz::update::CheckSignature(*crypto, program, f.signature, f.publicKey);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != hxz::update::SignatureCheck::Valid) {
            state.SkipWithError("signature not valid");
            return;
        }
    }
    Record(state, "in memory", seconds);
}

BENCHMARK(BM_OpenSslCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckSignatureFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckSignatureFromFileReusedBlock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckSignatureInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Files();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto& seconds = SecondsPerCheck();
    const auto command = seconds.find("openssl");
    if (command != seconds.end()) {
        const double yardstick = Median(command->second);
        for (const auto& [name, values] : seconds) {
            const double value = Median(values);
            std::printf("%-18s %8.1f ms per check  %5.2fx the command's speed\n", name.c_str(),
                        value * 1000, yardstick / value);
        }
    }
    return 0;
}
