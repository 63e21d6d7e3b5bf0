/*
 * Decides whether data carries a valid ECDSA P-256 signature, and provides the base64 and
 * hexadecimal conversions used around that. CheckSignature parses the key, then the DER signature,
 * and hashes the data last, so each kind of failure gets its own result. Both parsers walk their
 * bytes with DerReader, insist that nothing is left over and fill the fixed-size arrays the crypto
 * layer takes. KeyVerifier binds one key to this check and reduces the result to yes or no.
 */
#include "update/Signature.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/Ascii.h"

namespace hxz::update {

namespace {

constexpr std::string_view kPemBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kPemEnd = "-----END PUBLIC KEY-----";

// DER of the algorithm identifier: SEQUENCE { id-ecPublicKey, prime256v1 }.
constexpr std::array<std::uint8_t, 21> kP256Algorithm = {0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                                         0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a,
                                                         0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};

constexpr std::uint8_t kTagInteger = 0x02;
constexpr std::uint8_t kTagBitString = 0x03;
constexpr std::uint8_t kTagSequence = 0x30;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Gives -1 for a character outside the alphabet, '=' included, so padding in the wrong place fails
// like any other stray character.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
    std::string chars;
    chars.reserve(text.size());
    for (char c : text) {
        if (!IsSpace(c)) {
            chars.push_back(c);
        }
    }
    // Counted after the blanks are gone, so line breaks do not matter. Empty text passes and gives
    // an empty string rather than nothing; callers that need data test for that themselves.
    if (chars.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    // Stops at two, so in "A===" the third '=' from the end is treated as data and refused below.
    while (padding < 2 && padding < chars.size() && chars[chars.size() - 1 - padding] == '=') {
        ++padding;
    }
    std::string out;
    out.reserve(chars.size() / 4 * 3);
    for (std::size_t i = 0; i < chars.size(); i += 4) {
        const bool last = i + 4 == chars.size();
        const std::size_t used = last ? 4 - padding : 4;
        std::uint32_t bits = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int value = j < used ? Base64Value(chars[i + j]) : 0;
            if (value < 0) {
                return std::nullopt;
            }
            bits = (bits << 6) | static_cast<std::uint32_t>(value);
        }
        const std::size_t bytes = used - 1;  // 4 characters give 3 bytes, 3 give 2, 2 give 1
        // The bits that padding leaves over must be zero, so that one byte string has one
        // spelling. "QQ==" gives bits 0x410000 and the byte 0x41; "QR==" gives 0x411000, whose low
        // 16 bits are not zero, and is refused.
        if ((bytes == 2 && (bits & 0xff) != 0) || (bytes == 1 && (bits & 0xffff) != 0)) {
            return std::nullopt;
        }
        for (std::size_t k = 0; k < bytes; ++k) {
            out.push_back(static_cast<char>((bits >> (16 - 8 * k)) & 0xff));
        }
    }
    return out;
}

std::string EncodeBase64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // The cast to an unsigned byte keeps values above 0x7f from being sign-extended over
            // the bits already gathered.
            bits = (bits << 8) |
                   (k < count ? static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + k]))
                              : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // count bytes need count + 1 characters and the rest is padding: the single byte 0x41
            // becomes "QQ==".
            out.push_back(k <= count ? kAlphabet[(bits >> (18 - 6 * k)) & 0x3f] : '=');
        }
    }
    return out;
}

namespace {

// Definite-length DER elements, read front to back without recursion.
class DerReader {
public:
    // Keeps a view only, so the bytes must outlive the reader and every content it returns.
    explicit DerReader(std::string_view input) : in_(input) {}

