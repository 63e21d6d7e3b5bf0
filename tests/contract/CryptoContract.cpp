// The system's SHA-256 and ECDSA P-256 verification, against known answers and signatures made
// with the stock OpenSSL command line.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/Crypto.h"
#include "update/Signature.h"

using hxz::platform::P256Point;
using hxz::platform::P256Signature;
using hxz::platform::Sha256Digest;
using hxz::update::CheckSignature;
using hxz::update::SignatureCheck;

namespace {

// The order of the P-256 group.
constexpr std::array<std::uint8_t, 32> kOrder = {
    0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17, 0x9e, 0x84, 0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51};

// Binary mode matters: translated line ends would change the bytes and with them the digest. A
// file that cannot be opened fails the test under its name, but the call still returns.
std::string ReadData(const std::string& name) {
    std::ifstream in(std::filesystem::path(HXZ_TEST_DATA) / "crypto" / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Hex(const Sha256Digest& digest) {
    return hxz::update::HexEncode(
        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

class CryptoContract : public ::testing::Test {
protected:
    void SetUp() override {
        program1_ = ReadData("program-1.bin");
        program2_ = ReadData("program-2.bin");
        keyA_ = *hxz::update::ParsePublicKeyPem(ReadData("key-a.pub.pem"));
        good_ = *hxz::update::ParseDerSignature(ReadData("program-1.sig"));
    }

    // Hashes the data first, because VerifyP256 takes the digest and not the message.
    bool Verify(const std::string& data, const P256Signature& signature, const P256Point& key) {
        return crypto_->VerifyP256(crypto_->Sha256(data), signature, key);
    }

    std::unique_ptr<hxz::platform::Crypto> crypto_ = hxz::platform::CreateSystemCrypto();
    std::string program1_, program2_;
    P256Point keyA_{};
    P256Signature good_{};
};

}  // namespace

TEST_F(CryptoContract, Sha256KnownAnswers) {
    EXPECT_EQ(Hex(crypto_->Sha256("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Hex(crypto_->Sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A million bytes fill exactly 15625 blocks of 64, so the padding falls into a block of its
    // own.
    EXPECT_EQ(Hex(crypto_->Sha256(std::string(1000000, 'a'))),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST_F(CryptoContract, OnlyTheKeysSignatureOverTheseBytesVerifies) {
    EXPECT_TRUE(Verify(program1_, good_, keyA_));

    std::string tampered = program1_;
    // One flipped bit is enough to change the digest.
    tampered[3] ^= 0x01;
    EXPECT_FALSE(Verify(tampered, good_, keyA_));
    EXPECT_FALSE(Verify(program1_ + "\n", good_, keyA_));

    const P256Point keyB = *hxz::update::ParsePublicKeyPem(ReadData("key-b.pub.pem"));
    EXPECT_FALSE(Verify(program1_, good_, keyB));
    const P256Signature byB = *hxz::update::ParseDerSignature(ReadData("program-1.by-b.sig"));
    EXPECT_FALSE(Verify(program1_, byB, keyA_));
    // The same signature passes under its own key, so the refusal above is due to the key and not
    // to a damaged file.
    EXPECT_TRUE(Verify(program1_, byB, keyB));

    const P256Signature ofProgram2 = *hxz::update::ParseDerSignature(ReadData("program-2.sig"));
    EXPECT_FALSE(Verify(program1_, ofProgram2, keyA_));
    EXPECT_TRUE(Verify(program2_, ofProgram2, keyA_));
}

TEST_F(CryptoContract, PointsOffTheCurveAreRefused) {
    P256Point offCurve = keyA_;
    // A point is 65 bytes: a tag, 32 bytes of x and 32 of y, so index 64 is the lowest byte of y.
    // For one x only two values of y lie on the curve, and the changed one is neither.
    offCurve[64] ^= 0x01;
    EXPECT_FALSE(Verify(program1_, good_, offCurve));
    P256Point zero{};
    // The tag 0x04 for an uncompressed point is right here, so it is the coordinates (0, 0) that
    // must be refused.
    zero[0] = 0x04;
    EXPECT_FALSE(Verify(program1_, good_, zero));
    P256Point compressedTag = keyA_;
    // 0x02 announces a compressed point, which does not fit the full coordinates that follow.
    compressedTag[0] = 0x02;
    EXPECT_FALSE(Verify(program1_, good_, compressedTag));
}

TEST_F(CryptoContract, ScalarsOutsideOneToOrderAreRefused) {
    // The signature is r and s of 32 bytes each, so which = 1 writes at offset 32 and replaces s.
    // It works on a copy and leaves good_ intact.
    const auto withScalar = [&](int which, const std::array<std::uint8_t, 32>& value) {
        P256Signature signature = good_;
        std::copy(value.begin(), value.end(), signature.begin() + 32 * which);
        return signature;
    };
    const std::array<std::uint8_t, 32> zero{};
    std::array<std::uint8_t, 32> all{};
    all.fill(0xff);
    // Each half is tried alone while the other stays valid. Scalars must lie from 1 to order - 1,
    // so the order itself is the first value too large.
    for (int which : {0, 1}) {
        SCOPED_TRACE(which == 0 ? "r" : "s");
        EXPECT_FALSE(Verify(program1_, withScalar(which, zero), keyA_));
        EXPECT_FALSE(Verify(program1_, withScalar(which, kOrder), keyA_));
        EXPECT_FALSE(Verify(program1_, withScalar(which, all), keyA_));
    }
}

// The stock signing command writes s in either half of the range, so the twin signature
// (r, order - s) is as valid as (r, s): both forms verify, whichever the signer produced.
TEST_F(CryptoContract, BothHalvesOfSVerifyAsTheSigningCommandWritesEither) {
    P256Signature twin = good_;
    int borrow = 0;
    for (int i = 31; i >= 0; --i) {
        // Subtracts byte by byte from the lowest end, as the numbers are big-endian. If the last
        // byte of s were 0x60, 0x51 - 0x60 gives -15, stored as 0xf1 with a borrow of 1 for the
        // next byte.
        const int difference = kOrder[i] - good_[32 + i] - borrow;
        twin[32 + i] = static_cast<std::uint8_t>(difference & 0xff);
        borrow = difference < 0 ? 1 : 0;
    }
    EXPECT_TRUE(Verify(program1_, twin, keyA_));
    std::string tampered = program1_;
    // The twin must be as strict as the original: it fits these bytes and no others.
    tampered[0] ^= 0x20;
    EXPECT_FALSE(Verify(tampered, twin, keyA_));
}

TEST_F(CryptoContract, CheckSignatureOnTheFilesAsDownloaded) {
    // Here the key and signatures go in as raw file contents, so the parsing inside CheckSignature
    // is exercised too.
    const std::string keyA = ReadData("key-a.pub.pem");
    EXPECT_EQ(CheckSignature(*crypto_, program1_, ReadData("program-1.sig"), keyA),
              SignatureCheck::Valid);
    // Well-formed input that does not fit gives Mismatch, whether the program, the signature or
    // the key is the odd one out.
    EXPECT_EQ(CheckSignature(*crypto_, program2_, ReadData("program-1.sig"), keyA),
              SignatureCheck::Mismatch);
    EXPECT_EQ(CheckSignature(*crypto_, program1_, ReadData("program-1.by-b.sig"), keyA),
              SignatureCheck::Mismatch);
    EXPECT_EQ(
        CheckSignature(*crypto_, program1_, ReadData("program-1.sig"), ReadData("key-b.pub.pem")),
        SignatureCheck::Mismatch);
}
