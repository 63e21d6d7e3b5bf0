// Signature files and public keys as the self-update reads them, and the one decision on them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "update/Signature.h"

using hxz::update::CheckSignature;
using hxz::update::EncodeBase64;
using hxz::update::HexDecode;
using hxz::update::HexEncode;
using hxz::update::ParseDerSignature;
using hxz::update::ParsePublicKeyPem;
using hxz::update::SignatureCheck;

namespace {

std::string Bytes(const std::string& hex) {
    return *HexDecode(hex);
}

std::string Pem(const std::string& der) {
    return "-----BEGIN PUBLIC KEY-----\n" + EncodeBase64(der) + "\n-----END PUBLIC KEY-----\n";
}

std::string ReadData(const std::string& name) {
    return hxz::fake::ReadFile(std::filesystem::path(HXZ_TEST_DATA) / "crypto" / name);
}

// SubjectPublicKeyInfo of tests/data/crypto/key-a.pub.pem, split where the variants differ.
const std::string kAlgorithm = "301306072a8648ce3d020106082a8648ce3d030107";
const std::string kPointX = "b6e20ad6967cd23560865636512e6c011cad91ef4bed6e44ba62ca941594d3e8";
const std::string kPointY = "f00c1efd4150bbc47464688bf6e3471e7215e6f36d71ed78225b178820d30981";
const std::string kKeyDer = "3059" + kAlgorithm + "034200" + "04" + kPointX + kPointY;

// tests/data/crypto/program-1.sig: r with a sign byte, s without.
const std::string kR = "dc9426a4558ceca88f6d00c54ff4ccab397b6d738957c8b777d8d059c8b587e5";
const std::string kS = "56a3d396bc94fd670ec6a1aa6892f5632604f80527957d618811fbca4010f153";
const std::string kSigDer = "3045" + std::string("022100") + kR + "0220" + kS;

}  // namespace

TEST(SignatureTest, DerSignatureIsReadAsRThenS) {
    const auto good = ParseDerSignature(Bytes(kSigDer));
    ASSERT_TRUE(good);
    EXPECT_EQ(HexEncode(std::string(good->begin(), good->end())), kR + kS);
    EXPECT_EQ(Bytes(kSigDer), ReadData("program-1.sig"));

    // Short values are right-aligned.
    const auto small = ParseDerSignature(Bytes("3007020101020200ff"));
    ASSERT_TRUE(small);
    EXPECT_EQ(HexEncode(std::string(small->begin(), small->end())),
              std::string(62, '0') + "01" + std::string(62, '0') + "ff");
}

TEST(SignatureTest, MalformedDerSignaturesAreRefused) {
    const std::string r33 = "022100" + kR;
    const std::string s32 = "0220" + kS;
    const struct {
        const char* what;
        std::string hex;
    } cases[] = {
        {"empty", ""},
        {"trailing byte", kSigDer + "00"},
        {"outer tag not SEQUENCE", "3145" + r33 + s32},
        {"outer length too long", "3046" + r33 + s32},
        {"outer length too short", "3044" + r33 + s32},
        {"indefinite length", "3080" + r33 + s32 + "0000"},
        {"long form for a short length", "308145" + r33 + s32},
        {"long form with a leading zero", "30820045" + r33 + s32},
        {"one INTEGER", "3023" + r33},
        {"three INTEGERs", "3048" + r33 + s32 + "020101"},
        {"s not an INTEGER", "3045" + r33 + "0420" + kS},
        {"empty INTEGER", "30050200020101"},
        {"negative r", "3006020180020101"},
        {"leading zero without need", "300702020001020101"},
        {"33 bytes without a sign byte", "3045" + std::string("0221") + "01" + kR + s32},
        {"34 bytes with a sign byte", "3046" + std::string("022200ff") + kR + s32},
        {"INTEGER runs past its SEQUENCE", "3006020101020201"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ParseDerSignature(Bytes(c.hex))) << c.what;
    }
    // Every cut of a good signature is refused (and read only within its bytes).
    const std::string good = Bytes(kSigDer);
    for (std::size_t size = 0; size < good.size(); ++size) {
        EXPECT_FALSE(ParseDerSignature(good.substr(0, size))) << size;
    }
}

