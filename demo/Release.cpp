#include "Release.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>

#include "update/ReleaseStatement.h"
#include "update/Signature.h"

extern char** environ;

namespace demo {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs a program with the arguments, no shell in between; true when it exited with 0.
bool Run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string Crc32Text(const std::string& bytes) {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08x", crc ^ 0xFFFFFFFFu);
    return text;
}

Release LoadRelease(const std::string& programFile, const std::string& keyFile, std::string version,
                    std::string policy, const std::string& platform) {
    Release release;
    release.published = true;
    release.version = std::move(version);
    release.policy = std::move(policy);
    release.bytes = ReadAll(programFile);
    if (release.policy != "0" && release.policy != "1" && release.policy != "2") {
        throw std::runtime_error("the policy must be 0, 1 or 2, not " + release.policy);
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (EVP_Digest(release.bytes.data(), release.bytes.size(), digest, &digestSize, EVP_sha256(),
                   nullptr) != 1) {
        throw std::runtime_error("cannot hash " + programFile);
    }
    const std::string signedPart = hxz::update::StatementSignedPart(
        platform, release.version, release.policy[0] - '0', release.bytes.size(),
        hxz::update::HexEncode(
            std::string_view(reinterpret_cast<const char*>(digest), digestSize)));

    char pattern[] = "/tmp/demo-platform-sig-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) {
        throw std::runtime_error("cannot create a temporary file");
    }
    const bool written =
        write(fd, signedPart.data(), signedPart.size()) == static_cast<ssize_t>(signedPart.size());
    close(fd);
    const std::string signaturePath = std::string(pattern) + ".der";
    const bool signedOk = written && Run({"openssl", "dgst", "-sha256", "-sign", keyFile, "-out",
                                          signaturePath, pattern});
    std::string signature;
    if (signedOk) {
        signature = ReadAll(signaturePath);
    }
    std::remove(pattern);
    std::remove(signaturePath.c_str());
    if (!signedOk || signature.empty()) {
        throw std::runtime_error("openssl could not sign the statement of " + programFile +
                                 " with " + keyFile);
    }
    release.statement = hxz::update::StatementWithSignature(signedPart, signature);
    return release;
}

std::string VersionLine(const Release& release, const std::string& hostPort) {
    return release.version + "|" + Crc32Text(release.bytes) + "|" + release.policy + "|http://" +
           hostPort + kReleasePath;
}

}  // namespace demo
