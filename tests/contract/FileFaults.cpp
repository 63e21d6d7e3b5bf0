// The launcher's files under real faults: a full disk (a small tmpfs), read-only folders (bind
// mounts) and a read-only /tmp. Each test runs again in a mount namespace of its own, so its
// mounts vanish with it; where the system refuses the namespace or the mounts, it is skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "app/Log.h"
#include "config/LauncherSettings.h"
#include "launcher/Launcher.h"
#include "platform/IniText.h"
#include "platform/gtk/System.h"
#include "update/SwapScript.h"
#include "update/TThreadUpdateSelf.h"
#include "update/UpdateParamFile.h"

using namespace hxz;

namespace {

constexpr char kInsideVariable[] = "HXZ_FAULTS_IN_NAMESPACE";

enum class Side { Inside, Passed, Failed, Skipped, Refused };

// Why the run inside the namespace skipped its test, from the results file it wrote; empty when
// it did not skip.
std::string SkipReasonIn(const std::filesystem::path& results) {
    const std::string xml = fake::ReadFile(results);
    const std::size_t skipped = xml.find("<skipped message=\"");
    if (skipped == std::string::npos) {
        return {};
    }
    const std::size_t from = skipped + std::strlen("<skipped message=\"");
    std::string message = xml.substr(from, xml.find('"', from) - from);
    // The message starts with the place of the skip, then a line break.
    if (const std::size_t lineBreak = message.find("&#x0A;"); lineBreak != std::string::npos) {
        message.erase(0, lineBreak + std::strlen("&#x0A;"));
    }
    std::string text;
    for (std::size_t at = 0; at < message.size(); ++at) {
        static constexpr std::pair<const char*, char> kEntities[] = {
            {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
        bool replaced = false;
        for (const auto& [entity, character] : kEntities) {
            if (message.compare(at, std::strlen(entity), entity) == 0) {
                text += character;
                at += std::strlen(entity) - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            text += message[at];
        }
    }
    return text.empty() ? "no reason given" : text;
}

// Runs the current test again, alone, inside `unshare -m`; the caller learns which side it is on
// and, when the run inside skipped, why.
Side RerunInOwnMountNamespace(const std::filesystem::path& folder, std::string& skipReason) {
    if (std::getenv(kInsideVariable) != nullptr) {
        return Side::Inside;
    }
    if (std::system("unshare -m true >/dev/null 2>&1") != 0) {
        return Side::Refused;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::filesystem::path results = folder / "inside.xml";
    const std::string command = std::string("env ") + kInsideVariable + "=1 unshare -m '" + self +
                                "' --gtest_brief=1 --gtest_filter=" + info->test_suite_name() +
                                "." + info->name() + " '--gtest_output=xml:" + results.string() +
                                "'";
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return Side::Failed;
    }
    skipReason = SkipReasonIn(results);
    if (!skipReason.empty()) {
        return Side::Skipped;
    }
    // A run that matched no test passes nothing.
    return fake::ReadFile(results).find("result=\"completed\"") != std::string::npos ? Side::Passed
                                                                                     : Side::Failed;
}

// A skip inside the namespace is a skip of the test, not a pass.
#define HXZ_IN_OWN_MOUNT_NAMESPACE()                                                           \
    std::string insideSkipReason;                                                              \
    switch (RerunInOwnMountNamespace(tmp.Path(), insideSkipReason)) {                          \
        case Side::Inside:                                                                     \
            break;                                                                             \
        case Side::Passed:                                                                     \
            return;                                                                            \
        case Side::Failed:                                                                     \
            FAIL() << "the test failed inside its mount namespace (its output is above)";      \
        case Side::Skipped:                                                                    \
            GTEST_SKIP() << insideSkipReason;                                                  \
        case Side::Refused:                                                                    \
            GTEST_SKIP() << "this machine refuses a mount namespace (unshare -m): not tested"; \
    }

// Mounts a tmpfs of 64 KiB on the folder; false when the system refuses.
bool MountSmallDisk(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    return mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
}

// Makes the folder read-only in place (a read-only bind mount of itself), for root too.
bool MakeReadOnly(const std::filesystem::path& folder) {
    return mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// Removes every mount stacked on the folder.
void UnmountAll(const std::filesystem::path& folder) {
    while (umount2(folder.c_str(), MNT_DETACH) == 0) {
    }
}

// Writes a filler file until the disk is full.
void FillDisk(const std::filesystem::path& folder) {
    const std::string filler = (folder / "filler").string();
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(1024, 'f');
    for (;;) {
        const ssize_t n = write(fd, block.data(), block.size());
        if (n <= 0) {
            ASSERT_EQ(errno, ENOSPC);
            break;
        }
    }
    close(fd);
}

void Put(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Names in the folder other than the filler.
std::vector<std::string> Entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename() != "filler") {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class FileFaults : public ::testing::Test {
protected:
    // The mounts go before the test's folder is removed.
    void TearDown() override {
        for (const char* mounted : {"disk", "prog"}) {
            UnmountAll(tmp.Path() / mounted);
        }
    }

    // A full disk at folder "disk" holding the given files; skips when mounting is refused.
    std::filesystem::path FullDiskWith(
        const std::vector<std::pair<std::string, std::string>>& files) {
        const std::filesystem::path disk = tmp.Path() / "disk";
        if (!MountSmallDisk(disk)) {
            return {};
        }
        for (const auto& [name, bytes] : files) {
            Put(disk / name, bytes);
        }
        FillDisk(disk);
        return disk;
    }

    fake::TempDir tmp;
    fake::FakePlatform fp;
    platform::gtk::LinuxSystem linux_;
};

}  // namespace

TEST_F(FileFaults, FullDiskLeavesEveryWrittenFileAsItWas) {
    HXZ_IN_OWN_MOUNT_NAMESPACE();
    const std::string good = "[setup]\r\npmver=1\r\n";
    const auto disk = FullDiskWith({{"script.sh", "echo old\n"}, {"settings.ini", good}});
    if (disk.empty()) {
        GTEST_SKIP() << "mounting a tmpfs is refused: not tested";
    }
    // The Linux system's whole-file writes (scripts, page sources, downloads, links).
    EXPECT_THROW(linux_.WriteTextFile((disk / "script.sh").string(), "echo new and longer\n"),
                 std::runtime_error);
    EXPECT_THROW(linux_.WriteBinaryFile((disk / "download.tmp").string(), std::string(8192, 'x')),
                 std::runtime_error);
    EXPECT_THROW(linux_.WriteProgramFile((disk / "hxzlogin.new").string(), std::string(8192, 'x')),
                 std::runtime_error);
    EXPECT_FALSE(linux_.CopyFileTo((disk / "settings.ini").string(), (disk / "copy.ini").string()));
    // The Linux profile files.
    platform::PortableProfileFiles profiles;
    EXPECT_THROW(profiles.WriteString((disk / "settings.ini").string(), "setup", "pm", "x"),
                 std::runtime_error);
    const auto file = profiles.Open((disk / "settings.ini").string());
    file->WriteString("setup", "pmver", std::string(4096, '2'));
    EXPECT_THROW(file->Save(), std::runtime_error);

    EXPECT_EQ(fake::ReadFile(disk / "script.sh"), "echo old\n");
    EXPECT_EQ(fake::ReadFile(disk / "settings.ini"), good);
    // The profile save's lock file is the one new entry: empty, and made before any byte.
    EXPECT_EQ(Entries(disk),
              (std::vector<std::string>{"script.sh", "settings.ini", "settings.ini.lock"}));
}

TEST_F(FileFaults, FullDiskKeepsTheSettingsFileAndStartUpGoesOn) {
    HXZ_IN_OWN_MOUNT_NAMESPACE();
    // Written by another build: this build's login page wins and would be written back.
    const std::string stored = "[setup]\r\npmver=1999\r\npm=http://other.example/\r\npmid=55\r\n";
    const auto disk = FullDiskWith({{"6072_pm_config.ini", stored}});
    if (disk.empty()) {
        GTEST_SKIP() << "mounting a tmpfs is refused: not tested";
    }
    app::BuildProfile profile = fake::TestProfile();
    app::Launcher launcher{fp.platform, profile};
    launcher.values = app::RunTimeValues::From(profile);
    launcher.DataFolder = disk.string() + "/";
    launcher.values.UseDataFolder = true;
    const std::string buildPage = launcher.values.LoginPageUrl;
    config::SettingsState state;
    config::LoadLauncherSettings(launcher, state);

    EXPECT_EQ(launcher.values.LoginPageUrl, buildPage);
    EXPECT_EQ(launcher.values.PromoterId, profile.PromoterId.empty() ? "55" : profile.PromoterId);
    EXPECT_EQ(fake::ReadFile(disk / "6072_pm_config.ini"), stored);
    EXPECT_EQ(Entries(disk),
              (std::vector<std::string>{"6072_pm_config.ini", "6072_pm_config.ini.lock"}));
}

TEST_F(FileFaults, FullDiskFailsTheUpdateRunAndKeepsTheParameterFile) {
    HXZ_IN_OWN_MOUNT_NAMESPACE();
    const std::string params =
        "[setup]\r\nforcecopy=0\r\nlastver=1.0.8.0\r\nlastmd5=00000000\r\n"
        "[param]\r\ngx=10\r\ngy=20\r\ngw=800\r\ngh=600\r\n";
    const auto disk = FullDiskWith({{"param.ini", params}});
    if (disk.empty()) {
        GTEST_SKIP() << "mounting a tmpfs is refused: not tested";
    }
    const std::string program(32768, 'n');
    const std::string checksum =
        app::ChecksumText(*app::Crc32OfBuffer(program.data(), program.size()));
    fp.http.Serve("http://127.0.0.1:8073/v", "1.0.9.0|" + checksum + "|2|http://127.0.0.1:8073/p");
    fp.http.Serve("http://127.0.0.1:8073/p", program);
    fp.http.Serve("http://127.0.0.1:8073/p.sig", "signed");
    app::DiagnosticLog log{linux_};
    log.SetPath(tmp.Folder() + "log.txt");
    update::UpdateShared shared;
    update::WorkerSetup setup;
    setup.versionUrl = "http://127.0.0.1:8073/v";
    setup.tempPath = (disk / "aa_4242.hxz_6072.zelkor.tmp").string();
    setup.programPath = tmp.Folder() + "hxzlogin";
    setup.paramPath = (disk / "param.ini").string();
    setup.http = &fp.http;
    setup.profiles = &fp.profiles;
    setup.sys = &linux_;
    setup.log = &log;
    setup.verify = [](std::string_view, std::string_view signature) {
        return signature == "signed";
    };
    int restarts = 0;
    setup.restartNow = [&restarts] { ++restarts; };
    setup.pause = [](std::uint32_t, std::stop_token) {};
    Put(setup.programPath, "old program");
    update::TThreadUpdateSelf(shared, std::move(setup)).Execute();

    EXPECT_EQ(shared.State, update::UpdateState::Finished);
    EXPECT_EQ(shared.StatusText.Get().rfind("版本检查异常:", 0), 0u) << shared.StatusText.Get();
    EXPECT_FALSE(shared.CopyPending);
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(fake::ReadFile(disk / "param.ini"), params);
    EXPECT_EQ(Entries(disk), (std::vector<std::string>{"param.ini"}));
    EXPECT_NE(fake::ReadFile(tmp.Path() / "log.txt").find("版本更新结果:-1:版本检查异常:"),
              std::string::npos);
    // The game window's saved geometry cannot be written either; what was saved stays.
    EXPECT_THROW(update::WriteUpdateParams(fp.profiles, (disk / "param.ini").string(), {}),
                 std::runtime_error);
    EXPECT_EQ(fake::ReadFile(disk / "param.ini"), params);
}

TEST_F(FileFaults, FullDiskStopsTheSwapBeforeItEndsTheLauncher) {
    HXZ_IN_OWN_MOUNT_NAMESPACE();
    const auto disk = FullDiskWith({{"aa_hxz_6072_update_zelkor_self.sh", "earlier script\n"}});
    if (disk.empty()) {
        GTEST_SKIP() << "mounting a tmpfs is refused: not tested";
    }
    fp.sys.tempFolder = disk.string() + "/";
    app::BuildProfile profile = fake::TestProfile();
    app::Launcher launcher{fp.platform, profile};
    launcher.log.SetPath(tmp.Folder() + "log.txt");
    launcher.start.BuildTag = "hxz_6072";
    launcher.start.UpdateMode = 1;
    launcher.update.Shared().CopyPending = true;
    // FakeSystem ends the process by throwing: the launcher must go on instead.
    EXPECT_NO_THROW(update::RestartNow(launcher, launcher.update.Shared()));

    ASSERT_EQ(fp.app.messageBoxes.size(), 1u);
    EXPECT_NE(fp.app.messageBoxes[0].text.find("cannot write"), std::string::npos);
    EXPECT_TRUE(fp.sys.Starts().empty());
    EXPECT_FALSE(launcher.update.Shared().CopyPending);
    EXPECT_EQ(fake::ReadFile(disk / "aa_hxz_6072_update_zelkor_self.sh"), "earlier script\n");
    EXPECT_EQ(Entries(disk), (std::vector<std::string>{"aa_hxz_6072_update_zelkor_self.sh"}));
}

TEST_F(FileFaults, ReadOnlyTmpStillGivesATemporaryFolder) {
    HXZ_IN_OWN_MOUNT_NAMESPACE();
    if (mount("tmpfs", "/tmp", "tmpfs", MS_RDONLY, "size=64k") != 0) {
        GTEST_SKIP() << "mounting a read-only /tmp is refused: not tested";
    }
    unsetenv("TMPDIR");
    // Nor a cache folder to fall back on.
    setenv("XDG_CACHE_HOME", "/dev/null/cache", 1);
    std::string folder;
    EXPECT_NO_THROW(folder = linux_.TempFolder());
    // Not the shared name in /tmp, which another user could make later.
    EXPECT_EQ(folder, "/dev/null/hxzlogin-" + std::to_string(getuid()) + "/");
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_THROW(linux_.WriteTextFile(folder + "script.sh", "echo\n"), std::runtime_error);
    // The test's own folder lies below the mount.
    umount2("/tmp", MNT_DETACH);
}

TEST_F(FileFaults, ASwapIntoAReadOnlyProgramFolderRestartsTheOldProgramAndMarksTheRelease) {
    HXZ_IN_OWN_MOUNT_NAMESPACE();
    const std::filesystem::path temp = tmp.Path() / "temp";
    std::filesystem::create_directories(temp);
    const std::filesystem::path script = temp / "swap.sh";
    std::string text;
    for (const std::string& line :
         update::ScriptLines(update::ScriptKind::Shell, update::ScriptMode::Restart)) {
        text += line + "\n";
    }
    Put(script, text);
    // The old program tells the test through a pipe that it was started.
    const std::filesystem::path started = tmp.Path() / "started";
    ASSERT_EQ(mkfifo(started.c_str(), 0600), 0);
    const std::string oldProgram = "#!/bin/sh\necho old >'" + started.string() + "'\n";
    const std::filesystem::path prog = tmp.Path() / "prog";
    if (!MountSmallDisk(prog)) {
        GTEST_SKIP() << "mounting a tmpfs is refused: not tested";
    }
    const std::filesystem::path program = prog / "hxz-fault-launcher";
    Put(program, oldProgram);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::string newProgram = "#!/bin/sh\necho new >'" + started.string() + "'\n";
    Put(prog / "hxz-fault-launcher.new", newProgram);
    if (!MakeReadOnly(prog)) {
        GTEST_SKIP() << "a read-only bind mount is refused: not tested";
    }
    const std::filesystem::path download = temp / "aa_4242.hxz_6072.zelkor.tmp";
    Put(download, newProgram);
    const std::filesystem::path log = temp / "log.txt";
    // The launcher the script ends: a child that waits to be killed.
    const pid_t launcher = fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        pause();
        _exit(0);
    }
    const int readEnd = open(started.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    std::string command = "/bin/sh '" + script.string() + "'";
    for (const std::string& argument :
         {log.string(), std::to_string(launcher), program.filename().string(), download.string(),
          program.string(), temp.string() + "/", std::string("hxz_6072"), std::string("0badc0de"),
          temp.string() + "/"}) {
        command += " '" + argument + "'";
    }
    EXPECT_EQ(std::system(command.c_str()), 0);

    int status = 0;
    ASSERT_EQ(waitpid(launcher, &status, 0), launcher);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    pollfd ready{readEnd, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 20000), 1) << "the old program was not started again";
    char said[16] = {};
    const ssize_t length = read(readEnd, said, sizeof said);
    close(readEnd);
    EXPECT_EQ(std::string(said, length > 0 ? static_cast<std::size_t>(length) : 0), "old\n");
    EXPECT_EQ(fake::ReadFile(program), oldProgram);
    // The download stays for a later start; the release is marked for the next one.
    EXPECT_TRUE(std::filesystem::exists(download));
    EXPECT_EQ(fake::ReadFile(temp / "aa_probation.hxz_6072.zelkor.tmp"), "0badc0de\nswapfailed\n");
    const std::string logged = fake::ReadFile(log);
    EXPECT_NE(logged.find("Read-only file system"), std::string::npos) << logged;
    EXPECT_NE(logged.find("swap failed:0badc0de"), std::string::npos) << logged;
}

// The launcher's temporary files (log, parameter file, downloads, swap script) live only where
// no other user can put, replace or read them; a folder squatted by someone else never stops
// the start.
TEST_F(FileFaults, TheTemporaryFolderIsAlwaysTheUsersOwn) {
    HXZ_IN_OWN_MOUNT_NAMESPACE();
    if (mount("tmpfs", "/tmp", "tmpfs", 0, "size=1m,mode=1777") != 0) {
        GTEST_SKIP() << "mounting a tmpfs on /tmp is refused: not tested";
    }
    const std::string uid = std::to_string(getuid());
    const std::string own = "/tmp/hxzlogin-" + uid;
    const auto Mode = [](const std::string& path) {
        struct stat facts {};
        return lstat(path.c_str(), &facts) == 0 ? facts.st_mode & 07777 : 0u;
    };
    setenv("XDG_CACHE_HOME", "/tmp/cache", 1);
    mkdir("/tmp/shared", 01777);
    chmod("/tmp/shared", 01777);
    mkdir("/tmp/mine", 0700);
    const struct {
        const char* tmpdir;  // nullptr: unset
        std::string folder;
    } places[] = {
        {nullptr, own + "/"},        {"/tmp", own + "/"},
        {"/tmp/", own + "/"},        {"/tmp/shared", "/tmp/shared/hxzlogin-" + uid + "/"},
        {"/tmp/mine", "/tmp/mine/"}, {"/tmp/missing", "/tmp/cache/hxzlogin/"},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.tmpdir != nullptr ? place.tmpdir : "(unset)");
        if (place.tmpdir != nullptr) {
            setenv("TMPDIR", place.tmpdir, 1);
        } else {
            unsetenv("TMPDIR");
        }
        EXPECT_EQ(linux_.TempFolder(), place.folder);
        EXPECT_EQ(Mode(place.folder.substr(0, place.folder.size() - 1)), 0700u);
    }
    EXPECT_EQ(linux_.TempFolderFallback(),
              "/tmp/missing/hxzlogin-" + uid + " => /tmp/cache/hxzlogin/");

    // Squatters of the folder's name in /tmp: another user's folder, a file, a link to a folder
    // of ours, and our own folder that others may enter.
    unsetenv("TMPDIR");
    std::filesystem::remove_all(own);
    std::filesystem::remove_all("/tmp/cache");
    const std::function<void()> squatters[] = {
        [&] {
            // Only root can hand a folder to someone else; other users test the file instead.
            mkdir(own.c_str(), 0700);
            if (chown(own.c_str(), 65534, 65534) != 0) {
                rmdir(own.c_str());
                std::ofstream(own) << "x";
            }
        },
        [&] { std::ofstream(own) << "x"; },
        [&] { symlink("/tmp/mine", own.c_str()); },
        [&] {
            mkdir(own.c_str(), 0700);
            chmod(own.c_str(), 0755);
        },
    };
    for (const auto& squat : squatters) {
        squat();
        struct stat before {};
        lstat(own.c_str(), &before);
        EXPECT_EQ(linux_.TempFolder(), "/tmp/cache/hxzlogin/");
        EXPECT_EQ(linux_.TempFolderFallback(), own + " => /tmp/cache/hxzlogin/");
        EXPECT_EQ(Mode("/tmp/cache/hxzlogin"), 0700u);
        // The squatter's entry is left as it was.
        struct stat after {};
        lstat(own.c_str(), &after);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        std::filesystem::remove_all(own);
    }

    // Without XDG_CACHE_HOME the cache is in the home folder; when that is squatted as well,
    // the launcher still starts, with no folder to read or write.
    unsetenv("XDG_CACHE_HOME");
    setenv("HOME", "/tmp/home", 1);
    std::ofstream(own) << "x";
    EXPECT_EQ(linux_.TempFolder(), "/tmp/home/.cache/hxzlogin/");
    std::filesystem::remove_all("/tmp/home/.cache/hxzlogin");
    std::ofstream("/tmp/home/.cache/hxzlogin") << "x";
    EXPECT_EQ(linux_.TempFolder(), "/dev/null/hxzlogin-" + uid + "/");
    umount2("/tmp", MNT_DETACH);
}
