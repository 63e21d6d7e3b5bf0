#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "app/Log.h"
#include "app/Text.h"
#include "game/Tkplgamefrm.h"
#include "launcher/Launcher.h"
#include "login/TDLGBG.h"
#include "login/Tkplloginfrm.h"
#include "platform/Shell.h"
#include "update/SwapScript.h"
#include "update/TThreadUpdateSelf.h"
#include "update/Tcheckupdate.h"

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

    // The login page's document completes, the watchdog shows the page (after its short wait
    // for a version check that still runs), and the loop takes the task that this decision
    // posted: the windows that start hidden are built.
    void ShowLoginPage(fake::FakeApplication& app) {
        auto& browser = static_cast<fake::FakeWebBrowser&>(launcher.loginForm->wbrwsrwth1());
        browser.readyState = 4;
        browser.onDocumentComplete(browser.LocationUrl(), true);
        app.AdvanceClock(600);
        app.RunPosted();
    }
    bool Logged(const std::string& line) const {
        return fake::ReadFile(app::FsPath(launcher.log.Path())).find(line) != std::string::npos;
    }
    static const std::vector<std::string>& AllWindows() {
        static const std::vector<std::string> all{"TDLGBG", "Tkplloginfrm", "Tcheckupdate",
                                                  "Tkplgamefrm", "Tclearfrm"};
        return all;
    }

    fake::TempDir tmp;
    fake::FakePlatform fp;
    app::BuildProfile profile = fake::TestProfile();
    app::Launcher launcher{fp.platform, profile};
    int workerStarts = 0;
};

