// One behaviour for every profile-file implementation: the system's own (private-profile
// functions on Windows) and the portable one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/Config.h"
#include "platform/IniText.h"

using hxz::platform::ProfileFiles;

namespace {

// Holds the portable and the system's profile files to the same results by running each
// ProfileContract test once on either. A test gets a fresh temporary folder and its own
// implementation, and works through the one-call Read and Write or through an opened file whose
// changes go out at Save. Paths are handed over as UTF-8 text. Off Windows, a further test lets
// two threads write one file through separate portable objects.
std::string Utf8(const std::filesystem::path& p) {
    // In C++20 u8string holds char8_t, so its bytes are copied into a plain string.
    auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

class ProfileContract : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        std::random_device rd;
        // The random number keeps runs at the same time out of each other's folders.
        dir_ = std::filesystem::temp_directory_path() / ("hxz-ini-" + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
        files_ = GetParam() ? hxz::platform::CreateSystemProfileFiles()
                            : std::make_unique<hxz::platform::PortableProfileFiles>();
        // A name outside ASCII also tests how the implementation converts the path.
        path_ = Utf8(dir_ / "设置.ini");
    }
    void TearDown() override {
        // With an error code, a folder that cannot be removed does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // No test writes the text "<d>", so reading it back means the key was not found, while an
    // empty value reads as "".
    std::string Read(const std::string& section, const std::string& key,
                     const std::string& def = "<d>") {
        return files_->ReadString(path_, section, key, def);
    }
    void Write(const std::string& section, const std::string& key, const std::string& value) {
        files_->WriteString(path_, section, key, value);
    }

    std::filesystem::path dir_;
    std::unique_ptr<ProfileFiles> files_;
    std::string path_;
};

}  // namespace

TEST_P(ProfileContract, MissingFileSectionOrKeyGivesTheDefault) {
    // The file does not exist yet; the write below creates it, so the later reads meet a missing
    // section and then a missing key.
    EXPECT_EQ(Read("setup", "pm"), "<d>");
    Write("setup", "pm", "a");
    EXPECT_EQ(Read("other", "pm"), "<d>");
    EXPECT_EQ(Read("setup", "nokey"), "<d>");
}

TEST_P(ProfileContract, WritesAreReadBackWithNamesMatchedIgnoringCase) {
    Write("setup", "pm", "127.0.0.1:8072/hxz/login/index.php?a=1&b=2");
    Write("SETUP", "PmId", "77");
    Write("setup", "title", "星澜录极速登录器");
    Write("param", "gx", "-5");
    EXPECT_EQ(Read("Setup", "PM"), "127.0.0.1:8072/hxz/login/index.php?a=1&b=2");
    EXPECT_EQ(Read("setup", "pmid"), "77");
    EXPECT_EQ(Read("setup", "title"), "星澜录极速登录器");
    EXPECT_EQ(Read("PARAM", "GX"), "-5");
    // An empty value still counts as present: the key must read as "" and not fall back to the
    // default.
    Write("setup", "pm", "");
    EXPECT_EQ(Read("setup", "pm"), "");
    // The other spelling must replace the existing key, not add a second one beside it.
    Write("setup", "PM", "again");
    EXPECT_EQ(Read("setup", "pm"), "again");
    EXPECT_EQ(Read("setup", "pmid"), "77");
}

TEST_P(ProfileContract, LongValuesAreCutAt2047Characters) {
    Write("setup", "long", std::string(5000, 'v'));
    EXPECT_EQ(Read("setup", "long"), std::string(2047, 'v'));
}

// The limit is 2047 UTF-16 units, not bytes: 2047 han characters take 6141 bytes and are kept
// whole.
TEST_P(ProfileContract, LongValuesAreCutBetweenWholeCharactersCountedInUtf16Units) {
    const std::string han = "\xe4\xb8\xad";        // one unit, three bytes
    const std::string emoji = "\xf0\x9f\x98\x80";  // two units, four bytes
    const std::string accent = "\xc3\xa9";         // one unit, two bytes
    auto times = [](const std::string& piece, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            out += piece;
        }
        return out;
    };
    struct Case {
        const char* name;
        std::string written;
        std::string read;
    };
    // 2045 letters and an emoji make exactly 2047 units and fit. After 2046 letters the emoji
    // would end at 2048, so it goes as a whole, and the "b" behind it does not move up. 1023 emoji
    // fill 2046 units, and the last unit stays unused because half a pair is not a character.
    const Case cases[] = {
        {"han 2047 kept", times(han, 2047), times(han, 2047)},
        {"han 2048 cut", times(han, 2048), times(han, 2047)},
        {"emoji whole at the end", std::string(2045, 'a') + emoji, std::string(2045, 'a') + emoji},
        {"emoji that would end past the limit", std::string(2046, 'a') + emoji + "b",
         std::string(2046, 'a')},
        {"emoji pairs", times(emoji, 1100), times(emoji, 1023)},
        {"two-byte letters", std::string(2046, 'a') + accent + accent,
         std::string(2046, 'a') + accent},
    };
    for (const Case& c : cases) {
        Write("setup", "long", c.written);
        EXPECT_EQ(Read("setup", "long"), c.read) << c.name;
    }
    // A default is cut by the same rule as a stored value.
    EXPECT_EQ(Read("setup", "absent", times(han, 2100)), times(han, 2047));
}