TEST(SignatureTest, PublicKeyPemIsReadToTheUncompressedPoint) {
    const std::string text = ReadData("key-a.pub.pem");
    const auto point = ParsePublicKeyPem(text);
    ASSERT_TRUE(point);
    EXPECT_EQ(HexEncode(std::string(point->begin(), point->end())), "04" + kPointX + kPointY);

    // Line ends and surrounding blanks do not matter.
    std::string crlf;
    for (char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_EQ(ParsePublicKeyPem("  \r\n" + crlf + "\r\n\r\n"), point);
    EXPECT_EQ(ParsePublicKeyPem("-----BEGIN PUBLIC KEY-----" + EncodeBase64(Bytes(kKeyDer)) +
                                "-----END PUBLIC KEY-----"),
              point);
}

TEST(SignatureTest, MalformedPublicKeysAreRefused) {
    const std::string body = EncodeBase64(Bytes(kKeyDer));
    const std::string point = "04" + kPointX + kPointY;
    const struct {
        const char* what;
        std::string pem;
    } cases[] = {
        {"empty", ""},
        {"no armour", body},
        {"another label",
         "-----BEGIN EC PUBLIC KEY-----\n" + body + "\n-----END EC PUBLIC KEY-----\n"},
        {"private key label",
         "-----BEGIN PRIVATE KEY-----\n" + body + "\n-----END PRIVATE KEY-----\n"},
        {"no end line", "-----BEGIN PUBLIC KEY-----\n" + body + "\n"},
        {"text after the end line", Pem(Bytes(kKeyDer)) + "x"},
        {"empty body", "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----"},
        {"character outside base64", "-----BEGIN PUBLIC KEY-----\n" + body.substr(0, 10) + "*" +
                                         body.substr(11) + "\n-----END PUBLIC KEY-----"},
        {"base64 cut short", "-----BEGIN PUBLIC KEY-----\n" + body.substr(0, body.size() - 1) +
                                 "\n-----END PUBLIC KEY-----"},
        {"padding inside",
         "-----BEGIN PUBLIC KEY-----\nMF==" + body.substr(4) + "\n-----END PUBLIC KEY-----"},
        {"padding with bits set", "-----BEGIN PUBLIC KEY-----\nAB==\n-----END PUBLIC KEY-----"},
        {"trailing DER byte", Pem(Bytes("305a" + kAlgorithm + "034200" + point + "00"))},
        {"DER after the key", Pem(Bytes(kKeyDer + "0500"))},
        {"compressed point", Pem(Bytes("3039" + kAlgorithm + "032200" + "02" + kPointX))},
        {"hybrid point tag", Pem(Bytes("3059" + kAlgorithm + "034200" + "06" + kPointX + kPointY))},
        {"unused bits", Pem(Bytes("3059" + kAlgorithm + "034201" + point))},
        {"another curve (secp384r1)",
         Pem(Bytes("3056301006072a8648ce3d020106052b81040022034200" + point))},
        {"another algorithm (rsaEncryption)",
         Pem(Bytes("3053300d06092a864886f70d0101010500034200" + point))},
        {"point cut short", Pem(Bytes("3058" + kAlgorithm + "034100" + point.substr(0, 128)))},
        {"OCTET STRING for BIT STRING", Pem(Bytes("3059" + kAlgorithm + "044200" + point))},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ParsePublicKeyPem(c.pem)) << c.what;
    }
}

TEST(SignatureTest, CheckSignatureDecidesInOrderKeyThenSignatureThenBytes) {
    hxz::fake::FakePlatform fp;
    const std::string program = ReadData("program-1.bin");
    const std::string sig = ReadData("program-1.sig");
    const std::string key = ReadData("key-a.pub.pem");
    auto& crypto = fp.platform.crypto;
    EXPECT_EQ(CheckSignature(crypto, program, sig, key), SignatureCheck::Valid);
    EXPECT_EQ(CheckSignature(crypto, program + " ", sig, key), SignatureCheck::Mismatch);
    EXPECT_EQ(CheckSignature(crypto, program, sig, ""), SignatureCheck::NoKey);
    EXPECT_EQ(CheckSignature(crypto, program, "", " \r\n"), SignatureCheck::NoKey);
    EXPECT_EQ(CheckSignature(crypto, program, sig, "-----BEGIN PUBLIC KEY-----"),
              SignatureCheck::BadKey);
    EXPECT_EQ(CheckSignature(crypto, program, "", key), SignatureCheck::Malformed);
    EXPECT_EQ(CheckSignature(crypto, program, sig.substr(0, sig.size() - 1), key),
              SignatureCheck::Malformed);
    EXPECT_EQ(CheckSignature(crypto, program, "<html>404</html>", key), SignatureCheck::Malformed);
    for (const auto& [program, signature] :
         std::initializer_list<std::pair<const char*, const char*>>{
             {"http://127.0.0.1:8073/hxz/hxzlogin.exe",
              "http://127.0.0.1:8073/hxz/hxzlogin.exe.sig"},
             {"http://h/get.php?file=a.exe&v=2", "http://h/get.php.sig?file=a.exe&v=2"},
             {"http://h/a.exe#top", "http://h/a.exe.sig#top"},
             {"http://h/a.exe?x#y?z", "http://h/a.exe.sig?x#y?z"},
         }) {
        EXPECT_EQ(hxz::update::SignatureAddress(program), signature) << program;
    }
}

TEST(SignatureTest, BuiltInKeyMatchesTheBuildProfile) {
    const hxz::app::BuildProfile profile = hxz::app::BuiltInProfile();
    if (std::string(hxz::app::BuildProfileName()) != "demo") {
        EXPECT_EQ(profile.UpdatePublicKey, "");
        return;
    }
    // demo/update-key.pem signed this file.
    hxz::fake::FakePlatform fp;
    EXPECT_EQ(CheckSignature(fp.platform.crypto, ReadData("program-1.bin"),
                             ReadData("program-1.demo.sig"), profile.UpdatePublicKey),
              SignatureCheck::Valid);
}

TEST(SignatureTest, HexKeepsEveryByteAndRefusesOtherText) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    const std::string hex = HexEncode(all);
    EXPECT_EQ(hex.substr(0, 8), "00010203");
    EXPECT_EQ(hex.substr(hex.size() - 4), "feff");
    EXPECT_EQ(HexDecode(hex), all);
    EXPECT_EQ(HexDecode("ABcd"), std::string("\xab\xcd"));
    EXPECT_EQ(HexDecode(""), std::string());
    for (const char* bad : {"a", "abc", "0g", "zz", " 00", "00 ", "0x00", "\xe4\xb8\xad\xe6"}) {
        EXPECT_FALSE(HexDecode(bad)) << bad;
    }
}
