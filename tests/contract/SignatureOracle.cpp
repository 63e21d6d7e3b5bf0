// The update signature's key and signature reader against OpenSSL's reader as an oracle: for
// every input, the launcher's strict reader accepts exactly what OpenSSL reads back to the same
// bytes as a named-curve P-256 key with an uncompressed point, or as an ECDSA signature of two
// non-negative values of at most 32 bytes, and both read the same values.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Crypto.h"
#include "update/Signature.h"

namespace {

using hxz::platform::P256Point;
using hxz::platform::P256Signature;

// Feeds the same DER bytes to the launcher's readers and to OpenSSL's, and expects equal values or
// a refusal from both. Material makes a fresh key and signature, Mutations damages them byte by
// byte, and Tlv builds malformed encodings by hand. The oracle functions narrow OpenSSL's reading
// by encoding the result again and comparing it with the input. Since the key is new in each run,
// a failed comparison prints its input in hex. OpenSSL objects are held by unique_ptr with small
// deleters such as this one.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct SigFree {
    void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};
struct GroupFree {
    void operator()(EC_GROUP* group) const { EC_GROUP_free(group); }
};
struct PointFree {
    void operator()(EC_POINT* point) const { EC_POINT_free(point); }
};
using UniquePkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string FromBytes(const unsigned char* bytes, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

// What i2d wrote, as a string; empty on failure.
template <typename T, typename Encode>
std::string Encoded(T* object, Encode encode) {
    // Given a null pointer, i2d allocates the buffer itself and stores its address here, so it has
    // to be released with OPENSSL_free after the copy.
    unsigned char* out = nullptr;
    const int size = encode(object, &out);
    if (size <= 0) {
        return {};
    }
    std::string text = FromBytes(out, static_cast<std::size_t>(size));
    OPENSSL_free(out);
    return text;
}

std::string Pem(std::string_view der) {
    // Four characters for each group of three bytes begun, and one for the NUL that
    // EVP_EncodeBlock adds: a key of 91 bytes needs 4 * 31 + 1 = 125. The resize below drops the
    // NUL again.
    std::string base64(4 * ((der.size() + 2) / 3) + 1, '\0');
    const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), Bytes(der),
                                     static_cast<int>(der.size()));
    base64.resize(static_cast<std::size_t>(size));
    std::string pem = "-----BEGIN PUBLIC KEY-----\n";
    // PEM lines hold 64 characters, so 124 characters become lines of 64 and 60.
    for (std::size_t at = 0; at < base64.size(); at += 64) {
        pem += base64.substr(at, 64) + "\n";
    }
    return pem + "-----END PUBLIC KEY-----\n";
}

// The oracle's reading of a SubjectPublicKeyInfo.
std::optional<P256Point> OpenSslPoint(std::string_view der) {
    const unsigned char* at = Bytes(der);
    UniquePkey key(d2i_PUBKEY(nullptr, &at, static_cast<long>(der.size())));
    // d2i moves at past what it has read, so a pointer short of the end means bytes were left over
    // after the key.
    if (!key || at != Bytes(der) + der.size() || !EVP_PKEY_is_a(key.get(), "EC")) {
        return std::nullopt;
    }
    char group[64] = {};
    char encoding[64] = {};
    // The curve must be P-256 and given by name. Encoding the key again must also give the input
    // back, which rules out other spellings of the same key, such as lengths longer than needed.
    if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                       nullptr) != 1 ||
        std::string_view(group) != "prime256v1" ||
        EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_ENCODING, encoding,
                                       sizeof encoding, nullptr) != 1 ||
        std::string_view(encoding) != "named_curve" || Encoded(key.get(), i2d_PUBKEY) != der) {
        return std::nullopt;
    }
    // The point as written: OpenSSL reads compressed points as well.
    char format[64] = {};
    if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                       format, sizeof format, nullptr) != 1 ||
        std::string_view(format) != "uncompressed") {
        return std::nullopt;
    }
    P256Point point{};
    std::size_t size = 0;
    // The key must fill point exactly: the byte 0x04, then x and y with 32 bytes each.
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(),
                                        point.size(), &size) != 1 ||
        size != point.size() || point[0] != 0x04) {
        return std::nullopt;
    }
    return point;
}

