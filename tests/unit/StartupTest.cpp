#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "app/Log.h"
#include "app/Text.h"
#include "launcher/Launcher.h"
#include "login/TDLGBG.h"
#include "login/Tkplloginfrm.h"
#include "update/TThreadUpdateSelf.h"

using namespace hxz;

TEST(ReadParamValue, FollowsTheKeyValueRules) {
    struct Case {
        const char* source;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"startani=1&noupdate=1", "startani", "1"},
        {"startani=1&noupdate=1", "noupdate", "1"},
        {"startani=1&noupdate=1", "autorun", ""},  // falls back to the first pair
        {"NOUPDATE=1&x=2", "noupdate", "1"},       // first pair's name matches ignoring case
        {"x=2&NOUPDATE=1", "noupdate", ""},
        {"noupdate=1", "update", "1"},  // the search finds "update=" inside "noupdate="
        {"k=a=b&c=d", "k", "a=b"},
        {"k=&c=d", "k", ""},
        {"k=1&k=2", "k", "1"},
        {"a=%41b", "a", "%41b"},  // not URL-decoded
        {"", "noupdate", ""},
        {"=", "noupdate", ""},
        {"&&&", "noupdate", ""},
        {"noupdate", "noupdate", ""},
        {"\xff\xfe=1", "noupdate", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::ReadParamValue(c.source, c.key), c.expected) << c.source << " / " << c.key;
    }
    EXPECT_EQ(app::ReadParamValue(std::string(100000, 'x') + "=1", "noupdate"), "");
}

TEST(Switches, OnlyTheExactValueOneSetsAFlag) {
    struct Case {
        const char* argument;
        bool autoUpdate, startAni, autoRun;
    };
    const Case cases[] = {
        {"startani=1&noupdate=1", false, true, false},
        {"NOUPDATE=1&x=2", false, false, false},
        {"x=2&NOUPDATE=1", true, false, false},
        {"noupdate=true", true, false, false},
        {"noupdate=0", true, false, false},
        {"noupdate=01", true, false, false},
        {"noupdate=1 ", true, false, false},
        {"noupdate=", true, false, false},
        {"autorun=1", true, false, true},
        {"", true, false, false},
        {"k=a=b", true, false, false},
        {"&&&", true, false, false},
    };
    for (const auto& c : cases) {
        app::StartupValues v;
        app::ApplySwitches(v, c.argument);
        EXPECT_EQ(v.AutoUpdate, c.autoUpdate) << c.argument;
        EXPECT_EQ(v.StartAni, c.startAni) << c.argument;
        EXPECT_EQ(v.AutoRun, c.autoRun) << c.argument;
    }
}

TEST(DebugCopy, NamesAreMatchedCaseSensitively) {
    EXPECT_TRUE(app::IsDebugCopyName("kpl_upx_login_2014.exe"));
    EXPECT_TRUE(app::IsDebugCopyName("gamelogin.exe"));
    EXPECT_TRUE(app::IsDebugCopyName("kpllogin_upx.exe"));
    EXPECT_FALSE(app::IsDebugCopyName("Gamelogin.exe"));
    EXPECT_FALSE(app::IsDebugCopyName("kpl_UPX_login_2014.exe"));
    EXPECT_FALSE(app::IsDebugCopyName("kpl_upx_login.exe"));
    EXPECT_FALSE(app::IsDebugCopyName("hxzlogin.exe"));
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::InstallShippedResources(fp);
        fp.sys.tempFolder = tmp.Folder();
        launcher.update.startInstead = [this] { ++workerStarts; };
    }

    int Run(std::vector<std::string> args = {}) { return app::RunLauncher(launcher, args); }

    fake::TempDir tmp;
    fake::FakePlatform fp;
    app::BuildProfile profile = fake::TestProfile();
    app::Launcher launcher{fp.platform, profile};
    int workerStarts = 0;
};

