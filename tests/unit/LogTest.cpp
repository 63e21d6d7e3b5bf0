/*
 * Checks the diagnostic log and a group of helpers: escaping, cutting, checksums, URI encoding,
 * shortcuts and the finished profile. The fixture's log writes to a temporary file with a fake
 * time, so a test can compare the complete file and notices an extra, missing or reordered entry.
 * The remaining tests call functions directly, often with tables of input and expected output, and
 * share no state with the fixture.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "app/Log.h"
#include "app/Text.h"
#include "update/UpdateShared.h"

using namespace hxz;

// The log starts without a path and gets one in SetUp, before the test body runs. LogText reads
// logPath, not the log's current path, so it still names the first file after a test calls SetPath
// again.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        logPath = tmp.Folder() + "log.txt";
        log.SetPath(logPath);
    }
    std::string LogText() const { return fake::ReadFile(app::FsPath(logPath)); }

    fake::TempDir tmp;
    fake::FakePlatform fp;
    std::string logPath;
    app::DiagnosticLog log{fp.sys};
};

TEST_F(LogTest, LinesCarryTheTimeStampAndEndInCrLf) {
    log.Write("first");
    fp.sys.localTime = {2027, 1, 2, 23, 0, 59};
    // Without escaping, this text would start a second entry with a believable time stamp. CR and
    // LF turn into the visible text \x0d\x0a, so one Write stays one line in the file.
    log.Write("two\r\n2027-01-02 23:00:59 forged");
    EXPECT_EQ(LogText(),
              "2026-12-15 09:05:07 first\r\n"
              "2027-01-02 23:00:59 two\\x0d\\x0a2027-01-02 23:00:59 forged\r\n");
}

TEST(LogEscape, ControlCharactersAndTheBackslashAreEscapedEverythingElseKept) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Bytes below 0x20 and the byte 0x7f become \x and two lower-case hex digits, a backslash is
    // doubled, and bytes from 0x80 up pass through whether or not they form valid UTF-8. The NUL
    // case needs its explicit length of 10, since a string built from the bare literal would stop
    // after the third letter.
    const Case cases[] = {
        {"a\rb\nc", "a\\x0db\\x0ac"},
        {"tab\there", "tab\\x09here"},
        {std::string("nul\0inside", 10), "nul\\x00inside"},
        {"C:\\Temp\\a.exe", "C:\\\\Temp\\\\a.exe"},
        {"\\x0a", "\\\\x0a"},  // an escape's text stays apart from an escape
        {"del\x7f\x1f", "del\\x7f\\x1f"},
        {"获得版本信息:1.0.9.0|ü", "获得版本信息:1.0.9.0|ü"},
        {"\xff\x80 invalid UTF-8 kept", "\xff\x80 invalid UTF-8 kept"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::EscapeForLog(c.in), c.out) << c.in;
    }
}

TEST(LogCut, NetworkTextIsCutAt512BytesOnACharacterBoundary) {
    const std::string exact(512, 'a');
    EXPECT_EQ(app::CutForLog(exact), exact);
    EXPECT_EQ(app::CutForLog(exact + "b"), exact + "...");
    EXPECT_EQ(app::CutForLog(""), "");
    // "中" is three bytes: at 510-512 it straddles the cut and goes whole; at 509-511 it stays.
    const std::string straddling = std::string(510, 'a') + "中" + "tail";
    EXPECT_EQ(app::CutForLog(straddling), std::string(510, 'a') + "...");
    const std::string fitting = std::string(509, 'a') + "中" + "tail";
    EXPECT_EQ(app::CutForLog(fitting), std::string(509, 'a') + "中...");
    // Four bytes with the cut after its first.
    const std::string four = std::string(511, 'a') + "\xF0\x9F\x98\x80";
    EXPECT_EQ(app::CutForLog(four), std::string(511, 'a') + "...");
    // Bytes that are no UTF-8 are cut at the limit.
    const std::string stray = std::string(505, 'a') + std::string(10, '\x80');
    // The text has 515 bytes; 505 letters and 7 of the 10 continuation bytes remain. Searching
    // back for a character start without a bound would have thrown away all ten.
    EXPECT_EQ(app::CutForLog(stray), stray.substr(0, 512) + "...");
}

TEST_F(LogTest, AMissingFolderLosesTheLineSilently) {
    const std::string missing = tmp.Folder() + "no/such/folder/log.txt";
    log.SetPath(missing);
    EXPECT_NO_THROW(log.Write("lost"));
    EXPECT_FALSE(std::filesystem::exists(app::FsPath(missing)));
}

TEST_F(LogTest, ConcurrentWritersLoseNoLine) {
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads run; the reference
        // captures stay valid because the threads are joined before the test ends.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                log.Write("thread " + std::to_string(t) + " line " + std::to_string(i));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    const std::string text = LogText();
    std::size_t lines = 0;
    // The messages hold no line break, so each CRLF ends one entry and 4 times 200 gives 800.
    // Entries that overwrite each other would lower the count; their order is left open.
    for (std::size_t pos = 0; (pos = text.find("\r\n", pos)) != std::string::npos; pos += 2) {
        ++lines;
    }
    EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
}

TEST(Crc32, KnownVectors) {
    EXPECT_EQ(app::ChecksumText(*app::Crc32OfBuffer("abc", 3)), "352441c2");
    EXPECT_EQ(app::ChecksumText(*app::Crc32OfBuffer("123456789", 9)), "cbf43926");
    EXPECT_EQ(app::ChecksumText(*app::Crc32OfBuffer("", 0)), "00000000");
    EXPECT_EQ(app::ChecksumText(0x1A), "0000001a");
}

TEST_F(LogTest, ChecksumOperationsLogTheirResult) {
    const std::string empty = tmp.Folder() + "empty.bin";
    const std::string abc = tmp.Folder() + "abc.bin";
    std::ofstream(app::FsPath(empty), std::ios::binary).close();
    std::ofstream(app::FsPath(abc), std::ios::binary) << "abc";
    const std::string missing = tmp.Folder() + "missing.bin";

    // Despite their names these functions return CRC-32 text: abc gives the same 352441c2 as in
    // the known vectors. An empty file has a checksum of zero, while a missing file, a zero length
    // or a null buffer gives an empty string. Failures are logged too, with the checksum part left
    // empty.
    EXPECT_EQ(app::calFileMd5(log, abc), "352441c2");
    EXPECT_EQ(app::calFileMd5(log, empty), "00000000");
    EXPECT_EQ(app::calFileMd5(log, missing), "");
    EXPECT_EQ(app::calBufferMd5(log, "abc", 0), "");
    EXPECT_EQ(app::calBufferMd5(log, nullptr, 3), "");
    EXPECT_EQ(app::calBufferMd5(log, "abc", 3), "352441c2");

    const std::string stamp = "2026-12-15 09:05:07 ";
    EXPECT_EQ(LogText(), stamp + "calFileMd5:352441c2:" + fake::Logged(abc) + "\r\n" +        //
                             stamp + "calFileMd5:00000000:" + fake::Logged(empty) + "\r\n" +  //
                             stamp + "calFileMd5::" + fake::Logged(missing) + "\r\n" +        //
                             stamp + "calBufferMd5:\r\n" +                                    //
                             stamp + "calBufferMd5:\r\n" +                                    //
                             stamp + "calBufferMd5:352441c2\r\n");
}

TEST_F(LogTest, SelfChecksumIsCachedUntilForced) {
    const std::string self = tmp.Folder() + "self.exe";
    std::ofstream(app::FsPath(self), std::ios::binary) << "123456789";
    update::SelfChecksum checksum;

    EXPECT_EQ(checksum.Get(log, self, false), "cbf43926");
    // Changing the file exposes the cache: the unforced call still returns the checksum of the old
    // nine bytes, and the forced one reads abc and logs it.
    std::ofstream(app::FsPath(self), std::ios::binary) << "abc";
    const std::string before = LogText();
    EXPECT_EQ(checksum.Get(log, self, false), "cbf43926");  // cache, no read, no log line
    EXPECT_EQ(LogText(), before);
    EXPECT_EQ(checksum.Get(log, self, true), "352441c2");
    EXPECT_NE(LogText().find("calSelfMd5:352441c2:" + fake::Logged(self) + "\r\n"),
              std::string::npos);

    // Seed fills the cache without reading; the text is not even hexadecimal, so it cannot have
    // come from the file.
    checksum.Seed("seeded00");
    EXPECT_EQ(checksum.Get(log, self, false), "seeded00");
    EXPECT_EQ(checksum.Cached(), "seeded00");
}

TEST_F(LogTest, AnUnreadableProgramIsReadAgainOnEveryAsk) {
    update::SelfChecksum checksum;
    const std::string missing = tmp.Folder() + "missing.exe";
    EXPECT_EQ(checksum.Get(log, missing, false), "");
    EXPECT_EQ(checksum.Get(log, missing, false), "");
    const std::string text = LogText();
    std::size_t lines = 0;
    // An empty result is not kept in the cache, so both asks read and log. A program that becomes
    // readable later is therefore picked up without force.
    for (std::size_t at = text.find("calSelfMd5::"); at != std::string::npos;
         at = text.find("calSelfMd5::", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u);
}

TEST(EncodeUri, KeepsTheReservedSetAndEncodesEverythingElse) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Non-ASCII text is encoded byte by byte from its UTF-8 form with upper-case digits. The
    // percent sign is encoded as well, so text that is already encoded changes again: %20 would
    // become %2520.
    const Case cases[] = {
        {"a b", "a%20b"},
        {"中", "%E4%B8%AD"},
        {"http://h/p?a=1&b=2#f", "http://h/p?a=1&b=2#f"},
        {";,/?:@&=+$-_.!~*'()#", ";,/?:@&=+$-_.!~*'()#"},
        {"100%", "100%25"},
        {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::EncodeUri(c.in), c.out) << c.in;
    }
}

TEST_F(LogTest, ShortcutNamesMustEndInLnk) {
    fp.sys.desktopFolder = "/home/u/Desktop";
    app::CreateDesktopShortcut(fp.sys, "/opt/hxz/hxzlogin", "", "游戏.LnK", "desc");
    ASSERT_EQ(fp.sys.shellLinks.size(), 1u);
    EXPECT_EQ(fp.sys.shellLinks[0].linkPath, "/home/u/Desktop/游戏.LnK");
    EXPECT_EQ(fp.sys.shellLinks[0].workingDir, "/opt/hxz/");
    EXPECT_EQ(fp.sys.shellLinks[0].description, "desc");

    for (const char* bad : {"game.url", "game", "game.lnk.txt"}) {
        try {
            app::CreateDesktopShortcut(fp.sys, "/opt/hxz/hxzlogin", "", bad, "desc");
            // Reached when the call returns normally, which is the failure here. The suffix has to
            // stand at the very end, in any letter case, as .LnK above passes. The final count
            // shows that no link was made before the exception.
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "快捷方式的扩展名必须是 'LNK'!");
        }
    }
    EXPECT_EQ(fp.sys.shellLinks.size(), 1u);
}

TEST(BuildProfileTest, FinishedFormats) {
    const app::BuildProfile p = app::FinishBuildProfile(app::BuiltInProfile());
    EXPECT_EQ(p.SettingsFileName, "6072_pm_config.ini");
    EXPECT_EQ(p.UpdateLogNameFormat, "aa_updateself_6072hxz_log.txt");
    EXPECT_EQ(p.UpdateParamNameFormat, "aa_updateself_6072hxz_param.ini");
    EXPECT_NE(p.VersionFileUrlFormat.find("/hxzloginexeweb/6072/loginver.html"), std::string::npos);
    EXPECT_EQ(p.VersionFileUrlFormat.rfind("http://", 0), 0u);
    EXPECT_EQ(p.GameTitleFormat, "6072星澜录");
    // Finishing fills in 6072, but the zone title has to keep its %s, because Format inserts the
    // zone number later.
    EXPECT_EQ(p.ZoneTitleFormat, "6072-星澜录-%s区");
    EXPECT_EQ(app::Format(p.ZoneTitleFormat, {"12"}), "6072-星澜录-12区");
    EXPECT_EQ(p.AppTitleFormat, "6072星澜录极速登录器");
    // The login page has no scheme; the desktop-client page has one.
    EXPECT_EQ(p.LoginPageUrl.find("://"), std::string::npos);
    EXPECT_EQ(p.AirLoginPageUrl, "http://" + p.LoginPageUrl);
    EXPECT_EQ(p.LoginPageMarker, p.LoginPageUrl);
    EXPECT_EQ(p.GameLoginPageMarker, "/" + p.LoginPageUrl);
}

TEST(BuildProfileTest, FinishingIsAFunctionOfItsInputs) {
    const app::BuildProfile once = app::FinishBuildProfile(app::BuiltInProfile());
    const app::BuildProfile again = app::FinishBuildProfile(app::BuiltInProfile());
    EXPECT_EQ(again.SettingsFileName, once.SettingsFileName);
    EXPECT_EQ(again.AppTitleFormat, once.AppTitleFormat);
    EXPECT_EQ(again.VersionFileUrlFormat, once.VersionFileUrlFormat);
    // The built-in profile itself stays unfinished.
    EXPECT_EQ(app::BuiltInProfile().SettingsFileName, "pm_config.ini");
}

TEST(BuildProfileTest, OverridesReplaceOnlyTheReplaceableEntriesTheyName) {
    const app::BuildProfile plain = app::FinishBuildProfile(app::BuiltInProfile());
    // pm and adurl are recognized keys; AppTitleFormat names a field of the profile but is no
    // override key, so it is ignored. AirLoginPageUrl keeps the built-in page even though pm
    // changed.
    const app::BuildProfile p =
        app::FinishBuildProfile(app::BuiltInProfile(), {{"pm", "127.0.0.1:8072/login"},
                                                        {"pmid", ""},
                                                        {"adurl", "http://127.0.0.1/ad"},
                                                        {"AppTitleFormat", "not an entry"}});
    EXPECT_EQ(p.LoginPageUrl, "127.0.0.1:8072/login");
    EXPECT_EQ(p.AdReportUrl, "http://127.0.0.1/ad");
    EXPECT_EQ(p.PromoterId, plain.PromoterId);  // an empty value replaces nothing
    EXPECT_EQ(p.AirLoginPageUrl, plain.AirLoginPageUrl);
    EXPECT_EQ(p.AppTitleFormat, plain.AppTitleFormat);
    // Formats are finished before the overrides, so an override is taken as it is.
    const app::BuildProfile formatted =
        app::FinishBuildProfile(app::BuiltInProfile(), {{"pm", "127.0.0.1/%s"}});
    EXPECT_EQ(formatted.LoginPageUrl, "127.0.0.1/%s");
}
