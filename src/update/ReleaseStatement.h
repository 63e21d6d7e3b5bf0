// The release statement: the publisher's signed word on one release of the launcher, served at
// the program file's signature address. Its bytes are exactly
//
//   hxzlogin release 1
//   platform=<agent id>
//   version=<a.b.c.d>
//   policy=<0|1|2>
//   size=<decimal bytes>
//   sha256=<64 lower-case hex digits>
//   signature=<padded base64 of the DER ECDSA P-256 signature>
//
// each line ending in LF, nothing before or after, at most 4 KiB. The signature is over SHA-256
// of every byte up to and including the LF before "signature=".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Crypto.h"
#include "update/Signature.h"

namespace hxz::update {

inline constexpr std::uint64_t kStatementLimit = 4096;

struct ReleaseStatement {
    std::string platform;
    std::string version;
    int policy = 0;
    std::uint64_t size = 0;
    std::string sha256;      // 64 lower-case hexadecimal digits
    std::string signedPart;  // the bytes the signature covers
    std::string signature;   // DER
};

// Why a release is refused; each has one ASCII word for the log.
enum class Refusal {
    None,
    BadSignature,
    Malformed,
    OtherPlatform,
    VersionMismatch,
    NotNewer,
    SizeMismatch,
    DigestMismatch,
};
const char* RefusalWord(Refusal refusal);

// Four dot-separated decimal numbers, each 0-65535, without signs, blanks or empty parts.
using VersionNumbers = std::array<std::uint16_t, 4>;
std::optional<VersionNumbers> ParseVersion(std::string_view text);

// The statement's form only (no signature check); sizeLimit bounds the size line.
std::optional<ReleaseStatement> ParseReleaseStatement(std::string_view bytes,
                                                      std::uint64_t sizeLimit);

// What a launcher holds a statement against.
struct ReleaseRules {
    SignatureVerifier verify;      // the update key's check
    std::string platform;          // the build's agent id
    std::string announcedVersion;  // field 1 of the version file
    std::string ownVersion;        // the build's own version
    std::string relver;            // the newest release that passed on this machine; may be empty
    std::uint64_t sizeLimit = 0;
};

// Checks form, signature, platform, the announced version and that the release is newer than
// the build and relver (an unreadable relver counts as none), in that order. On None, accepted
// (when given) receives the statement.
Refusal CheckReleaseStatement(std::string_view bytes, const ReleaseRules& rules,
                              ReleaseStatement* accepted = nullptr);

// Whether program is the file the statement names: its length, then its SHA-256.
Refusal CheckReleaseProgram(platform::Crypto& crypto, const ReleaseStatement& statement,
                            std::string_view program);

// Whether the statement was signed by the key and names this platform: the check a program
// makes of the statement it was installed from, whose version is its own.
bool StatementIsGenuine(std::string_view bytes, const SignatureVerifier& verify,
                        const std::string& platform, ReleaseStatement* statement);

// For publishers: the lines the signature covers, and the whole statement once signed.
std::string StatementSignedPart(const std::string& platform, const std::string& version, int policy,
                                std::uint64_t size, const std::string& sha256Hex);
std::string StatementWithSignature(const std::string& signedPart, std::string_view derSignature);

}  // namespace hxz::update