TEST_F(StartupTest, NormalModeCreatesTheWindowsInOrderAndTearsDownOnce) {
    bool mainShownDuringLoop = false;
    fp.app.whileRunning = [&](fake::FakeApplication& app) {
        mainShownDuringLoop = app.MainForm() != nullptr && app.MainForm()->Visible();
        // Closing the main form ends the loop.
        app.MainForm()->Close();
    };
    EXPECT_EQ(Run({"noupdate=1"}), 0);

    EXPECT_EQ(fp.app.createdClasses,
              (std::vector<std::string>{"TDLGBG", "Tkplloginfrm", "Tcheckupdate", "Tkplgamefrm",
                                        "Tclearfrm"}));
    EXPECT_TRUE(mainShownDuringLoop);
    EXPECT_EQ(fp.app.MainForm()->ClassName(), "TDLGBG");
    EXPECT_TRUE(fp.app.terminated);
    EXPECT_EQ(launcher.start.HotKeyId, fp.app.HotKeyId("MyHotKey"));
    EXPECT_EQ(fp.app.hotKeyRegistrations, 1);
    EXPECT_EQ(fp.app.hotKeyUnregistrations, 1);
    EXPECT_TRUE(fp.app.hotKeys.empty());
    EXPECT_EQ(fp.app.hookInstalls, 1);
    EXPECT_EQ(fp.app.hookRemovals, 1);
    EXPECT_EQ(launcher.start.ExitStepsRun, 1);
    EXPECT_EQ(fp.sys.fpuMasked, 1);
    EXPECT_EQ(launcher.update.Worker(), nullptr);  // released after the loop
    EXPECT_FALSE(launcher.start.AutoUpdate);
}

TEST_F(StartupTest, StartUpValuesAreBuiltFromTheFinishedProfile) {
    fp.clock.now = 0x1'0000'0005ull;  // the tick is the low 32 bits
    fp.sys.randomValue = 777;
    struct {
        update::UpdateState state = update::UpdateState::Failed;
        bool started = true;
        std::string url, tempPath;
    } seen;
    fp.app.whileRunning = [&](fake::FakeApplication&) {
        seen.state = launcher.update.Shared().State.load();
        seen.started = launcher.update.Shared().Started;
        seen.url = launcher.update.Worker()->VersionRequestUrl();
        seen.tempPath = launcher.update.Worker()->TempPath();
    };
    Run();
    const auto& p = profile;
    EXPECT_EQ(launcher.start.BuildTag, "hxz_6072");
    EXPECT_EQ(launcher.log.Path(), tmp.Folder() + "aa_updateself_6072hxz_log.txt");
    EXPECT_EQ(launcher.start.UpdateParamPath, tmp.Folder() + "aa_updateself_6072hxz_param.ini");
    EXPECT_EQ(launcher.update.TempPath(), tmp.Folder() + "aa_4242.hxz_6072.zelkor.tmp");
    EXPECT_EQ(seen.tempPath, launcher.update.TempPath());
    EXPECT_EQ(seen.url, p.VersionFileUrlFormat + "?cldver=5_777");
    EXPECT_EQ(launcher.start.VersionRequestUrl, seen.url);
    // With updating on, the login window starts the worker; it has not reported yet.
    EXPECT_EQ(seen.state, update::UpdateState::Starting);
    EXPECT_FALSE(seen.started);
    EXPECT_EQ(workerStarts, 1);
    EXPECT_GE(fp.sys.seeded, 1);
}

TEST_F(StartupTest, NoUpdateMarksTheWorkerUpToDate) {
    update::UpdateState state = update::UpdateState::Failed;
    bool started = false;
    fp.app.whileRunning = [&](fake::FakeApplication&) {
        state = launcher.update.Shared().State.load();
        started = launcher.update.Shared().Started;
    };
    Run({"startani=1&noupdate=1"});
    EXPECT_EQ(state, update::UpdateState::UpToDate);
    EXPECT_TRUE(started);
    EXPECT_TRUE(launcher.start.StartAni);
    EXPECT_FALSE(launcher.start.AutoRun);
    // The animation is switched off in this build, so the normal mode ran.
    EXPECT_EQ(fp.app.createdClasses.size(), 5u);
}

