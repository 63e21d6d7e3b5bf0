// Files anyone can edit, in shapes no launcher wrote: the settings file, the update parameter
// file and the version file read with their defaults, and nothing crashes, hangs or is lost.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "app/Log.h"
#include "config/LauncherSettings.h"
#include "game/GameFrame.h"
#include "launcher/Launcher.h"
#include "update/TThreadUpdateSelf.h"
#include "update/UpdateParamFile.h"

using namespace hxz;

namespace {

// Puts a zero byte after every character, which for ASCII gives UTF-16 little-endian without a
// byte order mark: "a=" becomes 61 00 3D 00. The input has to stay ASCII, since bytes above 127
// would be widened one by one instead of being decoded.
std::string Utf16WithoutMark(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string BinaryJunk() {
    // 131 is odd, so the sequence passes through all 256 byte values before it repeats: 7, 138, 13
    // and so on. The 4096 bytes hold that cycle 16 times, so zero bytes, line breaks and brackets
    // all occur, and every run gets the same bytes.
    std::string bytes;
    for (int i = 0; i < 4096; ++i) {
        bytes += static_cast<char>((i * 131 + 7) % 256);
    }
    return bytes;
}

struct CorruptFile {
    const char* name;
    std::string bytes;
    bool pipe = false;  // a named pipe in the file's place (not on Windows)
};

// Each is read as if the keys were missing. The truncated files lose their stamp or value.
std::vector<CorruptFile> CorruptFiles() {
    return {
        {"binary", BinaryJunk()},
        {"truncated", "[setup]\r\npmver=20140902\r\nforcecopy="},
        {"utf-16 without mark",
         Utf16WithoutMark("[setup]\r\npmver=2014090261653\r\npm=http://utf16.example/\r\n"
                          "forcecopy=1\r\nlastver=9.9.9.9\r\n")},
        {"10 MB on one line", std::string(10 * 1024 * 1024, 'z')},
#ifndef _WIN32
        {"named pipe", "", true},
#endif
    };
}

// Returns void because ASSERT_EQ needs that. A failed assertion leaves only this helper, and the
// calling test goes on.
void Place(const std::string& path, const CorruptFile& c) {
    // mkfifo fails on an existing path, and opening a leftover pipe for writing would wait for a
    // reader, so the previous case's file goes first.
    std::filesystem::remove(app::FsPath(path));
#ifndef _WIN32
    if (c.pipe) {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        return;
    }
#endif
    // The unnamed stream is closed at the end of the statement, so the bytes are on disk before
    // the code under test reads them. Binary mode keeps \r\n as written.
    std::ofstream(app::FsPath(path), std::ios::binary) << c.bytes;
}

class CorruptFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        launcher.values = app::RunTimeValues::From(profile);
        launcher.log.SetPath(tmp.Folder() + "log.txt");
    }
    fake::TempDir tmp;
    fake::FakePlatform fp;
    app::BuildProfile profile = fake::TestProfile();
    app::Launcher launcher{fp.platform, profile};
};

}  // namespace

TEST_F(CorruptFilesTest, SettingsFileReadsAsTheBuildsValuesAndIsWrittenBack) {
    launcher.DataFolder = tmp.Folder();
    launcher.values.UseDataFolder = true;
    const std::string path = tmp.Folder() + profile.SettingsFileName;
    // Taken after UseDataFolder is set, so restoring it for each case keeps that switch on.
    // Without the restore, a value read from one corrupt file would carry over into the next case.
    const app::RunTimeValues build = launcher.values;
    for (const CorruptFile& c : CorruptFiles()) {
        SCOPED_TRACE(c.name);
        Place(path, c);
        launcher.values = build;
        config::SettingsState state;
        config::LoadLauncherSettings(launcher, state);
        EXPECT_EQ(launcher.values.LoginPageUrl, build.LoginPageUrl);
        EXPECT_EQ(launcher.values.AdReportUrl, build.AdReportUrl);
        EXPECT_EQ(launcher.values.PromoterId, build.PromoterId);
        // Written back beside whatever the file held, which stays.
        EXPECT_EQ(fp.profiles.ReadString(path, "setup", "pmver", ""), profile.BuildStamp);
        EXPECT_EQ(fp.profiles.ReadString(path, "setup", "run_1", ""), "0");
        // The pipe case has empty bytes, so there any size passes; for the others a shorter file
        // would mean that content was dropped.
        EXPECT_GE(std::filesystem::file_size(app::FsPath(path)), c.bytes.size());
    }
}