// The oracle's reading of an ECDSA-Sig-Value.
std::optional<P256Signature> OpenSslSignature(std::string_view der) {
    const unsigned char* at = Bytes(der);
    std::unique_ptr<ECDSA_SIG, SigFree> sig(
        d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(der.size())));
    // As with keys, bytes left over after the signature make it invalid.
    if (!sig || at != Bytes(der) + der.size()) {
        return std::nullopt;
    }
    // r and s still belong to sig: they are not freed here and are valid only while sig lives.
    const BIGNUM* r = ECDSA_SIG_get0_r(sig.get());
    const BIGNUM* s = ECDSA_SIG_get0_s(sig.get());
    // The size has to be checked before the values are written, as BN_bn2binpad fails on a number
    // that does not fit in 32 bytes. The comparison with the encoded form refuses any spelling
    // other than the one OpenSSL writes.
    if (BN_is_negative(r) || BN_is_negative(s) || BN_num_bytes(r) > 32 || BN_num_bytes(s) > 32 ||
        Encoded(sig.get(), i2d_ECDSA_SIG) != der) {
        return std::nullopt;
    }
    P256Signature out{};
    // Shorter numbers get zeros in front: r = 1 becomes 31 zero bytes and 01. s always starts at
    // byte 32.
    BN_bn2binpad(r, out.data(), 32);
    BN_bn2binpad(s, out.data() + 32, 32);
    return out;
}

bool OnP256(const P256Point& point) {
    std::unique_ptr<EC_GROUP, GroupFree> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    std::unique_ptr<EC_POINT, PointFree> decoded(EC_POINT_new(group.get()));
    // Decoding fails unless x and y satisfy the curve's equation, so success is itself the test.
    return EC_POINT_oct2point(group.get(), decoded.get(), point.data(), point.size(), nullptr) == 1;
}

// The shortest DER length, for sizes below 65536: 66 gives 42, 200 gives 81 C8 and 300 gives 82 01
// 2C.
std::string Length(std::size_t size) {
    if (size < 0x80) {
        return std::string(1, static_cast<char>(size));
    }
    if (size < 0x100) {
        return std::string("\x81") + static_cast<char>(size);
    }
    return std::string("\x82") + static_cast<char>(size >> 8) + static_cast<char>(size & 0xff);
}

// One DER element: tag, length, content. Calls are nested to build a sequence, so the outer length
// follows from the parts.
std::string Tlv(char tag, std::string_view content) {
    return std::string(1, tag) + Length(content.size()) + std::string(content);
}

// A fresh P-256 key, its SubjectPublicKeyInfo and its signature over a digest.
struct Material {
    // Must stay the first member: the two below are initialised from it, in order of declaration.
    UniquePkey key{EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")};
    std::string spki = Encoded(key.get(), i2d_PUBKEY);
    std::string signature = Sign();

    std::string Sign() {
        const std::string data = "program bytes";
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
        std::size_t size = 0;
        EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get());
        // With no output buffer this call reports only the largest size possible. An ECDSA
        // signature in DER varies in length, so the second call sets the real size and the text is
        // cut to it.
        EVP_DigestSign(ctx.get(), nullptr, &size, Bytes(data), data.size());
        std::string out(size, '\0');
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, Bytes(data),
                       data.size());
        out.resize(size);
        return out;
    }
};

// Every input cut short, and every byte replaced by a few others.
std::vector<std::string> Mutations(const std::string& der) {
    std::vector<std::string> out;
    // From the empty text up to one byte short of the whole.
    for (std::size_t size = 0; size < der.size(); ++size) {
        out.push_back(der.substr(0, size));
    }
    // One byte too many, which a reader that ignores leftovers would accept.
    out.push_back(der + std::string(1, '\0'));
    for (std::size_t at = 0; at < der.size(); ++at) {
        const auto byte = static_cast<unsigned char>(der[at]);
        // The values wrap to one byte, so 0xff + 1 becomes 0x00. Some coincide: 0x30 gives 00, ff,
        // 31, b0 and 31 again, which only repeats an input.
        for (const unsigned char other : {0x00, 0xff, byte ^ 0x01, byte ^ 0x80, byte + 1}) {
            if (other != byte) {
                std::string changed = der;
                changed[at] = static_cast<char>(other);
                out.push_back(changed);
            }
        }
    }
    return out;
}

