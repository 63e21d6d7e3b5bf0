/*
 * Turns a program file into a release that the download host can offer. LoadRelease reads the
 * whole program, checks the restart policy and has a statement signed over the same bytes it keeps
 * for serving. VersionLine then describes those kept bytes, so checksum, statement and download
 * agree even if the file on disk changes later.
 */
#include "Release.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Publish.h"

namespace demo {
namespace {

// Binary mode keeps each byte as stored, which the checksum and the signature depend on. An empty
// file yields an empty string; a file that can't be opened throws.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

std::string Crc32Text(const std::string& bytes) {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            // Eight shift steps, low bit first. For i = 128 seven plain shifts leave 1, and the
            // eighth gives 0xEDB88320.
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
    }
    char text[9];
    // The register starts as all ones and is inverted again here, so empty input gives 00000000
    // and "123456789" gives cbf43926.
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
    // Past this check the policy is exactly one digit, which is what lets policy[0] - '0' below
    // yield 0 to 2 even though the text came from outside.
    if (release.policy != "0" && release.policy != "1" && release.policy != "2") {
        throw std::runtime_error("the policy must be 0, 1 or 2, not " + release.policy);
    }
    try {
        release.statement = hxz::release::MakeStatement(release.bytes, platform, release.version,
                                                        release.policy[0] - '0', ReadAll(keyFile));
    } catch (const std::runtime_error& error) {
        // An unreadable key file ends up here too, because ReadAll(keyFile) runs inside the try
        // block.
        throw std::runtime_error("cannot sign the statement of " + programFile + " with " +
                                 keyFile + ": " + error.what());
    }
    return release;
}

std::string VersionLine(const Release& release, const std::string& hostPort) {
    return release.version + "|" + Crc32Text(release.bytes) + "|" + release.policy + "|http://" +
           hostPort + kReleasePath;
}

}  // namespace demo