// With the login page shown, the worker done and the launcher hidden to the tray, no timer of
// any window is left to wake the process.
TEST_F(StartupTest, NoTimerWakesTheHiddenLauncherOnceThePageShowsAndTheWorkerIsDone) {
    const auto armed = [this] {
        return std::count_if(fp.app.timers.begin(), fp.app.timers.end(),
                             [](const fake::FakeTimer* t) { return t->armed; });
    };
    std::ptrdiff_t armedWhileLoading = -1;
    std::ptrdiff_t armedWhenHidden = -1;
    bool hidden = false;
    fp.app.whileRunning = [&](fake::FakeApplication& app) {
        armedWhileLoading = armed();  // the load watchdog and the progress poll
        auto& browser = static_cast<fake::FakeWebBrowser&>(launcher.loginForm->wbrwsrwth1());
        browser.readyState = 4;
        browser.onDocumentComplete(browser.LocationUrl(), true);
        app.AdvanceClock(1000);
        app.minimized = true;
        static_cast<fake::FakeTrayIcon&>(launcher.loginForm->trycn1()).onDoubleClick();
        hidden = !launcher.loginForm->Form().Visible() && !app.MainForm()->Visible();
        armedWhenHidden = armed();
        app.MainForm()->Close();
    };
    Run({"noupdate=1"});
    EXPECT_EQ(armedWhileLoading, 2);
    EXPECT_TRUE(hidden);
    EXPECT_EQ(armedWhenHidden, 0);
    EXPECT_NE(fake::ReadFile(app::FsPath(launcher.log.Path())).find("timer check stop"),
              std::string::npos);
}

TEST_F(StartupTest, DebugCopyAsksWhetherToSwitchUpdatingOff) {
    for (auto answer : {hxz::platform::MsgResult::Yes, hxz::platform::MsgResult::No}) {
        fake::FakePlatform local;
        fake::InstallShippedResources(local);
        local.sys.tempFolder = tmp.Folder();
        local.sys.programPath = "/games/hxz/gamelogin.exe";
        local.app.messageBoxAnswers.push_back(answer);
        std::optional<std::size_t> formsAtQuestion;
        local.app.onMessageBox = [&](const hxz::platform::MessageBoxSpec&) {
            formsAtQuestion = local.app.createdClasses.size();
        };
        local.app.whileRunning = [](fake::FakeApplication&) {};
        app::Launcher l(local.platform, profile);
        app::RunLauncher(l, {});
        ASSERT_EQ(local.app.messageBoxes.size(), 1u);
        const auto& box = local.app.messageBoxes[0];
        // Asked before any window of the launcher was made, so the box has no owner.
        EXPECT_EQ(formsAtQuestion, 0u);
        EXPECT_EQ(box.owner, 0);
        EXPECT_EQ(local.app.createdClasses.size(), 5u);
        EXPECT_EQ(box.caption, "hint");
        EXPECT_EQ(box.buttons, hxz::platform::MsgButtons::YesNo);
        EXPECT_EQ(box.icon, hxz::platform::MsgIcon::Question);
        EXPECT_EQ(box.text,
                  "6072(6072星澜录:" + l.values.LoginPageUrl + ")调试版：是否关闭自动更新??");
        EXPECT_EQ(l.start.AutoUpdate, answer != hxz::platform::MsgResult::Yes);
    }
}

TEST_F(StartupTest, UnsupportedUpdateModeExitsWithoutAnyWindow) {
    launcher.start.UpdateMode = 3;
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(fp.app.createdClasses.empty());
    EXPECT_EQ(fp.app.runCount, 0);
    EXPECT_EQ(launcher.start.ExitStepsRun, 1);
    EXPECT_EQ(launcher.update.Worker(), nullptr);
}

