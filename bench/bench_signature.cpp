// Signature check of a 100 MB program file, like with like: the launcher's check of a stored
// file (read whole as the update worker reads a previous download, then the core's decision with
// the Linux backend) against the stock command `openssl dgst -sha256 -verify` on the same file,
// and the launcher's check of the bytes in memory (as a download hands them over) against
// libcrypto's own verification of the same bytes in memory. Prints each path's time and its
// speed against its yardstick at the end, and a goal line for each pair: at least 0.9x.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchmarkFigures.h"
#include "Goal.h"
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

// A file read whole as the update worker reads a stored download before it checks it again: a
// block of the file's size, then one read.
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

Fixture& SignatureFixture() {
    static Fixture fixture;
    return fixture;
}

void CountBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kSize));
}

// The stock command: a process that reads the file, hashes it and verifies.
void BM_OpenSslCommand(benchmark::State& state) {
    Fixture& f = SignatureFixture();
    const std::string command = "openssl dgst -sha256 -verify " + (f.dir / "pub.pem").string() +
                                " -signature " + (f.dir / "program.exe.sig").string() + " " +
                                f.file.string() + " >/dev/null";
    for (auto _ : state) {
        RunCommand(command);
    }
    CountBytes(state);
}

// The launcher from the file on disk: read it whole into a fresh block, then decide.
void BM_CheckSignatureFromFile(benchmark::State& state) {
    Fixture& f = SignatureFixture();
    const auto crypto = hxz::platform::CreateSystemCrypto();
    for (auto _ : state) {
        const std::string program = ReadWhole(f.file);
        if (hxz::update::CheckSignature(*crypto, program, f.signature, f.publicKey) !=
            hxz::update::SignatureCheck::Valid) {
            state.SkipWithError("signature not valid");
            return;
        }
    }
    CountBytes(state);
}

// The same reading into a block allocated once: the file's reading and the check without the
// cost of fresh memory (no goal; it shows where the time of the fresh block goes).
void BM_CheckSignatureFromFileReusedBlock(benchmark::State& state) {
    Fixture& f = SignatureFixture();
    const auto crypto = hxz::platform::CreateSystemCrypto();
    std::string program = ReadWhole(f.file);
    for (auto _ : state) {
        std::FILE* in = std::fopen(f.file.c_str(), "rb");
        const std::size_t read = in != nullptr ? std::fread(program.data(), 1, kSize, in) : 0;
        if (in != nullptr) {
            std::fclose(in);
        }
        if (hxz::update::CheckSignature(*crypto, std::string_view(program.data(), read),
                                        f.signature,
                                        f.publicKey) != hxz::update::SignatureCheck::Valid) {
            state.SkipWithError("signature not valid");
            return;
        }
    }
    CountBytes(state);
}

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// libcrypto's own verification of the bytes in memory, as a program that links it would write
// it: the PEM key read, then one EVP_DigestVerify over the bytes with the DER signature.
bool OpenSslVerify(const std::string& data, const std::string& signature,
                   const std::string& publicKeyPem) {
    const std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())));
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!key || !ctx ||
        EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size()) == 1;
}

void BM_OpenSslInMemory(benchmark::State& state) {
    Fixture& f = SignatureFixture();
    const std::string program = ReadWhole(f.file);
    for (auto _ : state) {
        if (!OpenSslVerify(program, f.signature, f.publicKey)) {
            state.SkipWithError("signature not valid");
            return;
        }
    }
    CountBytes(state);
}

// The launcher on the downloaded bytes already in memory, as the self-update holds them.
void BM_CheckSignatureInMemory(benchmark::State& state) {
    Fixture& f = SignatureFixture();
    const auto crypto = hxz::platform::CreateSystemCrypto();
    const std::string program = ReadWhole(f.file);
    for (auto _ : state) {
        if (hxz::update::CheckSignature(*crypto, program, f.signature, f.publicKey) !=
            hxz::update::SignatureCheck::Valid) {
            state.SkipWithError("signature not valid");
            return;
        }
    }
    CountBytes(state);
}

// Each launcher path runs right after its yardstick, so that the two of a pair see the same load.
BENCHMARK(BM_OpenSslCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckSignatureFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckSignatureInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckSignatureFromFileReusedBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    hxz::bench::Goals goals(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SignatureFixture();
    hxz::bench::FigureReporter figures;
    benchmark::RunSpecifiedBenchmarks(&figures);
    benchmark::Shutdown();

    // Wall time per check (median), and each path's speed against its yardstick.
    const struct {
        const char* benchmark;
        const char* yardstick;
        const char* goal;  // nullptr: the yardstick itself, or no goal
    } rows[] = {
        {"BM_OpenSslCommand", "BM_OpenSslCommand", nullptr},
        {"BM_CheckSignatureFromFile", "BM_OpenSslCommand", "signature_file_vs_command"},
        {"BM_OpenSslInMemory", "BM_OpenSslInMemory", nullptr},
        {"BM_CheckSignatureInMemory", "BM_OpenSslInMemory", "signature_memory_vs_libcrypto"},
        {"BM_CheckSignatureFromFileReusedBlock", "BM_OpenSslCommand", nullptr},
    };
    std::printf("\n");
    for (const auto& row : rows) {
        const double seconds = figures.RealSeconds(row.benchmark);
        if (!std::isnan(seconds)) {
            std::printf("%-38s %8.1f ms per check  %5.2fx the speed of %s\n", row.benchmark,
                        seconds * 1000, figures.RealSeconds(row.yardstick) / seconds,
                        row.yardstick);
        }
    }
    for (const auto& row : rows) {
        if (row.goal != nullptr) {
            goals.AtLeast(row.goal,
                          figures.RealSeconds(row.yardstick) / figures.RealSeconds(row.benchmark),
                          0.9, "x");
        }
    }
    return figures.Failed() ? 1 : goals.ExitCode();
}