TEST_P(ProfileContract, AnOpenedFileReadsManyKeysAndWritesAtSave) {
    Write("setup", "pm", "one");
    Write("setup", "run_1", "1");
    auto file = files_->Open(path_);
    EXPECT_EQ(file->ReadString("SETUP", "PM", "<d>"), "one");
    EXPECT_EQ(file->ReadString("setup", "run_1", "<d>"), "1");
    EXPECT_EQ(file->ReadString("setup", "nokey", "<d>"), "<d>");
    // One change to an existing key, one new key in an existing section and one new section, all
    // carried by a single Save.
    file->WriteString("setup", "run_1", "0");
    file->WriteString("setup", "pmid", "7");
    file->WriteString("new", "k", "v");
    file->Save();
    // The opened file stays readable after Save, and the reads below go to the disk through
    // separate calls.
    EXPECT_EQ(file->ReadString("setup", "pmid", "<d>"), "7");
    EXPECT_EQ(Read("setup", "pm"), "one");
    EXPECT_EQ(Read("setup", "run_1"), "0");
    EXPECT_EQ(Read("setup", "pmid"), "7");
    EXPECT_EQ(Read("new", "k"), "v");
    const std::string inMissingFolder = Utf8(dir_ / "missing" / "x.ini");
    // Opening and changing a file in a missing folder raises nothing; the error comes at Save,
    // when the file has to be written.
    auto unwritable = files_->Open(inMissingFolder);
    EXPECT_EQ(unwritable->ReadString("setup", "pm", "<d>"), "<d>");
    unwritable->WriteString("setup", "pm", "v");
    EXPECT_THROW(unwritable->Save(), std::exception);
}

TEST_P(ProfileContract, WritingKeepsTheOtherLinesOfTheFile) {
    {
        // Binary mode keeps the line ends exactly as given, and the block closes the stream so
        // that the text is on disk before the first Write.
        std::ofstream out(dir_ / "设置.ini", std::ios::binary);
        out << "[setup]\r\npm=one\r\n; a note\r\nrun_1=1\r\n\r\n[other]\r\nk=v\r\n";
    }
    Write("setup", "pm", "two");
    // The new key has to land inside [setup] although [other] follows; added at the end of the
    // file it would belong to [other].
    Write("setup", "pmid", "5");
    Write("third", "x", "y");
    EXPECT_EQ(Read("setup", "pm"), "two");
    EXPECT_EQ(Read("setup", "run_1"), "1");
    EXPECT_EQ(Read("setup", "pmid"), "5");
    EXPECT_EQ(Read("other", "k"), "v");
    EXPECT_EQ(Read("third", "x"), "y");
}

TEST_P(ProfileContract, AFailedWriteRaisesAnError) {
    // Two folder levels are missing, and a write is expected to fail and not to create them.
    const std::string inMissingFolder = Utf8(dir_ / "missing" / "folder" / "x.ini");
    EXPECT_THROW(files_->WriteString(inMissingFolder, "setup", "k", "v"), std::exception);
}