TEST_F(StartupTest, DesktopAnimationModeExitsWhenAnAnimationRuns) {
    profile.DesktopAniEnabled = true;
    fp.app.existingTopLevelClasses = {"TRvbDesktopAniS5"};
    EXPECT_EQ(Run({"startani=1"}), 0);
    EXPECT_TRUE(fp.app.createdClasses.empty());
    EXPECT_EQ(fp.app.runCount, 0);
    EXPECT_EQ(fp.app.hotKeyRegistrations, 0);
    EXPECT_EQ(fp.app.hookInstalls, 0);
    EXPECT_EQ(launcher.start.ExitStepsRun, 1);
}

TEST_F(StartupTest, AnEscapingExceptionStillRunsTheExitStepsOnce) {
    fp.app.whileRunning = [](fake::FakeApplication&) { throw std::runtime_error("loop broke"); };
    EXPECT_THROW(Run(), std::runtime_error);
    EXPECT_EQ(launcher.start.ExitStepsRun, 1);
    EXPECT_EQ(fp.app.hotKeyUnregistrations, 1);
    EXPECT_EQ(fp.app.hookRemovals, 1);
}

TEST_F(StartupTest, ErrorsInHandlersAreSwallowedOnceTheLoopRuns) {
    bool handlerRan = false;
    bool loopGoesOn = false;
    fp.app.whileRunning = [&](fake::FakeApplication& app) {
        app.DispatchEvent([&] {
            handlerRan = true;
            throw std::runtime_error("handler failed");
        });
        loopGoesOn = true;
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(handlerRan);
    EXPECT_TRUE(loopGoesOn);
    EXPECT_TRUE(fp.app.messageBoxes.empty());
}

TEST_F(StartupTest, ErrorsBeforeAHandlerExistsShowTheStandardErrorBox) {
    fp.app.DispatchEvent([] { throw std::runtime_error("too early"); });
    ASSERT_EQ(fp.app.messageBoxes.size(), 1u);
    EXPECT_EQ(fp.app.messageBoxes[0].text, "too early");
}

TEST_F(StartupTest, ASecondInstanceWithoutTheHotKeyStillRuns) {
    fp.app.hotKeyRefused = true;
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(fp.app.messageBoxes.empty());
    EXPECT_EQ(launcher.start.ExitStepsRun, 1);
}

TEST_F(StartupTest, RightClicksPassWhileNoLoginBrowserExists) {
    constexpr auto kRightDown = platform::QueuedMessage::Kind::RightButtonDown;
    // The same click on the same window is swallowed while the login browser exists and passes
    // for a launcher that has none.
    platform::NativeWindow browser = 0;
    std::optional<bool> swallowedOnBrowser;
    std::optional<bool> swallowedOnForm;
    fp.app.whileRunning = [&](fake::FakeApplication& app) {
        launcher.background->Form().Show();
        browser = launcher.loginForm->wbrwsrwth1().Handle();
        swallowedOnBrowser = app.SendThroughHook({.kind = kRightDown, .target = browser});
        swallowedOnForm = app.SendThroughHook(
            {.kind = kRightDown, .target = launcher.loginForm->Form().Handle()});
    };
    Run();
    EXPECT_EQ(swallowedOnBrowser, true);
    EXPECT_EQ(swallowedOnForm, false);

    app::Launcher withoutLoginWindow{fp.platform, profile};
    EXPECT_FALSE(
        app::SuppressRightClickHook(withoutLoginWindow, {.kind = kRightDown, .target = browser}));
}

TEST_F(StartupTest, AMissingTemporaryFolderLosesTheFilesAndStartsAllTheSame) {
    fp.sys.tempFolder = tmp.Folder() + "missing/";
    bool looped = false;
    fp.app.whileRunning = [&](fake::FakeApplication& app) {
        looped = true;
        app.MainForm()->Close();
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(looped);
    EXPECT_EQ(fp.app.createdClasses.size(), 5u);
    EXPECT_EQ(launcher.update.Remembered().forcecopy, 0);
    EXPECT_EQ(launcher.update.ProgramVersion(), "1.0.8.0");
    EXPECT_EQ(launcher.start.ExitStepsRun, 1);
    EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "missing"));
}