    // The content of the next element when it carries that tag.
    std::optional<std::string_view> Read(std::uint8_t tag) {
        // A refusal may leave pos_ past the tag or length, so a reader is of no further use once
        // Read has given nothing.
        if (pos_ >= in_.size() || Byte(pos_) != tag) {
            return std::nullopt;
        }
        ++pos_;
        if (pos_ >= in_.size()) {
            return std::nullopt;
        }
        std::size_t length = Byte(pos_++);
        if (length & 0x80) {
            // Long form: one or two length bytes, no leading zero, only for lengths over 127.
            const std::size_t lengthBytes = length & 0x7f;
            // 0x81 0x80 means 128. 0x80 alone names no length bytes and is refused, as is 0x82
            // 0x00 0x90 for its leading zero; 0x81 0x7f fails at the check after the loop, since
            // 127 fits the short form.
            if (lengthBytes == 0 || lengthBytes > 2 || lengthBytes > in_.size() - pos_ ||
                Byte(pos_) == 0) {
                return std::nullopt;
            }
            length = 0;
            for (std::size_t i = 0; i < lengthBytes; ++i) {
                length = (length << 8) | Byte(pos_++);
            }
            if (length < 0x80) {
                return std::nullopt;
            }
        }
        // Compared with what is left rather than by adding to pos_; pos_ never passes the end, so
        // the subtraction cannot wrap.
        if (length > in_.size() - pos_) {
            return std::nullopt;
        }
        const std::string_view content = in_.substr(pos_, length);
        pos_ += length;
        return content;
    }

    bool AtEnd() const { return pos_ == in_.size(); }

private:
    std::uint8_t Byte(std::size_t at) const { return static_cast<std::uint8_t>(in_[at]); }

    std::string_view in_;
    std::size_t pos_ = 0;
};

// A non-negative minimal INTEGER's content, right-aligned into 32 bytes.
bool ReadScalar(std::string_view content, std::uint8_t* out32) {
    if (content.empty()) {
        return false;
    }
    const auto first = static_cast<std::uint8_t>(content[0]);
    if (first & 0x80) {
        return false;  // negative
    }
    // A zero byte is allowed in front only where the next byte would otherwise read as negative:
    // 0x00 0x9a is accepted, 0x00 0x7f is not. A lone 0x00 is the minimal form of zero and passes.
    if (first == 0 && content.size() > 1) {
        if (!(static_cast<std::uint8_t>(content[1]) & 0x80)) {
            return false;  // a leading zero that is not a sign byte
        }
        content.remove_prefix(1);
    }
    // Measured after the sign byte is dropped, so a 33-byte INTEGER with a leading zero still
    // fits.
    if (content.size() > 32) {
        return false;
    }
    std::fill(out32, out32 + 32, std::uint8_t{0});
    // A 31-byte value leaves out32[0] at zero, which keeps the number the same in big-endian
    // order.
    std::copy(content.begin(), content.end(), out32 + (32 - content.size()));
    return true;
}

}  // namespace

const char* SignatureCheckName(SignatureCheck result) {
    switch (result) {
        case SignatureCheck::Valid:
            return "valid";
        case SignatureCheck::NoKey:
            return "no key";
        case SignatureCheck::BadKey:
            return "bad key";
        case SignatureCheck::Malformed:
            return "malformed";
        case SignatureCheck::Mismatch:
            return "mismatch";
    }
    return "unknown";
}

std::string SignatureAddress(const std::string& programAddress) {
    // ".sig" belongs to the path: a query or fragment after it stays after it.
    std::size_t end = programAddress.find_first_of("?#");
    if (end == std::string::npos) {
        end = programAddress.size();
    }
    // For "a.exe?v=2" the result is "a.exe.sig?v=2".
    std::string address = programAddress;
    address.insert(end, ".sig");
    return address;
}

