/*
 * Checks how the launcher unpacks helper programs from its resources into the data folder, chooses
 * one by the installed .NET versions and starts it. Preparing comes first: it reads the setup
 * keys, writes the files and settles ResourceServerName, which the start then uses. A server is
 * started only if this run wrote it, so a file that merely lies in the right place is not enough.
 * The resources, registry and process starts are fakes, while the files are real ones in a
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "companions/Companions.h"
#include "launcher/Launcher.h"
#include "login/TDLGBG.h"
#include "login/Tkplloginfrm.h"

using namespace hxz;

namespace {

const platform::RegistryRoot kMachine = platform::RegistryRoot::LocalMachine;
// Resource bytes with NUL bytes and high bytes in them: written as they are.
const std::string kServer("MZ\x90\0\x03\0\0\0server-2.0\xff", 18);
const std::string kServer4("MZ\x90\0\x03\0\0\0server-4.0\xfe", 18);
// The length has to be given: built from the bare literal, the string would end at the first NUL,
// after four of the nine bytes.
const std::string kMovie("CWS\x0e\0\0\0\x78\x9c", 9);

class Companions : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(tmp.Path() / "prog");
        std::filesystem::create_directories(tmp.Path() / "data");
        fp.sys.programPath = tmp.Folder() + "prog/hxzlogin";
        launcher.log.SetPath(tmp.Folder() + "log.txt");
        // Derived from the profile once, here. A test that changes the profile later must adjust
        // these values itself.
        launcher.values = app::RunTimeValues::From(profile);
        // Set by hand, with the closing slash that DataFile relies on when it appends a name.
        launcher.DataFolder = tmp.Folder() + "data/";
        fp.resources.items = {{"reshelper", kServer}, {"reshelper4", kServer4}};
    }
    // Installed .NET versions, as the setup leaves its keys.
    void Install(std::initializer_list<const char*> keyNames) {
        for (const char* name : keyNames) {
            // Only the key's existence matters; no values are put under it.
            fp.registry.PutKey(kMachine, std::string(companions::kNetSetupKey) + "\\" + name);
        }
    }
    void Run() {
        // The order matters: the start relies on the server name and on the record of written
        // files that this call leaves in launcher.companions.
        companions::PrepareCompanions(launcher, launcher.companions);
        companions::StartCompanionServer(launcher, launcher.companions);
    }
    // Uses the launcher's folder at the time of the call, so the path changes once a test clears
    // or replaces DataFolder.
    std::string DataFile(const char* name) { return launcher.DataFolder + name; }
    bool Exists(const std::string& path) { return std::filesystem::exists(path); }
    // Besides listing the programs in start order, this checks that each one got no arguments and
    // runs in the data folder.
    std::vector<std::string> Started() {
        std::vector<std::string> programs;
        for (const auto& start : fp.sys.Starts()) {
            EXPECT_TRUE(start.arguments.empty());
            EXPECT_EQ(start.folder, launcher.DataFolder);
            programs.push_back(start.program);
        }
        return programs;
    }

    fake::TempDir tmp;
    fake::FakePlatform fp;
    app::BuildProfile profile = fake::TestProfile();
    // Keeps hold of the profile itself and not a copy, so a client kind changed in a test takes
    // effect. Declared last so that it is destroyed before the platform and the profile.
    app::Launcher launcher{fp.platform, profile};
};

}  // namespace

TEST(NetVersions, SetupKeyNamesReadAsVersionNumbers) {
    // Only the major and minor numbers count: "v4.5.2" reads as 4.5 and "v2.0.50727" as 2.0. A
    // part that is no number makes the whole name 0, so "v2.x" does not read as 2. "vinf" has a
    // row of its own because common number parsers accept "inf" as infinity.
    const std::pair<const char*, double> cases[] = {
        {"v2.0.50727", 2.0}, {"v3.5", 3.5}, {"v4", 4.0}, {"v4.0", 4.0}, {"v1.1.4322", 1.1},
        {"v4.5.2", 4.5},     {"v", 0},      {"", 0},     {"vx.y", 0},   {"v4\\Full", 0},
        {"v2.x", 0},         {"vinf", 0},   {"CDF", 0},
    };
    for (const auto& [name, version] : cases) {
        EXPECT_DOUBLE_EQ(companions::NetVersionOfKeyName(name), version) << name;
    }
}

TEST(NetVersions, OnlyVersionKeysCountAndTwoPointZeroMakesThemUsable) {
    struct Case {
        std::vector<std::string> keys;
        double version;
        bool present;
    };
    // The highest version wins whatever the order of the keys, so "v4" before "v2.0.50727" gives
    // 4.0. Below 2.0 the version is still reported, but present stays false, as with 1.1.
    const Case cases[] = {
        {{}, 0, false},
        {{"v1.1.4322"}, 1.1, false},
        {{"v2.0.50727", "v3.0", "v3.5", "CDF"}, 3.5, true},
        {{"v4", "v2.0.50727"}, 4.0, true},
        // Only a lower-case "v" marks a version key.
        {{"V4.0", "v1.0"}, 1.0, false},
    };
    for (const Case& c : cases) {
        // A new registry for each case, or the keys of earlier cases would raise the highest
        // version.
        fake::FakeRegistry registry;
        for (const std::string& key : c.keys) {
            registry.PutKey(kMachine, std::string(companions::kNetSetupKey) + "\\" + key);
        }
        // A key of the same name elsewhere counts for nothing.
        registry.PutKey(platform::RegistryRoot::CurrentUser,
                        std::string(companions::kNetSetupKey) + "\\v9.9");
        const companions::NetFramework net = companions::FindNetFramework(registry);
        EXPECT_DOUBLE_EQ(net.version, c.version) << testing::PrintToString(c.keys);
        EXPECT_EQ(net.present, c.present) << testing::PrintToString(c.keys);
    }
}

TEST_F(Companions, TwoPointZeroAndThreePointFiveWriteBothAndStartTheFirst) {
    Install({"v2.0.50727", "v3.5"});
    Run();
    // Both builds are written whichever runtime is found; the version decides only which of them
    // is started.
    EXPECT_EQ(fake::ReadFile(DataFile("hxzhelper.exe")), kServer);
    EXPECT_EQ(fake::ReadFile(DataFile("hxzhelper4.exe")), kServer4);
    EXPECT_EQ(launcher.companions.ResourceServerName, "hxzhelper.exe");
    EXPECT_DOUBLE_EQ(launcher.companions.NetFrameworkVersion, 3.5);
    // 3.5 is below 4, so the first build is the one to run.
    EXPECT_EQ(Started(), std::vector<std::string>{DataFile("hxzhelper.exe")});
}

TEST_F(Companions, FourStartsTheBuildForFour) {
    Install({"v2.0.50727", "v4"});
    Run();
    // From 4.0 on the other build is chosen, even though 2.0 is installed as well.
    EXPECT_EQ(launcher.companions.ResourceServerName, "hxzhelper4.exe");
    EXPECT_EQ(Started(), std::vector<std::string>{DataFile("hxzhelper4.exe")});
}

TEST_F(Companions, NothingWithoutAUsableRuntimeOrDataFolder) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> installed;
        bool useDataFolder;
        bool dataFolder;
    };
    const Case cases[] = {
        {"only 1.1", {"v1.1.4322"}, true, true},
        {"no .NET key", {}, true, true},
        {"data folder not usable", {"v4"}, false, true},
        {"no data folder", {"v4"}, true, false},
    };
    for (const Case& c : cases) {
        // Each case has its own platform and launcher, so starts and registry keys cannot carry
        // over. The data folder on disk is shared, and a file written by one case would also fail
        // the cases after it.
        fake::FakePlatform local;
        local.resources.items = fp.resources.items;
        for (const char* name : c.installed) {
            local.registry.PutKey(kMachine, std::string(companions::kNetSetupKey) + "\\" + name);
        }
        app::Launcher l(local.platform, profile);
        // Switches the data folder off although a path is set, which shows that the flag and the
        // path are each required.
        l.values.UseDataFolder = c.useDataFolder;
        l.DataFolder = c.dataFolder ? launcher.DataFolder : "";
        companions::PrepareCompanions(l, l.companions);
        companions::StartCompanionServer(l, l.companions);
        EXPECT_FALSE(Exists(DataFile("hxzhelper.exe"))) << c.name;
        EXPECT_FALSE(Exists(DataFile("hxzhelper4.exe"))) << c.name;
        EXPECT_TRUE(local.sys.Starts().empty()) << c.name;
        // The name keeps its default even when nothing was written, so a name being set does not
        // mean that there is a server to start.
        EXPECT_EQ(l.companions.ResourceServerName, "hxzhelper.exe") << c.name;
    }
}

TEST_F(Companions, ARunningServerIsNeitherRewrittenNorRenamed) {
    Install({"v2.0.50727", "v4.0"});
    std::ofstream(DataFile("hxzhelper4.exe"), std::ios::binary) << "running";
    // Marks the file as held by a running process, so it can be neither deleted nor overwritten
    // and keeps its old bytes.
    fp.sys.filesInUse.insert(DataFile("hxzhelper4.exe"));
    Run();
    EXPECT_EQ(fake::ReadFile(DataFile("hxzhelper4.exe")), "running");
    EXPECT_EQ(fake::ReadFile(DataFile("hxzhelper.exe")), kServer);
    // The name stays that of the 2.0 build even with 4 installed; it is started although a
    // server already runs.
    EXPECT_EQ(launcher.companions.ResourceServerName, "hxzhelper.exe");
    EXPECT_EQ(Started(), std::vector<std::string>{DataFile("hxzhelper.exe")});
}

TEST_F(Companions, AnOldFileIsReplacedAndAMissingResourceWritesNothing) {
    Install({"v4"});
    std::ofstream(DataFile("hxzhelper.exe"), std::ios::binary) << "an older build";
    std::ofstream(DataFile("hxzhelper4.exe"), std::ios::binary) << "an older build";
    // Leaves the build for 4 without a source while its old file still lies in the data folder.
    fp.resources.items.erase("reshelper4");
    Run();
    EXPECT_EQ(fake::ReadFile(DataFile("hxzhelper.exe")), kServer);
    // Deleted, and nothing to write in its place: the start finds no file to start.
    EXPECT_FALSE(Exists(DataFile("hxzhelper4.exe")));
    // The name moves to the second build only when that build was written. Here it was not, so the
    // first one runs although 4 is installed.
    EXPECT_EQ(launcher.companions.ResourceServerName, "hxzhelper.exe");
    EXPECT_EQ(Started(), std::vector<std::string>{DataFile("hxzhelper.exe")});
}

TEST_F(Companions, AShippedBuildCarriesNoProgramsAndStartsNothing) {
    Install({"v4"});
    // With both resources gone no file is written, and a usable runtime alone does not lead to a
    // start.
    fp.resources.items.clear();
    Run();
    EXPECT_FALSE(Exists(DataFile("hxzhelper.exe")));
    EXPECT_FALSE(Exists(DataFile("hxzhelper4.exe")));
    EXPECT_TRUE(fp.sys.Starts().empty());
}

TEST_F(Companions, APlantedServerIsNeverStarted) {
    // A build without the programs, a runtime that would run them, and a file someone else
    // put where the server goes: neither the start-up nor a restart request starts it.
    Install({"v4"});
    fp.resources.items.clear();
    std::ofstream(DataFile("hxzhelper.exe"), std::ios::binary) << "planted";
    Run();
    // The restart goes by what this run wrote and not by what exists on disk, so it refuses and
    // returns false.
    EXPECT_FALSE(companions::StartWrittenServer(launcher, launcher.companions));
    EXPECT_TRUE(fp.sys.Starts().empty());
    const std::string log = fake::ReadFile(tmp.Folder() + "log.txt");
    // The refusal is logged with the full path, so the log shows which file was passed over.
    const std::string line =
        fake::Logged("companion not written by this run, not started:" + DataFile("hxzhelper.exe"));
    EXPECT_NE(log.find(line), std::string::npos) << log;

    // Without a data folder the bare file name would go through the system's search path.
    launcher.DataFolder.clear();
    EXPECT_FALSE(companions::StartWrittenServer(launcher, launcher.companions));
    EXPECT_TRUE(fp.sys.Starts().empty());

    // What this run wrote is started again on request.
    launcher.DataFolder = tmp.Folder() + "data/";
    fp.resources.items = {{"reshelper", kServer}};
    // This run writes the file and starts it once, and the restart request below starts it again,
    // hence the two equal entries. The build for 4 has no resource here, so the first name stays.
    Run();
    EXPECT_EQ(fake::ReadFile(DataFile("hxzhelper.exe")), kServer);
    EXPECT_TRUE(companions::StartWrittenServer(launcher, launcher.companions));
    EXPECT_EQ(Started(),
              (std::vector<std::string>{DataFile("hxzhelper.exe"), DataFile("hxzhelper.exe")}));
}

TEST_F(Companions, TheUpdaterMovieOnlyForTheDesktopClient) {
    fp.resources.items["resupdater"] = kMovie;
    const std::string movie = tmp.Folder() + "prog/update.swf";
    // The profile's own client kind gets no movie, even though the resource is there.
    companions::ExtractUpdaterMovie(launcher);
    EXPECT_FALSE(Exists(movie));

    profile.ClientKind = app::GameClient::DesktopClient;
    // The movie goes into the program's folder, yet the data-folder setting still decides whether
    // it is written at all.
    launcher.values.UseDataFolder = false;
    companions::ExtractUpdaterMovie(launcher);
    EXPECT_FALSE(Exists(movie));

    launcher.values.UseDataFolder = true;
    // An older movie in place, to show that the extraction replaces it and does not keep what it
    // finds.
    std::ofstream(movie, std::ios::binary) << "old movie";
    companions::ExtractUpdaterMovie(launcher);
    EXPECT_EQ(fake::ReadFile(movie), kMovie);
    // The server is the launcher-window client's alone.
    Install({"v4"});
    Run();
    EXPECT_FALSE(Exists(DataFile("hxzhelper.exe")));
    EXPECT_TRUE(fp.sys.Starts().empty());
}

TEST_F(Companions, TheLoginWindowPreparesAndStartsTheServer) {
    // The key must exist before the windows are built, because the runtime is looked up during
    // that step.
    Install({"v2.0.50727"});
    std::filesystem::create_directories(tmp.Path() / "Desktop");
    fp.sys.desktopFolder = tmp.Folder() + "Desktop";
    // The drive's root is the fixture's data folder, which gives the launcher a place with enough
    // room to choose for itself.
    fp.machine.drives = {{"D:", tmp.Folder() + "data/", 4096ull * 1048576}};
    launcher.DataFolder.clear();
    launcher.BuildBackground();
    launcher.BuildLoginWindow();
    // Read only after the build calls, since the launcher fills in DataFolder during them.
    const std::string server = launcher.DataFolder + "hxzhelper.exe";
    EXPECT_EQ(fake::ReadFile(server), kServer);
    const auto starts = fp.sys.Starts();
    // Building the windows is enough to start the server, and it does so exactly once; this test
    // makes no call to the companion functions itself.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, server);
    EXPECT_EQ(starts[0].folder, launcher.DataFolder);
}
