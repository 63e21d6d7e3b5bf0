#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "app/Log.h"
#include "config/LauncherSettings.h"
#include "launcher/Launcher.h"

using namespace hxz;

namespace {
constexpr std::uint64_t kMiB = 1048576;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        launcher.log.SetPath(tmp.Folder() + "log.txt");
        std::filesystem::create_directories(tmp.Path() / "prog");
        std::filesystem::create_directories(tmp.Path() / "d");
        std::filesystem::create_directories(tmp.Path() / "e");
        fp.sys.programPath = tmp.Folder() + "prog/hxzlogin";
        launcher.values = app::RunTimeValues::From(profile);
    }
    std::string Root(const char* name) const { return tmp.Folder() + name + "/"; }
    std::string DataFolderOf(const char* name) const { return Root(name) + "vrtqgame/hxz/"; }
    std::string SettingsFile() const { return launcher.DataFolder + "6072_pm_config.ini"; }
    std::string Read(const char* key) {
        return fp.profiles.ReadString(SettingsFile(), "setup", key, "<none>");
    }
    void Write(const char* key, const std::string& value) {
        fp.profiles.WriteString(SettingsFile(), "setup", key, value);
    }
    // Data folder on drive d with enough space, created.
    void UseDataDrive() {
        fp.machine.drives = {{"D:", Root("d"), 2048 * kMiB}};
        config::ChooseDataFolder(launcher);
        config::ResolveDataFolder(launcher);
    }

    fake::TempDir tmp;
    fake::FakePlatform fp;
    app::BuildProfile profile = fake::TestProfile();
    app::Launcher launcher{fp.platform, profile};
    config::SettingsState state;
};

TEST_F(SettingsTest, DataFolderChoice) {
    struct Case {
        const char* name;
        std::vector<platform::DriveFacts> drives;
        const char* existing;  // drive whose data folder already exists, or null
        const char* chosen;
        bool useDataFolder;
        const char* dataRoot;  // null: data folder empty
    };
    const std::string d = Root("d");
    const std::string e = Root("e");
    const Case cases[] = {
        {"most free space wins",
         {{"D:", d, 1000 * kMiB}, {"E:", e, 3000 * kMiB}},
         nullptr,
         "E:",
         true,
         "e"},
        {"earlier drive wins a tie",
         {{"D:", d, 3000 * kMiB}, {"E:", e, 3000 * kMiB}},
         nullptr,
         "D:",
         true,
         "d"},
        {"existing folder wins",
         {{"D:", d, 600 * kMiB}, {"E:", e, 9000 * kMiB}},
         "d",
         "D:",
         true,
         "d"},
        {"512 MB is not enough", {{"D:", d, 512 * kMiB}}, nullptr, "D:", false, nullptr},
        {"512.5 MB rounds to even",
         {{"D:", d, 512 * kMiB + kMiB / 2}},
         nullptr,
         "D:",
         false,
         nullptr},
        {"513.5 MB rounds up", {{"D:", d, 513 * kMiB + kMiB / 2}}, nullptr, "D:", true, "d"},
        {"no drive", {}, nullptr, "c:", false, nullptr},
        {"existing folder on a small drive",
         {{"D:", d, 100 * kMiB}, {"E:", e, 9000 * kMiB}},
         "d",
         "D:",
         false,
         nullptr},
    };
    for (const auto& c : cases) {
        fake::TempDir drives;
        fake::FakePlatform local;
        std::filesystem::remove_all(tmp.Path() / "d" / "vrtqgame");
        if (c.existing) {
            std::filesystem::create_directories(tmp.Path() / c.existing / "vrtqgame" / "hxz");
        }
        local.machine.drives = c.drives;
        app::Launcher l(local.platform, profile);
        l.log.SetPath(tmp.Folder() + "log.txt");
        EXPECT_EQ(config::ChooseDataFolder(l), c.chosen) << c.name;
        EXPECT_EQ(l.values.UseDataFolder, c.useDataFolder) << c.name;
        EXPECT_EQ(l.DataFolder, c.dataRoot ? DataFolderOf(c.dataRoot) : "") << c.name;
    }
    EXPECT_NE(fake::ReadFile(app::FsPath(tmp.Folder() + "log.txt"))
                  .find(fake::Logged("check has dir:(" + DataFolderOf("d") + ")")),
              std::string::npos);
    EXPECT_EQ(config::RoundedMegabytes(kMiB + kMiB / 2), 2u);
    EXPECT_EQ(config::RoundedMegabytes(2 * kMiB + kMiB / 2), 2u);
}

