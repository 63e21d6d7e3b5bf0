/*
 * Reads a release statement's bytes into fields and decides whether a release may be accepted.
 * ParseReleaseStatement settles the form alone; CheckReleaseStatement and StatementIsGenuine both
 * begin with it and then pass its signedPart and decoded signature to the caller's verifier.
 * CheckReleaseProgram compares a program's bytes with a statement's size and digest but checks no
 * signature, so the statement has to be accepted first. The two builders at the end write the
 * layout the parser reads, so a change to one side needs the same change on the other.
 */
#include "update/ReleaseStatement.h"

#include <vector>

#include "update/Signature.h"

namespace hxz::update {

namespace {

constexpr std::string_view kFirstLine = "hxzlogin release 1";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Plain decimal without sign or leading zeros (a lone "0" is fine), at most max.
std::optional<std::uint64_t> ParseDecimal(std::string_view text, std::uint64_t max) {
    // The largest 64-bit value has 20 digits, so longer text cannot be in range.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so value * 10 + digit can neither wrap nor pass max. With max
        // 25, "26" reaches value 2 and digit 6, and 2 > (25 - 6) / 10 = 1 refuses it; "25" gives 2
        // > 2 and passes. The digit > max test comes first because max - digit would wrap
        // otherwise.
        if (digit > max || value > (max - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

bool IsLowerHex(std::string_view text) {
    for (char c : text) {
        if (!IsDigit(c) && !(c >= 'a' && c <= 'f')) {
            return false;
        }
    }
    return true;
}

// A line's value after "key=", or nothing when the line is another key.
std::optional<std::string_view> ValueOf(std::string_view line, std::string_view key) {
    // Asking for a line longer than the key keeps line[key.size()] in range. "size=" still passes,
    // with an empty value that the caller has to judge.
    if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != '=') {
        return std::nullopt;
    }
    return line.substr(key.size() + 1);
}

// Printable ASCII only: the statement's values are ids, numbers, hex and base64.
bool IsPrintableAscii(std::string_view text) {
    for (char c : text) {
        // Bytes above 0x7e fail whether char is signed or not: as negative values they fall below
        // 0x21 instead.
        if (c < 0x21 || c > 0x7e) {
            return false;
        }
    }
    return true;
}

}  // namespace

const char* RefusalWord(Refusal refusal) {
    switch (refusal) {
        case Refusal::None:
            return "accepted";
        case Refusal::BadSignature:
            return "bad signature";
        case Refusal::Malformed:
            return "malformed";
        case Refusal::OtherPlatform:
            return "other platform";
        case Refusal::VersionMismatch:
            return "version mismatch";
        case Refusal::NotNewer:
            return "not newer";
        case Refusal::SizeMismatch:
            return "size mismatch";
        case Refusal::DigestMismatch:
            return "digest mismatch";
    }
    return "malformed";
}

std::optional<VersionNumbers> ParseVersion(std::string_view text) {
    VersionNumbers numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::size_t dot = text.find('.');
        const bool last = i + 1 == numbers.size();
        // The first three parts need a dot after them and the fourth must have none. "1.2.3" fails
        // in the third round for want of a dot, "1.2.3.4.5" in the fourth because one is left.
        if (last != (dot == std::string_view::npos)) {
            return std::nullopt;
        }
        const std::string_view part = last ? text : text.substr(0, dot);
        // Leading zeros are harmless in a version number; the length bound keeps it small.
        if (part.empty() || part.size() > 5) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (char c : part) {
            if (!IsDigit(c)) {
                return std::nullopt;
            }
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (value > 65535) {
            return std::nullopt;
        }
        numbers[i] = static_cast<std::uint16_t>(value);
        if (!last) {
            text.remove_prefix(dot + 1);
        }
    }
    return numbers;
}

std::optional<ReleaseStatement> ParseReleaseStatement(std::string_view bytes,
                                                      std::uint64_t sizeLimit) {
    // The closing LF is what lets the loop below end: every remainder then holds an LF. Without
    // one, find would give npos, end + 1 would wrap to 0 and nothing would be removed.
    if (bytes.empty() || bytes.size() > kStatementLimit || bytes.back() != '\n' ||
        bytes.find('\r') != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string_view> lines;
    for (std::string_view rest = bytes; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    if (lines.size() != 7 || lines[0] != kFirstLine) {
        return std::nullopt;
    }
    // The first line is left out because it contains blanks; it was already compared whole.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!IsPrintableAscii(lines[i])) {
            return std::nullopt;
        }
    }
    const auto platform = ValueOf(lines[1], "platform");
    const auto version = ValueOf(lines[2], "version");
    const auto policy = ValueOf(lines[3], "policy");
    const auto size = ValueOf(lines[4], "size");
    const auto sha256 = ValueOf(lines[5], "sha256");
    const auto signature = ValueOf(lines[6], "signature");
    if (!platform || !version || !policy || !size || !sha256 || !signature) {
        return std::nullopt;
    }
    const auto policyValue = ParseDecimal(*policy, 2);
    const auto sizeValue = ParseDecimal(*size, sizeLimit);
    const auto der = DecodeBase64(*signature);
    // The version is parsed here just as a test and kept as text, so later code may dereference
    // ParseVersion of a returned statement's version.
    if (!ParseVersion(*version) || !policyValue || !sizeValue || sha256->size() != 64 ||
        !IsLowerHex(*sha256) || !der || der->empty()) {
        return std::nullopt;
    }
    ReleaseStatement statement;
    statement.platform = std::string(*platform);
    statement.version = std::string(*version);
    statement.policy = static_cast<int>(*policyValue);
    statement.size = *sizeValue;
    statement.sha256 = std::string(*sha256);
    // lines[6] lacks its LF, hence the extra 1. Of 300 bytes with a 106-byte last line, the first
    // 193 are covered, ending in the LF before "signature=".
    statement.signedPart = std::string(bytes.substr(0, bytes.size() - lines[6].size() - 1));
    statement.signature = std::move(*der);
    return statement;
}

bool StatementIsGenuine(std::string_view bytes, const SignatureVerifier& verify,
                        const std::string& platform, ReleaseStatement* statement) {
    // No size limit applies here and the version is left for the caller to compare.
    auto parsed = ParseReleaseStatement(bytes, UINT64_MAX);
    if (!parsed || parsed->platform != platform || !verify ||
        !verify(parsed->signedPart, parsed->signature)) {
        return false;
    }
    if (statement != nullptr) {
        *statement = std::move(*parsed);
    }
    return true;
}

Refusal CheckReleaseStatement(std::string_view bytes, const ReleaseRules& rules,
                              ReleaseStatement* accepted) {
    auto statement = ParseReleaseStatement(bytes, rules.sizeLimit);
    if (!statement) {
        return Refusal::Malformed;
    }
    // An empty verifier refuses the release, so a launcher without a key accepts nothing.
    if (!rules.verify || !rules.verify(statement->signedPart, statement->signature)) {
        return Refusal::BadSignature;
    }
    if (statement->platform != rules.platform) {
        return Refusal::OtherPlatform;
    }
    if (statement->version != rules.announcedVersion) {
        return Refusal::VersionMismatch;
    }
    const auto version = ParseVersion(statement->version);
    const auto own = ParseVersion(rules.ownVersion);
    const auto newest = ParseVersion(rules.relver);
    if (!own || *version <= *own || (newest && *version <= *newest)) {
        return Refusal::NotNewer;
    }
    if (accepted != nullptr) {
        *accepted = std::move(*statement);
    }
    return Refusal::None;
}

Refusal CheckReleaseProgram(platform::Crypto& crypto, const ReleaseStatement& statement,
                            std::string_view program) {
    if (program.size() != statement.size) {
        return Refusal::SizeMismatch;
    }
    const platform::Sha256Digest digest = crypto.Sha256(program);
    const std::string_view digestBytes(reinterpret_cast<const char*>(digest.data()), digest.size());
    // HexEncode writes lower case, the one form the parser lets through, so comparing text is
    // enough.
    return HexEncode(digestBytes) == statement.sha256 ? Refusal::None : Refusal::DigestMismatch;
}

std::string StatementSignedPart(const std::string& platform, const std::string& version, int policy,
                                std::uint64_t size, const std::string& sha256Hex) {
    return std::string(kFirstLine) + "\nplatform=" + platform + "\nversion=" + version +
           "\npolicy=" + std::to_string(policy) + "\nsize=" + std::to_string(size) +
           "\nsha256=" + sha256Hex + "\n";
}

std::string StatementWithSignature(const std::string& signedPart, std::string_view derSignature) {
    return signedPart + "signature=" + EncodeBase64(derSignature) + "\n";
}

}  // namespace hxz::update