TEST_F(StartupTest, NormalModeCreatesTheWindowsInOrderAndTearsDownOnce) {
    bool mainShownDuringLoop = false;
    struct {
        std::vector<std::string> classes;
        bool loadRequested = false, hotKey = true, filter = true, hook = true, tasks = true;
    } atLoopStart;
    std::vector<std::string> classesAfterDecision;
    bool pollArmed = false;
    fp.app.whileRunning = [&](fake::FakeApplication& app) {
        mainShownDuringLoop = app.MainForm() != nullptr && app.MainForm()->Visible();
        // The login page's load is requested before any window that starts hidden is built.
        atLoopStart = {
            app.createdClasses,           Logged("LoginWeb:" + launcher.values.LoginPageUrl),
            app.hotKeyRegistrations != 0, static_cast<bool>(app.messageFilter),
            app.hookInstalls != 0,        !app.posted.empty()};
        auto& browser = static_cast<fake::FakeWebBrowser&>(launcher.loginForm->wbrwsrwth1());
        browser.readyState = 4;
        browser.onDocumentComplete(browser.LocationUrl(), true);
        // Decided in the tick; built from the task it posted.
        classesAfterDecision = app.createdClasses;
        app.RunPosted();
        pollArmed = launcher.checkUpdateForm && launcher.checkUpdateForm->tmr1().Enabled();
        // Closing the main form ends the loop.
        app.MainForm()->Close();
    };
    EXPECT_EQ(Run({"noupdate=1"}), 0);

    EXPECT_EQ(atLoopStart.classes, (std::vector<std::string>{"TDLGBG", "Tkplloginfrm"}));
    EXPECT_TRUE(atLoopStart.loadRequested);
    EXPECT_FALSE(atLoopStart.hotKey);
    EXPECT_FALSE(atLoopStart.filter);
    EXPECT_FALSE(atLoopStart.hook);
    EXPECT_FALSE(atLoopStart.tasks);
    EXPECT_EQ(classesAfterDecision.size(), 2u);
    EXPECT_TRUE(pollArmed);
    EXPECT_TRUE(fp.app.messageFilter);
    EXPECT_EQ(fp.app.createdClasses, AllWindows());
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

// Until the login page's load is decided the windows that start hidden do not exist: the login
// screen's commands work without them, and an exit then undoes only what was done.
TEST_F(StartupTest, BeforeTheLoadIsDecidedTheLoginScreenWorksAndExitsCleanly) {
    bool hiddenToTray = false;
    bool shownAgain = false;
    fp.app.whileRunning = [&](fake::FakeApplication& app) {
        ASSERT_EQ(launcher.gameForm, nullptr);
        login::Tkplloginfrm& login = *launcher.loginForm;
        static_cast<fake::FakeTrayIcon&>(login.trycn1()).onDoubleClick();
        hiddenToTray = !login.Form().Visible() && !app.MainForm()->Visible();
        login.trycn1DblClick();
        shownAgain = login.Form().Visible() && app.MainForm()->Visible();
        login.mniNreloadwebClick();
        launcher.ArrangeWindows();
        app.AdvanceClock(3000);  // the watchdog still waits
        app.RunPosted();
        app.MainForm()->Close();
    };
    EXPECT_EQ(Run({"noupdate=1"}), 0);
    EXPECT_TRUE(hiddenToTray);
    EXPECT_TRUE(shownAgain);
    EXPECT_TRUE(Logged("F5 reload login_url!!!"));
    EXPECT_EQ(fp.app.createdClasses, (std::vector<std::string>{"TDLGBG", "Tkplloginfrm"}));
    EXPECT_EQ(launcher.start.ExitStepsRun, 1);
    EXPECT_EQ(fp.app.hotKeyRegistrations, 0);
    EXPECT_EQ(fp.app.hotKeyUnregistrations, 0);
    EXPECT_EQ(fp.app.hookInstalls, 0);
    EXPECT_EQ(fp.app.hookRemovals, 0);
    EXPECT_TRUE(fp.app.messageBoxes.empty());
}

// A page that stalls is decided by the watchdog's first refresh; a flow that needs a hidden
// window before any decision builds them all at once. Either way they are built once, with
// the steps that need them.
TEST_F(StartupTest, TheHiddenWindowsAreBuiltOnceAtTheFirstRefreshOrWhenAFlowNeedsThem) {
    enum class Way { Refresh, CacheDialog, GameBoot };
    for (const Way way : {Way::Refresh, Way::CacheDialog, Way::GameBoot}) {
        SCOPED_TRACE(static_cast<int>(way));
        fake::FakePlatform local;
        fake::InstallShippedResources(local);
        local.sys.tempFolder = tmp.Folder();
        app::Launcher l{local.platform, profile};
        bool builtBeforeTheRefresh = true;
        bool builtInTheTick = true;
        bool cacheDialogOpened = false;
        bool gameShown = false;
        std::vector<std::string> classesAfterPageShown;
        local.app.whileModal = [&](fake::FakeForm& form) {
            cacheDialogOpened = form.ClassName() == "Tclearfrm";
        };
        local.app.whileRunning = [&](fake::FakeApplication& app) {
            auto& browser = static_cast<fake::FakeWebBrowser&>(l.loginForm->wbrwsrwth1());
            switch (way) {
                case Way::Refresh:
                    app.AdvanceClock(4000);
                    builtBeforeTheRefresh = !app.posted.empty() || app.createdClasses.size() != 2;
                    app.AdvanceClock(200);
                    builtInTheTick = browser.refreshes != 1 || app.createdClasses.size() != 2;
                    app.RunPosted();
                    break;
                case Way::CacheDialog:
                    l.loginForm->mniNclearClick();
                    break;
                case Way::GameBoot: {
                    bool cancel = false;
                    l.loginForm->wbrwsrwth1BeforeNavigate2(
                        "http://127.0.0.1:8072/hxz/zelkor_gameboot.php?zoneid=12&x=1", true,
                        cancel);
                    gameShown = cancel && l.gameForm && l.gameForm->Form().Visible();
                    break;
                }
            }
            browser.readyState = 4;
            browser.onDocumentComplete(browser.LocationUrl(), true);
            app.AdvanceClock(600);
            app.RunPosted();
            classesAfterPageShown = app.createdClasses;
        };
        EXPECT_EQ(app::RunLauncher(l, {"noupdate=1"}), 0);
        EXPECT_EQ(classesAfterPageShown, AllWindows());
        EXPECT_EQ(local.app.hotKeyRegistrations, 1);
        EXPECT_EQ(local.app.hookInstalls, 1);
        EXPECT_TRUE(local.app.messageFilter);
        if (way == Way::Refresh) {
            EXPECT_FALSE(builtBeforeTheRefresh);
            EXPECT_FALSE(builtInTheTick);
        }
        EXPECT_EQ(cacheDialogOpened, way == Way::CacheDialog);
        EXPECT_EQ(gameShown, way == Way::GameBoot);
    }
}

// The worker starts at the login window's first showing, before the progress window exists;
// the window's first poll shows the state the worker has reached by then.
TEST_F(StartupTest, TheFirstPollShowsWhatTheWorkerReachedBeforeTheProgressWindowExisted) {
    struct Case {
        update::UpdateState state;
        const char* label;
        bool shown, polling;
    };
    const Case cases[] = {
        {update::UpdateState::Fetching, "正在获取最新版信息", false, true},
        {update::UpdateState::Downloading, "正在下载最新版", true, true},
        {update::UpdateState::UpToDate, "已经是最新版,不需要更新", false, false},
    };
    for (const Case& c : cases) {
        const int code = update::Code(c.state);
        fake::FakePlatform local;
        fake::InstallShippedResources(local);
        local.sys.tempFolder = tmp.Folder();
        app::Launcher l{local.platform, profile};
        l.update.startInstead = [&l, &c] {
            update::UpdateShared& shared = l.update.Shared();
            shared.Started = true;
            shared.State = c.state;
            shared.DownloadTotal = 1000;
            shared.DownloadDone = 400;
        };
        struct {
            std::string label;
            bool shown = false, polling = false;
            std::int64_t bar = -1;
        } seen;
        local.app.whileRunning = [&](fake::FakeApplication& app) {
            auto& browser = static_cast<fake::FakeWebBrowser&>(l.loginForm->wbrwsrwth1());
            browser.readyState = 4;
            browser.onDocumentComplete(browser.LocationUrl(), true);
            app.AdvanceClock(600);
            app.RunPosted();
            ASSERT_NE(l.checkUpdateForm, nullptr) << code;
            app.AdvanceClock(500);
            const update::Tcheckupdate& progress = *l.checkUpdateForm;
            seen = {progress.lbl1().Caption(), progress.Form().Visible(), progress.tmr1().Enabled(),
                    progress.BarPosition()};
        };
        app::RunLauncher(l, {});
        EXPECT_EQ(seen.label, c.label) << code;
        EXPECT_EQ(seen.shown, c.shown) << code;
        EXPECT_EQ(seen.polling, c.polling) << code;
        if (c.state == update::UpdateState::Downloading) {
            EXPECT_EQ(seen.bar, 400) << code;
        }
    }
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
    fp.app.whileRunning = [&](fake::FakeApplication& app) {
        state = launcher.update.Shared().State.load();
        started = launcher.update.Shared().Started;
        ShowLoginPage(app);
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
        armedWhileLoading = armed();  // the load watchdog
        ShowLoginPage(app);           // stops the watchdog and arms the progress poll
        app.AdvanceClock(1000);
        app.minimized = true;
        static_cast<fake::FakeTrayIcon&>(launcher.loginForm->trycn1()).onDoubleClick();
        hidden = !launcher.loginForm->Form().Visible() && !app.MainForm()->Visible();
        armedWhenHidden = armed();
        app.MainForm()->Close();
    };
    Run({"noupdate=1"});
    EXPECT_EQ(armedWhileLoading, 1);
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
        // The background and login windows; the others wait for the login page.
        EXPECT_EQ(local.app.createdClasses.size(), 2u);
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
    fp.app.whileRunning = [this](fake::FakeApplication& app) {
        ShowLoginPage(app);
        throw std::runtime_error("loop broke");
    };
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
    fp.app.whileRunning = [this](fake::FakeApplication& app) { ShowLoginPage(app); };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(fp.app.createdClasses, AllWindows());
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
        ShowLoginPage(app);  // installs the hook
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
        ShowLoginPage(app);
        app.MainForm()->Close();
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(looped);
    EXPECT_EQ(fp.app.createdClasses, AllWindows());
    EXPECT_EQ(launcher.update.Remembered().forcecopy, 0);
    EXPECT_EQ(launcher.update.ProgramVersion(), "1.0.8.0");
    EXPECT_EQ(launcher.start.ExitStepsRun, 1);
    EXPECT_FALSE(std::filesystem::exists(tmp.Path() / "missing"));
}

// The end of the session: the exit steps run at once, and a pending swap waits for the next
// start.
TEST_F(StartupTest, TheSessionsEndRunsTheExitStepsWithoutTheSwap) {
    fp.app.whileRunning = [&](fake::FakeApplication& app) {
        ShowLoginPage(app);
        launcher.update.Shared().CopyPending = true;
        app.SessionEnds();
        EXPECT_TRUE(app.terminated);
        EXPECT_EQ(launcher.start.ExitStepsRun, 1);
    };
    EXPECT_EQ(Run({"noupdate=1"}), 0);
    EXPECT_EQ(launcher.start.ExitStepsRun, 1);
    EXPECT_TRUE(fp.sys.Starts().empty());
    EXPECT_FALSE(Logged("doCopyOnExit()"));
}

// A program on probation: its start is counted before any window, and the probation ends once
// every window is built and the loop has caught up; the third start of a release whose two
// counted starts never completed starts the rollback instead of any window.
TEST_F(StartupTest, AStartOnProbationIsCountedEndedOnceCompleteAndTheThirdRollsBack) {
    fp.sys.programPath = tmp.Folder() + "hxzlogin";
    std::ofstream(app::FsPath(fp.sys.programPath), std::ios::binary) << "the release";
    const std::string own = app::ChecksumText(*app::Crc32OfFile(fp.sys.programPath));
    const std::string probation = tmp.Folder() + "aa_probation.hxz_6072.zelkor.tmp";
    std::ofstream(app::FsPath(probation), std::ios::binary) << own << "\n";
    std::string duringLoop;
    fp.app.whileRunning = [&](fake::FakeApplication& app) {
        duringLoop = fake::ReadFile(app::FsPath(probation));
        ShowLoginPage(app);
        app.RunPosted();
        app.MainForm()->Close();
    };
    EXPECT_EQ(Run({"noupdate=1"}), 0);
    EXPECT_EQ(duringLoop, own + "\nstarts=1\n");
    EXPECT_FALSE(std::filesystem::exists(app::FsPath(probation)));
    EXPECT_TRUE(Logged("swap probation passed:" + own));

    std::ofstream(app::FsPath(probation), std::ios::binary) << own << "\nstarts=2\n";
    fake::FakePlatform again;
    fake::InstallShippedResources(again);
    again.sys.tempFolder = tmp.Folder();
    again.sys.programPath = fp.sys.programPath;
    again.sys.startResult = 4242;
    app::Launcher third{again.platform, profile};
    EXPECT_THROW(app::RunLauncher(third, {}), fake::FakeProcessExit);
    EXPECT_TRUE(again.app.createdClasses.empty());
    ASSERT_EQ(again.sys.Starts().size(), 1u);
    EXPECT_EQ(again.sys.Starts()[0].arguments.at(8), own);
    EXPECT_EQ(fake::ReadFile(app::FsPath(again.sys.Starts()[0].arguments.at(0))),
              platform::ScriptText(
                  again.shell.Scripts(),
                  update::ScriptLines(again.shell.Scripts(), update::ScriptMode::Revert)));
}