TEST_F(SettingsTest, MarkerFilesKeepEverythingBesideAnInstalledCopy) {
    for (const char* marker :
         {"vnupdatehxz.exe", "6072_pm_config.ini", "hxzhelper4.exe", "hxzhelper.exe"}) {
        std::ofstream(tmp.Path() / "prog" / marker).close();
        launcher.values.UseDataFolder = true;
        fp.machine.drives = {{"D:", Root("d"), 2048 * kMiB}};
        config::ChooseDataFolder(launcher);
        config::ResolveDataFolder(launcher);
        EXPECT_EQ(launcher.DataFolder, tmp.Folder() + "prog/") << marker;
        EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "d" / "vrtqgame")) << marker;
        std::filesystem::remove(tmp.Path() / "prog" / marker);
    }
    UseDataDrive();
    EXPECT_EQ(launcher.DataFolder, DataFolderOf("d"));
    EXPECT_TRUE(std::filesystem::is_directory(app::FsPath(DataFolderOf("d"))));
}

TEST_F(SettingsTest, FirstStartWritesThisBuildsValues) {
    UseDataDrive();
    const std::string page = launcher.values.LoginPageUrl;
    config::LoadLauncherSettings(launcher, state);
    EXPECT_EQ(Read("pmver"), "2014090261653");
    EXPECT_EQ(Read("pm"), page);
    EXPECT_EQ(Read("airpm"), launcher.values.AirLoginPageUrl);
    EXPECT_EQ(Read("adurl"), profile.AdReportUrl);
    EXPECT_EQ(Read("pmid"), "");
    EXPECT_EQ(Read("run_1"), "0");
    EXPECT_EQ(Read("pm_1"), page);
    EXPECT_EQ(launcher.values.LoginPageUrl, page);
}

TEST_F(SettingsTest, StoredValuesWinOnlyForThisBuildOrEmptyEntries) {
    struct Case {
        const char* name;
        const char* pmver;
        const char* storedPm;
        const char* storedAirpm;
        const char* storedPmid;
        bool pmTaken, airpmTaken, pmidTaken;
    };
    const Case cases[] = {
        {"another build", "20140221", "other/page.php", "http://other/air.php", "55", false, false,
         true},
        {"this build", "2014090261653", "other/page.php", "http://other/air.php", "55", true, true,
         true},
        {"this build, empty stored values", "2014090261653", "", "", "", false, false, false},
    };
    for (const auto& c : cases) {
        const app::BuildProfile& builtIn = profile;
        launcher.values = app::RunTimeValues::From(builtIn);
        UseDataDrive();
        std::filesystem::remove(app::FsPath(SettingsFile()));
        Write("pmver", c.pmver);
        Write("pm", c.storedPm);
        Write("airpm", c.storedAirpm);
        Write("pmid", c.storedPmid);
        config::SettingsState s;
        config::LoadLauncherSettings(launcher, s);
        const auto& p = launcher.values;
        // The build profile itself stays as built.
        EXPECT_EQ(builtIn.LoginPageUrl, app::BuiltInProfile().LoginPageUrl) << c.name;
        EXPECT_EQ(p.LoginPageUrl, c.pmTaken ? c.storedPm : builtIn.LoginPageUrl) << c.name;
        EXPECT_EQ(p.AirLoginPageUrl, c.airpmTaken ? c.storedAirpm : builtIn.AirLoginPageUrl)
            << c.name;
        EXPECT_EQ(p.PromoterId, c.pmidTaken ? c.storedPmid : "") << c.name;
        EXPECT_EQ(Read("pm"), p.LoginPageUrl) << c.name;
        EXPECT_EQ(Read("pmver"), "2014090261653") << c.name;
    }
}

TEST_F(SettingsTest, MacrosAreReplacedWithoutRegardToCaseAfterTheWriteBack) {
    UseDataDrive();
    launcher.MacText = "001A2B3C4D5E";
    Write("pmver", "2014090261653");
    Write("pm", "host/x.php?mac={@MAC}&id={@pmid}");
    Write("pmid", "77");
    Write("adurl", "http://ad/r.php?m={@Mac}&p={@PMID}&m2={@mac}");
    config::LoadLauncherSettings(launcher, state);
    EXPECT_EQ(launcher.values.AdReportUrl, "http://ad/r.php?m=001A2B3C4D5E&p=77&m2=001A2B3C4D5E");
    // pm_1 defaulted to the stored pm and run_1 to true, so the one-shot page is the same page.
    EXPECT_EQ(launcher.values.LoginPageUrl, "host/x.php?mac=001A2B3C4D5E&id=77");
    EXPECT_EQ(Read("pm"), "host/x.php?mac={@MAC}&id={@pmid}");
}