// Written as it is, a line break would turn the rest of the text into lines of its own: the first
// case would add a [param] section with gx=-9999.
TEST_P(ProfileContract, ALineBreakOrNulInANameOrValueIsRefusedAndTheFileStaysAsItWas) {
    Write("setup", "lastver", "1.0.8.0");
    // The length is given because a plain literal would end at the NUL and leave only "a".
    const std::string nul("a\0b", 3);
    const struct {
        std::string section, key, value;
    } cases[] = {
        {"setup", "lastver", "1.0.9.0\r\n[param]\r\ngx=-9999"},
        {"setup", "lastver", "1.0.9.0\nforcecopy=1"},
        {"setup", "lastver", "1.0.9.0\rforcecopy=1"},
        {"setup", "lastver", nul},
        {"setup", "forcecopy=1\r\nx", "v"},
        {"setup]\r\n[param", "gx", "-9999"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(Write(c.section, c.key, c.value), std::runtime_error) << c.value;
        // The opened file must refuse the same text when it is set, and then still save without
        // carrying any of it to the disk.
        auto file = files_->Open(path_);
        EXPECT_THROW(file->WriteString(c.section, c.key, c.value), std::runtime_error);
        EXPECT_NO_THROW(file->Save());
    }
    // Checked after all the cases: the old value stands, and neither key that a broken line would
    // have made exists.
    EXPECT_EQ(Read("setup", "lastver"), "1.0.8.0");
    EXPECT_EQ(Read("setup", "forcecopy"), "<d>");
    EXPECT_EQ(Read("param", "gx"), "<d>");
    // Other control characters are text like any other.
    Write("setup", "note", "a\tb");
    EXPECT_EQ(Read("setup", "note"), "a\tb");
}

// false picks the portable implementation and true the system's, as SetUp reads them; the lambda
// turns them into the test names.
INSTANTIATE_TEST_SUITE_P(Implementations, ProfileContract, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "System" : "Portable"; });

#ifndef _WIN32
// The update worker and the game window write their keys into one file from two threads (and
// two launchers of one user from two processes): neither may write back an older copy of the
// file over the other's keys.
TEST(PortableProfileFiles, TwoWritersInALoopLoseNoKey) {
    std::random_device rd;
    const auto dir = std::filesystem::temp_directory_path() / ("hxz-ini-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    const std::string path = Utf8(dir / "param.ini");
    constexpr int kRounds = 60;
    // Appended rather than "k" + std::to_string(i): GCC 12 at -O2 takes the insert at the
    // front of a temporary for an overlapping copy (a false -Wrestrict).
    const auto key = [](const char* prefix, int i) {
        std::string text(prefix);
        text += std::to_string(i);
        return text;
    };
    // Each writer has its own PortableProfileFiles, as two processes would, so the two cannot
    // coordinate through a shared object.
    const auto writer = [&path, &key](const char* section, const char* prefix) {
        hxz::platform::PortableProfileFiles files;
        for (int i = 0; i < kRounds; ++i) {
            // Opened anew in each round, so the other thread may save between this Open and the
            // Save below; its keys must survive that.
            auto file = files.Open(path);
            file->WriteString(section, key(prefix, i), std::to_string(i));
            // Rewritten in each round, so it must end at 59; a smaller number would mean an older
            // copy came back.
            file->WriteString(section, "last", std::to_string(i));
            file->Save();
        }
    };
    // One writer runs on the new thread and the other on this one, so their rounds can overlap.
    // The join must come before the reads.
    std::thread worker(writer, "setup", "k");
    writer("param", "g");
    worker.join();
    hxz::platform::PortableProfileFiles files;
    for (int i = 0; i < kRounds; ++i) {
        EXPECT_EQ(files.ReadString(path, "setup", key("k", i), ""), std::to_string(i));
        EXPECT_EQ(files.ReadString(path, "param", key("g", i), ""), std::to_string(i));
    }
    EXPECT_EQ(files.ReadString(path, "setup", "last", ""), std::to_string(kRounds - 1));
    EXPECT_EQ(files.ReadString(path, "param", "last", ""), std::to_string(kRounds - 1));
    std::filesystem::remove_all(dir);
}
#endif