TEST_F(CorruptFilesTest, UpdateParameterFileReadsAsNothingPending) {
    launcher.start.UpdateParamPath = tmp.Folder() + "param.ini";
    for (const CorruptFile& c : CorruptFiles()) {
        SCOPED_TRACE(c.name);
        Place(launcher.start.UpdateParamPath, c);
        update::initloaclparam(launcher, launcher.update);
        // The UTF-16 case holds forcecopy=1, so a reader that decoded it would give 1 here instead
        // of the default.
        EXPECT_EQ(launcher.update.Remembered().forcecopy, 0);
        EXPECT_EQ(launcher.update.Remembered().lastupdatetmp, "");
        EXPECT_EQ(launcher.update.ProgramVersion(), "1.0.8.0");
        // The geometry of the game window falls back to its defaults as well.
        const game::SavedGeometry saved =
            game::ReadSavedGeometry(fp.profiles, launcher.start.UpdateParamPath);
        EXPECT_FALSE(saved.gx || saved.gy || saved.gw || saved.gh);
        // Opening a pipe for reading waits for a writer, so only ordinary files are compared.
        // Equal bytes show that reading the parameters wrote nothing back.
        if (!c.pipe) {
            EXPECT_EQ(fake::ReadFile(app::FsPath(launcher.start.UpdateParamPath)), c.bytes);
        }
    }
    // The log gathers lines from all the cases, so one matching line is enough for this check.
    EXPECT_NE(fake::ReadFile(tmp.Path() / "log.txt").find("initloaclparam(0)::1.0.8.0::::\r\n"),
              std::string::npos);
}

TEST_F(CorruptFilesTest, VersionFileEndsTheRunWithoutStoringAnything) {
    const std::string paramPath = tmp.Folder() + "param.ini";
    const std::string params = "[setup]\r\nforcecopy=0\r\nlastver=1.0.8.0\r\n";
    std::ofstream(app::FsPath(paramPath), std::ios::binary) << params;
    const std::string tempPath = tmp.Folder() + "aa_4242.hxz_6072.zelkor.tmp";
    const std::string url = "http://127.0.0.1:8073/hxzloginexeweb/6072/loginver.html";
    for (const CorruptFile& c : CorruptFiles()) {
        // The bytes are served over HTTP here, so a pipe in a file's place has no counterpart.
        if (c.pipe) {
            continue;
        }
        SCOPED_TRACE(c.name);
        fp.http.Serve(url, c.name == std::string("utf-16 without mark")
                               ? Utf16WithoutMark("1.0.9.0|0badc0de|2|http://127.0.0.1:8073/p")
                               : c.bytes);
        update::UpdateShared shared;
        update::WorkerSetup setup;
        setup.versionUrl = url;
        setup.tempPath = tempPath;
        setup.programPath = tmp.Folder() + "hxzlogin";
        setup.paramPath = paramPath;
        setup.http = &fp.http;
        setup.profiles = &fp.profiles;
        setup.sys = &fp.sys;
        setup.log = &launcher.log;
        // Accepts everything, so a negative state cannot come from a refused signature; the
        // corrupt text itself has to end the run.
        setup.verify = [](std::string_view, std::string_view) { return true; };
        setup.restartNow = [] { FAIL() << "restarted on a corrupt version file"; };
        setup.pause = [](std::uint32_t, std::stop_token) {};
        update::TThreadUpdateSelf(shared, std::move(setup)).Execute();
        EXPECT_LT(shared.StateCode(), 0) << shared.StatusText.Get();
        EXPECT_FALSE(shared.CopyPending);
        EXPECT_FALSE(std::filesystem::exists(app::FsPath(tempPath)));
        // The parameter file must be byte for byte what was written before the loop, so a change
        // made in one case also shows in the later ones.
        EXPECT_EQ(fake::ReadFile(app::FsPath(paramPath)), params);
    }
}