TEST_F(SettingsTest, TheOneShotPageOpensOnce) {
    UseDataDrive();
    const std::string page = launcher.values.LoginPageUrl;
    Write("run_1", "1");
    Write("pm_1", "promo/once.php");
    config::LoadLauncherSettings(launcher, state);
    EXPECT_EQ(launcher.values.LoginPageUrl, "promo/once.php");
    EXPECT_EQ(Read("run_1"), "0");
    EXPECT_EQ(Read("pm"), page);

    // The next run starts from the build profile again.
    launcher.values = app::RunTimeValues::From(profile);
    UseDataDrive();
    config::SettingsState next;
    config::LoadLauncherSettings(launcher, next);
    EXPECT_EQ(launcher.values.LoginPageUrl, page);
}

TEST_F(SettingsTest, RunOnceReadsIntegers) {
    struct Case {
        const char* stored;
        bool runOnce;
    };
    for (const Case& c :
         {Case{"1", true}, Case{"0", false}, Case{"-3", true}, Case{"yes", true}, Case{"", true}}) {
        UseDataDrive();
        Write("run_1", c.stored);
        config::SettingsState s;
        config::LoadLauncherSettings(launcher, s);
        EXPECT_EQ(s.RunOnce, c.runOnce) << c.stored;
    }
}

TEST_F(SettingsTest, AProgramFolderCopyNeverCreatesTheFile) {
    fp.machine.drives = {{"D:", Root("d"), 400 * kMiB}};
    config::ChooseDataFolder(launcher);
    config::ResolveDataFolder(launcher);
    EXPECT_EQ(launcher.DataFolder, tmp.Folder() + "prog/");
    config::LoadLauncherSettings(launcher, state);
    EXPECT_FALSE(std::filesystem::exists(app::FsPath(SettingsFile())));
}

TEST_F(SettingsTest, DamagedFilesReadAsDefaultsAndAreWrittenBackWellFormed) {
    const std::string damaged[] = {
        "",
        std::string("\x00\x01\xff\xfe binary \x00", 13),
        "pm=outside/any/section.php\r\nrun_1=1\r\n",
        "[setup]\r\n" + std::string(100000, 'x') + "\r\npm=\r\n",
        "[setup]\r\npmver=2014090261653\r\npm=first/page.php\r\npm=second/page.php\r\n",
    };
    for (const std::string& text : damaged) {
        launcher.values = app::RunTimeValues::From(profile);
        UseDataDrive();
        std::ofstream(app::FsPath(SettingsFile()), std::ios::binary | std::ios::trunc) << text;
        config::SettingsState s;
        EXPECT_NO_THROW(config::LoadLauncherSettings(launcher, s));
        EXPECT_EQ(Read("pmver"), "2014090261653");
        EXPECT_EQ(Read("run_1"), "0");
        EXPECT_EQ(Read("pm"), launcher.values.LoginPageUrl);
        EXPECT_EQ(Read("pm_1"), s.OneShotPage);
    }
    // Duplicate keys: the first one counts.
    EXPECT_EQ(launcher.values.LoginPageUrl, "first/page.php");
}

TEST_F(SettingsTest, DesktopClientKindUsesTheDesktopLoginPage) {
    profile.ClientKind = app::GameClient::DesktopClient;
    UseDataDrive();
    config::LoadLauncherSettings(launcher, state);
    const std::string air = launcher.values.AirLoginPageUrl;
    // Not installed, login page set: nothing changes.
    config::ApplyDesktopClientSettings(launcher);
    EXPECT_NE(launcher.values.LoginPageUrl, air);

    std::ofstream(tmp.Path() / "prog" / "vnupdatehxz.exe").close();
    Write("pmver", "2014090261653");
    Write("airpm", "http://stored/air.php?m={@mac}");
    launcher.MacText = "AABB";
    config::ApplyDesktopClientSettings(launcher);
    EXPECT_EQ(launcher.values.LoginPageUrl, "http://stored/air.php?m={@mac}");
    EXPECT_EQ(Read("airpm"), "http://stored/air.php?m={@mac}");
}
