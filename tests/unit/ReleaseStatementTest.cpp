// The release statement's exact form, the version order and the order of the checks.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "update/ReleaseStatement.h"
#include "update/Signature.h"

using namespace hxz::update;

namespace {

const std::string kDigest(64, 'a');
const std::string kPart = StatementSignedPart("6072", "1.0.9.0", 2, 1234, kDigest);
// Any signature bytes: the form does not look into them.
const std::string kGood = StatementWithSignature(kPart, "\x30\x06\x02\x01\x01\x02\x01\x01");

// Changes the first occurrence only. The searched text must be present: otherwise find gives npos
// and replace throws std::out_of_range, so a pattern that no longer matches fails the test instead
// of passing the text on unchanged.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

}  // namespace

TEST(ReleaseStatement, Base64FollowsTheStandardAlphabetAndPadding) {
    // Each pair is checked both ways. The last one covers bytes above 0x7f and the '/' sign: ff fe
    // splits into 111111, 111111 and 1110 filled up with two zero bits, giving "//4=".
    for (const auto& [bytes, text] :
         std::initializer_list<std::pair<std::string, std::string>>{{"", ""},
                                                                    {"f", "Zg=="},
                                                                    {"fo", "Zm8="},
                                                                    {"foo", "Zm9v"},
                                                                    {"foobar", "Zm9vYmFy"},
                                                                    {"\xff\xfe", "//4="}}) {
        EXPECT_EQ(EncodeBase64(bytes), text);
        // Decoding gives an optional, so the empty text must yield an empty string and not a
        // refusal.
        EXPECT_EQ(DecodeBase64(text), bytes);
    }
    // "Zh==" differs from "Zg==" only in the spare bits after the single byte. Refusing it leaves
    // one valid text for each byte string. "Zm-v" uses a sign of the URL-safe alphabet, and
    // "Zg==Zg==" has padding in the middle.
    for (const char* bad : {"Zg", "Zg=", "Zh==", "Z===", "Zm9v=", "Zg==Zg==", "Zm-v"}) {
        EXPECT_FALSE(DecodeBase64(bad)) << bad;
    }
}

TEST(ReleaseStatement, VersionsAreFourNumbersUpTo65535) {
    EXPECT_EQ(ParseVersion("1.0.9.0"), (VersionNumbers{1, 0, 9, 0}));
    EXPECT_EQ(ParseVersion("65535.0.0.10"), (VersionNumbers{65535, 0, 0, 10}));
    EXPECT_LT(*ParseVersion("1.0.9.0"), *ParseVersion("1.0.10.0"));
    EXPECT_LT(*ParseVersion("1.0.9.9"), *ParseVersion("1.1.0.0"));
    // Signs, blanks and a trailing line feed are refused as well as wrong counts and ranges, so a
    // lenient number parser would not do here.
    for (const char* bad :
         {"", "1.0.9", "1.0.9.0.0", "1.0.9.65536", "1.0.9.-1", "1.0.9.+1", "1.0..0", "1.0.9.0 ",
          " 1.0.9.0", "1.0.9.x", "1,0,9,0", "1.0.9.0\n", "100000.0.0.0"}) {
        EXPECT_FALSE(ParseVersion(bad)) << bad;
    }
}

TEST(ReleaseStatement, OnlyTheExactFormIsRead) {
    // The second argument is the largest size accepted, 1048576 bytes; the statement's 1234 lies
    // well below it.
    const auto good = ParseReleaseStatement(kGood, 1u << 20);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->platform, "6072");
    EXPECT_EQ(good->version, "1.0.9.0");
    EXPECT_EQ(good->policy, 2);
    EXPECT_EQ(good->size, 1234u);
    EXPECT_EQ(good->sha256, kDigest);
    // The signed part comes back byte for byte, since the signature is checked over exactly these
    // bytes.
    EXPECT_EQ(good->signedPart, kPart);
    // The signature comes back as raw bytes, already decoded from the Base64 on its line.
    EXPECT_EQ(good->signature, "\x30\x06\x02\x01\x01\x02\x01\x01");

    // What follows the signed part is the signature line. The check before the loop makes sure
    // "AQE=" occurs in it, so the padding row really changes the signature.
    const std::string signature = kGood.substr(kPart.size());
    // Each row spoils the good statement in one respect. The size 2097152 is twice the limit, and
    // 99999999999999999999 is beyond the largest 64-bit number, 18446744073709551615. The empty
    // signature is refused although empty Base64 text decodes.
    const struct {
        const char* name;
        std::string text;
    } bad[] = {
        {"byte order mark", "\xef\xbb\xbf" + kGood},
        {"CR LF line ends", Replaced(kGood, "\nplatform", "\r\nplatform")},
        {"no LF at the end", kGood.substr(0, kGood.size() - 1)},
        {"a line after the signature", kGood + "extra=1\n"},
        {"an empty line at the end", kGood + "\n"},
        {"another first line", Replaced(kGood, "release 1", "release 2")},
        {"lines swapped", Replaced(kGood, "policy=2\nsize=1234", "size=1234\npolicy=2")},
        {"a line twice", Replaced(kGood, "policy=2\n", "policy=2\npolicy=2\n")},
        {"a line missing", Replaced(kGood, "policy=2\n", "")},
        {"policy 3", Replaced(kGood, "policy=2", "policy=3")},
        {"size with a sign", Replaced(kGood, "size=1234", "size=+1234")},
        {"size with a leading zero", Replaced(kGood, "size=1234", "size=01234")},
        {"size above the limit", Replaced(kGood, "size=1234", "size=2097152")},
        {"size past 64 bits", Replaced(kGood, "size=1234", "size=99999999999999999999")},
        {"upper-case digest", Replaced(kGood, kDigest, std::string(64, 'A'))},
        {"short digest", Replaced(kGood, kDigest, std::string(63, 'a'))},
        {"a blank after a value", Replaced(kGood, "platform=6072", "platform=6072 ")},
        {"a version of three numbers", Replaced(kGood, "1.0.9.0", "1.0.9")},
        {"signature without padding", Replaced(kGood, "AQE=", "AQE")},
        {"signature over two lines", Replaced(kGood, "signature=MA", "signature=\nMA")},
        {"empty signature", kPart + "signature=\n"},
        {"over 4 KiB", Replaced(kGood, "platform=6072", "platform=" + std::string(4096, '7'))},
    };
    EXPECT_NE(signature.find("AQE="), std::string::npos);
    for (const auto& c : bad) {
        EXPECT_FALSE(ParseReleaseStatement(c.text, 1u << 20)) << c.name;
    }
}