std::optional<platform::P256Point> ParsePublicKeyPem(std::string_view pem) {
    pem = ascii::Trim(pem);
    // The length test matters because the two markers can share their five dashes: such a text is
    // 45 characters long and passes both other tests, but the markers together take 50 and the
    // subtraction below would wrap.
    if (!pem.starts_with(kPemBegin) || !pem.ends_with(kPemEnd) ||
        pem.size() < kPemBegin.size() + kPemEnd.size()) {
        return std::nullopt;
    }
    const std::string_view body =
        pem.substr(kPemBegin.size(), pem.size() - kPemBegin.size() - kPemEnd.size());
    const std::optional<std::string> der = DecodeBase64(body);
    if (!der) {
        return std::nullopt;
    }

    DerReader outer(*der);
    const auto info = outer.Read(kTagSequence);
    if (!info || !outer.AtEnd()) {
        return std::nullopt;
    }
    const std::string_view algorithm(reinterpret_cast<const char*>(kP256Algorithm.data()),
                                     kP256Algorithm.size());
    // The algorithm identifier is compared as fixed bytes instead of being parsed, so another
    // curve, or the same one encoded differently, is refused.
    if (!info->starts_with(algorithm)) {
        return std::nullopt;
    }
    DerReader fields(info->substr(algorithm.size()));
    const auto bits = fields.Read(kTagBitString);
    platform::P256Point point{};
    // No unused bits, then the uncompressed point.
    if (!bits || !fields.AtEnd() || bits->size() != 1 + point.size() || (*bits)[0] != 0 ||
        (*bits)[1] != 0x04) {
        return std::nullopt;
    }
    // Skips only the unused-bits byte; the point keeps its leading 0x04.
    std::copy(bits->begin() + 1, bits->end(), point.begin());
    return point;
}

std::optional<platform::P256Signature> ParseDerSignature(std::string_view der) {
    DerReader outer(der);
    const auto sequence = outer.Read(kTagSequence);
    if (!sequence || !outer.AtEnd()) {
        return std::nullopt;
    }
    DerReader values(*sequence);
    const auto r = values.Read(kTagInteger);
    // s is read only after r was found, so testing s alone below covers both before either is
    // dereferenced.
    const auto s = r ? values.Read(kTagInteger) : std::nullopt;
    platform::P256Signature signature{};
    if (!s || !values.AtEnd() || !ReadScalar(*r, signature.data()) ||
        !ReadScalar(*s, signature.data() + 32)) {
        return std::nullopt;
    }
    return signature;
}

SignatureCheck CheckSignature(platform::Crypto& crypto, std::string_view data,
                              std::string_view sigFile, std::string_view publicKeyPem) {
    // Tested ahead of parsing so that a missing key is told apart from a broken one.
    if (ascii::Trim(publicKeyPem).empty()) {
        return SignatureCheck::NoKey;
    }
    const auto key = ParsePublicKeyPem(publicKeyPem);
    if (!key) {
        return SignatureCheck::BadKey;
    }
    const auto signature = ParseDerSignature(sigFile);
    if (!signature) {
        return SignatureCheck::Malformed;
    }
    return crypto.VerifyP256(crypto.Sha256(data), *signature, *key) ? SignatureCheck::Valid
                                                                    : SignatureCheck::Mismatch;
}

SignatureVerifier KeyVerifier(platform::Crypto& crypto, std::string publicKeyPem) {
    // An empty function, which callers must test before calling, since calling it would throw
    // std::bad_function_call.
    if (publicKeyPem.empty()) {
        return {};
    }
    // The key text is owned by the verifier, but crypto is held by reference and must outlive it.
    // The key is parsed again on every call.
    return [&crypto, key = std::move(publicKeyPem)](std::string_view data,
                                                    std::string_view signatureFile) {
        return CheckSignature(crypto, data, signatureFile, key) == SignatureCheck::Valid;
    };
}

std::string HexEncode(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Without the unsigned cast a byte above 0x7f could be negative and b >> 4 would index
        // outside the digits.
        const auto b = static_cast<std::uint8_t>(c);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0f]);
    }
    return out;
}

std::optional<std::string> HexDecode(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = nibble(hex[i]);
        const int low = nibble(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>((high << 4) | low));
    }
    return out;
}

}  // namespace hxz::update