std::string Hex(std::string_view bytes) {
    return hxz::update::HexEncode(bytes);
}

void ExpectKeyReadersAgree(const std::string& der) {
    // The launcher's reader takes PEM, so the bytes are wrapped first; the oracle reads them
    // directly.
    const std::optional<P256Point> ours = hxz::update::ParsePublicKeyPem(Pem(der));
    const std::optional<P256Point> oracle = OpenSslPoint(der);
    if (ours && !OnP256(*ours)) {
        // The point's place on the curve is the cryptography's to check, as the key is
        // imported; OpenSSL's reader checks it while reading.
        EXPECT_EQ(oracle, std::nullopt) << Hex(der);
        return;
    }
    EXPECT_EQ(ours, oracle) << Hex(der);
}

void ExpectSignatureReadersAgree(const std::string& der) {
    // Two empty results are equal as well, so a refusal by both counts as agreement.
    EXPECT_EQ(hxz::update::ParseDerSignature(der), OpenSslSignature(der)) << Hex(der);
}

TEST(SignatureOracle, KeyReadersAgreeOnValidAndMalformedKeys) {
    Material m;
    ASSERT_FALSE(m.spki.empty());
    // Without this check, two readers that refused everything would agree on each input and the
    // test would pass.
    ASSERT_TRUE(OpenSslPoint(m.spki).has_value());
    ExpectKeyReadersAgree(m.spki);
    for (const std::string& der : Mutations(m.spki)) {
        ExpectKeyReadersAgree(der);
    }

    // The outer header takes 2 bytes. The algorithm follows with 21: a header of 2, then
    // identifiers of 9 and 10 bytes.
    const std::string algorithm = m.spki.substr(2, 21);  // SEQUENCE { ecPublicKey, prime256v1 }
    const std::string point = m.spki.substr(m.spki.size() - 65);
    // A compressed point is x with a leading 02 for an even y or 03 for an odd one, taken from the
    // last bit of y.
    const std::string compressed =
        std::string(1, static_cast<char>(0x02 | (point.back() & 1))) + point.substr(1, 32);
    // Names another curve while the point keeps the size of a P-256 one.
    const std::string p384 = Tlv(0x30, std::string("\x06\x07\x2a\x86\x48\xce\x3d\x02\x01", 9) +
                                           std::string("\x06\x05\x2b\x81\x04\x00\x22", 7));
    const std::string noParameters =
        Tlv(0x30, std::string("\x06\x07\x2a\x86\x48\xce\x3d\x02\x01\x05\x00", 11));
    // The first byte of a bit string counts the unused bits at its end, which is 0 for whole
    // bytes. One case below sets it to 1.
    const std::string bits = Tlv(0x03, std::string(1, '\0') + point);
    // Each case departs from a valid key in one respect, such as the form of the point, the curve,
    // an extra element, the spelling of a length, the outer tag or a missing part. In the
    // long-form bit string, 0x42 is 66, the unused-bits byte and the 65 of the point, and
    // substr(2) removes the short header it replaces.
    const std::string cases[] = {
        Tlv(0x30, algorithm + Tlv(0x03, std::string(1, '\0') + compressed)),
        Tlv(0x30, algorithm + Tlv(0x03, std::string(1, '\x01') + point)),
        Tlv(0x30, p384 + bits),
        Tlv(0x30, noParameters + bits),
        Tlv(0x30, algorithm + bits + Tlv(0x05, "")),
        // Lengths in the long form where the short one fits, and an indefinite length.
        std::string("\x30\x81", 2) + static_cast<char>(algorithm.size() + bits.size()) + algorithm +
            bits,
        Tlv(0x30, algorithm + std::string("\x03\x81\x42", 3) + bits.substr(2)),
        std::string("\x30\x80", 2) + algorithm + bits + std::string(2, '\0'),
        Tlv(0x31, algorithm + bits),
        Tlv(0x30, algorithm),
        Tlv(0x30, ""),
    };
    for (const std::string& der : cases) {
        ExpectKeyReadersAgree(der);
    }

    // The same key with the curve's parameters written out in place of its name.
    UniquePkey explicitKey(EVP_PKEY_dup(m.key.get()));
    // Set on a duplicate, so the key in m keeps its named form.
    ASSERT_EQ(
        EVP_PKEY_set_utf8_string_param(explicitKey.get(), OSSL_PKEY_PARAM_EC_ENCODING, "explicit"),
        1);
    const std::string explicitDer = Encoded(explicitKey.get(), i2d_PUBKEY);
    ASSERT_FALSE(explicitDer.empty());
    // Shows that the setting took effect; otherwise the comparison below would only repeat the
    // valid key.
    EXPECT_NE(explicitDer, m.spki);
    ExpectKeyReadersAgree(explicitDer);
}

