// A new launcher program the demo download host publishes, with its detached signature.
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
    std::string signature;  // DER, as `openssl dgst -sha256 -sign` writes it
};

// Reads the program file and signs it with the private key by running the stock openssl
// command. Throws std::runtime_error when either step fails.
Release LoadRelease(const std::string& programFile, const std::string& keyFile, std::string version,
                    std::string policy);

// CRC-32 (IEEE 802.3) of the bytes as eight lower-case hexadecimal digits.
std::string Crc32Text(const std::string& bytes);

// The version file's line for a release served by the download host at hostPort.
std::string VersionLine(const Release& release, const std::string& hostPort);

}  // namespace demo