TEST(ReleaseStatement, ChecksRunInTheirOrderAndNameTheFirstFailure) {
    // The tests' signature: the signed bytes themselves, reversed.
    const SignatureVerifier verify = [](std::string_view data, std::string_view signature) {
        // Stands in for real cryptography: a signature holds when it equals the data read
        // backwards, so the test can sign any text without a key.
        return std::string(data.rbegin(), data.rend()) == signature;
    };
    // Signs whatever platform and version it is given, so a wrong value carries a valid signature
    // and must be caught by a later check.
    const auto statement = [](const std::string& platform, const std::string& version) {
        const std::string part = StatementSignedPart(platform, version, 0, 10, kDigest);
        return StatementWithSignature(part, std::string(part.rbegin(), part.rend()));
    };
    // In order: the verifier, the own platform, the announced version, the running build's
    // version, relver and the size limit. Each case below replaces relver.
    ReleaseRules rules{verify, "6072", "1.0.9.0", "1.0.8.0", "", 1u << 20};
    const struct {
        const char* name;
        std::string text;
        std::string relver;
        Refusal refusal;
    } cases[] = {
        {"accepted", statement("6072", "1.0.9.0"), "", Refusal::None},
        {"accepted past an older relver", statement("6072", "1.0.9.0"), "1.0.8.5", Refusal::None},
        {"an unreadable relver counts as none", statement("6072", "1.0.9.0"), "junk",
         Refusal::None},
        {"malformed before anything else", "hxzlogin release 1\n", "", Refusal::Malformed},
        {"bad signature before the platform",
         Replaced(statement("6073", "1.0.9.0"), "6073", "6074"), "", Refusal::BadSignature},
        {"platform before the version", statement("6073", "1.0.7.0"), "", Refusal::OtherPlatform},
        {"version other than announced", statement("6072", "1.0.9.1"), "",
         Refusal::VersionMismatch},
        {"equal to relver", statement("6072", "1.0.9.0"), "1.0.9.0", Refusal::NotNewer},
        {"older than relver", statement("6072", "1.0.9.0"), "1.1.0.0", Refusal::NotNewer},
    };
    for (const auto& c : cases) {
        rules.relver = c.relver;
        ReleaseStatement accepted;
        EXPECT_EQ(CheckReleaseStatement(c.text, rules, &accepted), c.refusal) << c.name;
        // The output statement is looked at only for accepted texts; nothing is expected of it
        // after a refusal.
        if (c.refusal == Refusal::None) {
            EXPECT_EQ(accepted.version, "1.0.9.0");
        }
    }
    // Not newer than the build itself (announced as the same version).
    rules.relver.clear();
    rules.announcedVersion = "1.0.8.0";
    EXPECT_EQ(CheckReleaseStatement(statement("6072", "1.0.8.0"), rules), Refusal::NotNewer);
    rules.verify = nullptr;
    EXPECT_EQ(CheckReleaseStatement(statement("6072", "1.0.9.0"), rules), Refusal::BadSignature);

    // The words are pinned exactly. The size and digest refusals are not produced by the cases
    // above, so this list is where their words are held.
    for (const auto& [refusal, word] : std::initializer_list<std::pair<Refusal, std::string>>{
             {Refusal::BadSignature, "bad signature"},
             {Refusal::Malformed, "malformed"},
             {Refusal::OtherPlatform, "other platform"},
             {Refusal::VersionMismatch, "version mismatch"},
             {Refusal::NotNewer, "not newer"},
             {Refusal::SizeMismatch, "size mismatch"},
             {Refusal::DigestMismatch, "digest mismatch"}}) {
        EXPECT_EQ(RefusalWord(refusal), word);
    }
}
