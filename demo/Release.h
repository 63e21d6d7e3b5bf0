// A new launcher program the demo download host publishes, with its signed release statement.
#pragma once

#include <cstdint>
#include <string>

namespace demo {

inline constexpr const char* kReleasePath = "/hxzloginexe/hxzlogin-release";

struct Release {
    bool published = false;
    std::string version = "1.0.9.0";
    std::string policy = "0";
    std::string bytes;
    std::string statement;  // served at the program's address with ".sig" added
};

// Reads the program file and writes its release statement for the platform, signed with the
// private key (PEM). Throws std::runtime_error when a step fails
// or the policy is not 0, 1 or 2.
Release LoadRelease(const std::string& programFile, const std::string& keyFile, std::string version,
                    std::string policy, const std::string& platform);

// CRC-32 (IEEE 802.3) of the bytes as eight lower-case hexadecimal digits.
std::string Crc32Text(const std::string& bytes);

// The version file's line for a release served by the download host at hostPort.
std::string VersionLine(const Release& release, const std::string& hostPort);

}  // namespace demo