TEST(SignatureOracle, APointOffTheCurveIsReadButNeverVerifies) {
    Material m;
    std::string der = m.spki;
    // The last byte belongs to y. Changing its lowest bit leaves the encoding well formed but
    // moves the point off the curve.
    der.back() = static_cast<char>(der.back() ^ 0x01);
    const std::optional<P256Point> point = hxz::update::ParsePublicKeyPem(Pem(der));
    ASSERT_TRUE(point.has_value());
    EXPECT_FALSE(OnP256(*point));
    EXPECT_EQ(OpenSslPoint(der), std::nullopt);
    const auto signature = hxz::update::ParseDerSignature(m.signature);
    ASSERT_TRUE(signature.has_value());
    const auto crypto = hxz::platform::CreateSystemCrypto();
    // The signature was made over this same text, so the point is the one thing wrong here. The
    // next check, with the unchanged key, shows that signature and digest are good.
    EXPECT_FALSE(crypto->VerifyP256(crypto->Sha256("program bytes"), *signature, *point));
    EXPECT_TRUE(crypto->VerifyP256(crypto->Sha256("program bytes"), *signature,
                                   *hxz::update::ParsePublicKeyPem(Pem(m.spki))));
}

TEST(SignatureOracle, SignatureReadersAgreeOnValidAndMalformedSignatures) {
    Material m;
    // Makes sure the oracle accepts a real signature before agreement on damaged ones is counted.
    ASSERT_TRUE(OpenSslSignature(m.signature).has_value());
    ExpectSignatureReadersAgree(m.signature);
    for (const std::string& der : Mutations(m.signature)) {
        ExpectSignatureReadersAgree(der);
    }

    // The smallest positive integer, 02 01 01, a valid partner for the odd value in most cases.
    const std::string one = Tlv(0x02, "\x01");
    // A 32-byte value whose top bit is set. DER integers are signed, so it needs a zero in front
    // and takes 33 bytes of content, which a reader must not mistake for a number that is too
    // long.
    const std::string big = Tlv(0x02, std::string(1, '\0') + "\x80" + std::string(31, '\x11'));
    // A zero in front is needed only when the next byte has its top bit set, so the one before
    // 0x7f bytes is needless. In the long-form case the length 06 is right, two integers of 3
    // bytes each, and only its spelling is wrong.
    const std::string cases[] = {
        Tlv(0x30, one + one),
        Tlv(0x30, big + big),
        Tlv(0x30, Tlv(0x02, std::string(1, '\0')) + one),        // r = 0
        Tlv(0x30, Tlv(0x02, std::string("\x00\x01", 2)) + one),  // needless zero
        Tlv(0x30, Tlv(0x02, "\x80") + one),                      // negative
        Tlv(0x30, Tlv(0x02, std::string(33, '\x11')) + one),     // 33 bytes
        Tlv(0x30, Tlv(0x02, std::string(1, '\0') + std::string(32, '\x7f')) + one),
        Tlv(0x30, Tlv(0x02, "") + one),
        Tlv(0x30, one),
        Tlv(0x30, one + one + one),
        Tlv(0x30, one + Tlv(0x04, "\x01")),
        Tlv(0x31, one + one),
        std::string("\x30\x81\x06", 3) + one + one,
        std::string("\x30\x80", 2) + one + one + std::string(2, '\0'),
        Tlv(0x30, std::string("\x02\x81\x01\x01", 4) + one),
        Tlv(0x30, one + one) + one,
        "",
    };
    for (const std::string& der : cases) {
        ExpectSignatureReadersAgree(der);
    }
}

}  // namespace
