/*
 * Runs a launcher on the fake platform, from building its windows to loading the page and handling
 * the tray, menu and keys. A test typically calls Build and ShowLauncher, then acts as the system
 * would: it fires browser or window events, clicks fake buttons or advances the fake clock. The
 * outcome is read from what the fakes recorded and from the log file. Resources that shape the
 * windows have to be changed before Build. Some tests create a second launcher on its own platform
 * to start from a different state.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <utility>

#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "app/Log.h"
#include "game/Tkplgamefrm.h"
#include "launcher/Launcher.h"
#include "login/TDLGBG.h"
#include "login/Tkplloginfrm.h"
#include "platform/Url.h"
#include "update/TThreadUpdateSelf.h"

using namespace hxz;
using platform::Rect;

namespace {
constexpr std::uint64_t kMiB = 1048576;
}

// The login screen as start-up builds it: background window, login window, game window.
class LoginScreen : public ::testing::Test {
protected:
    void SetUp() override {
        fake::InstallShippedResources(fp);
        std::filesystem::create_directories(tmp.Path() / "prog");
        std::filesystem::create_directories(tmp.Path() / "data");
        // The prog folder has no vnupdatehxz.exe, so the program counts as not installed and Build
        // creates the desktop shortcut unless a test adds that file.
        fp.sys.programPath = tmp.Folder() + "prog/hxzlogin";
        fp.sys.desktopFolder = tmp.Folder() + "Desktop";
        // The drive root points into the temporary folder, so the data folder the launcher
        // chooses, data/vrtqgame/hxz/, is created there. The adapter address set below reappears
        // in the log as 001A2B3C4D5E.
        fp.machine.drives = {{"D:", tmp.Folder() + "data/", 4096 * kMiB}};
        fp.machine.adapters = {{}};
        fp.machine.adapters[0].address = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        launcher.log.SetPath(tmp.Folder() + "log.txt");
        launcher.values = app::RunTimeValues::From(profile);
    }
    void Build(update::UpdateState workerState = update::UpdateState::UpToDate) {
        update::WorkerSetup setup;
        // startInstead replaces the thread start with nothing, so the shared state stays as the
        // test set it and the login window meets a worker that is up to date, still fetching or
        // not yet begun.
        setup.startInstead = [] {};
        launcher.update.CreateWorker(std::move(setup));
        launcher.update.Shared().State = workerState;
        launcher.BuildBackground();
        launcher.BuildLoginWindow();
        launcher.BuildGameWindow();
        // The ad report logs from its own thread; waiting here keeps its entry from arriving while
        // a test clears or compares the log.
        launcher.reports.Wait();
    }
    login::Tkplloginfrm& Login() { return *launcher.loginForm; }
    platform::Form& Background() { return launcher.background->Form(); }
    fake::FakeWebBrowser& Browser() {
        return static_cast<fake::FakeWebBrowser&>(Login().wbrwsrwth1());
    }
    std::string LogText() { return fake::ReadFile(app::FsPath(launcher.log.Path())); }
    void ClearLog() { std::filesystem::remove(app::FsPath(launcher.log.Path())); }
    // Log entries without their time stamps (an entry may hold line breaks of its own), less
    // the ad report's, which its own thread writes in no fixed order with the others.
    std::vector<std::string> LogLines() {
        const std::string stamp = "2026-12-15 09:05:07 ";
        std::vector<std::string> lines;
        const std::string text = LogText();
        std::size_t pos = 0;
        while (pos < text.size()) {
            // An entry ends where a CRLF is followed by the fixed stamp; a CRLF inside an entry
            // does not match. The last entry has no successor, so its end is the text size less
            // its own CRLF. This depends on fp.sys.localTime staying unchanged; AdvanceClock moves
            // a different clock.
            std::size_t end = text.find("\r\n" + stamp, pos);
            if (end == std::string::npos) {
                end = text.size() - 2;
            }
            std::string line = text.substr(pos + stamp.size(), end - pos - stamp.size());
            if (!line.starts_with("sendad:")) {
                lines.push_back(std::move(line));
            }
            pos = end + 2;
        }
        return lines;
    }
    int Count(const std::string& line) {
        int n = 0;
        for (const auto& l : LogLines()) {
            n += l == line ? 1 : 0;
        }
        return n;
    }
    // Shows the launcher the way the message loop shows its main form.
    void ShowLauncher() { Background().Show(); }

    fake::TempDir tmp;
    fake::FakePlatform fp;
    // The launcher sees later changes to this object, which the tests that set CloseButtonHides or
    // ClientKind rely on. It is declared before the launcher so that it also outlives it.
    app::BuildProfile profile = fake::TestProfile();
    app::Launcher launcher{fp.platform, profile};
};

TEST_F(LoginScreen, ConstructionWithTheShippedResources) {
    Build();
    EXPECT_EQ(launcher.BackgroundPictureSize().width, 1199);
    EXPECT_EQ(launcher.BackgroundPictureSize().height, 703);
    // Sizes and positions come from three sources: the background picture gives the form its 1199
    // by 703, the layout text gives the browser its rectangle and the buttons their corner, and
    // the skins give the buttons their size, 29 by 55 for the close button instead of the design's
    // 20 by 20.
    EXPECT_EQ(Login().Form().Bounds().width, 1199);
    EXPECT_EQ(Login().Form().Bounds().height, 703);
    EXPECT_EQ(Login().wbrwsrwth1().Bounds(), (Rect{299, 189, 847, 487}));
    EXPECT_FALSE(Login().lblVer().Visible());
    EXPECT_EQ(Login().smgbtnclose().Bounds(), (Rect{1144, 198, 29, 55}));
    EXPECT_EQ(Login().smgbtnmini().Bounds(), (Rect{1144, 259, 29, 56}));
    for (auto* link : {&Login().smgbtnmainweb(), &Login().smgbtnkefu(), &Login().smgbtnbbs(),
                       &Login().smgbtnchongzhi(), &Login().smgbtnother()}) {
        EXPECT_FALSE(link->Visible());
    }
    auto& form = static_cast<fake::FakeForm&>(Login().Form());
    EXPECT_EQ(form.color, platform::kFuchsia);
    EXPECT_TRUE(form.colorKeyed);
    EXPECT_TRUE(form.DoubleBuffered());
    EXPECT_TRUE(Login().wbrwsrwth1().DoubleBuffered());
    EXPECT_TRUE(Login().trycn1().Visible());
    const auto& menu = static_cast<fake::FakePopupMenu&>(Login().pm1());
    std::vector<std::string> captions;
    for (const auto& item : menu.items) {
        captions.push_back(item.caption + "|" + item.shortcut);
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"刷新|F5", "隐藏/显示|F9", "清理缓存|",
                                                  "打开HOSTS|", "-|", " 退出|"}));

    const auto lines = LogLines();
    // Checked first because the indexing below would run past the end of a shorter list. The order
    // is fixed: parameters, layout text, browser size, window order.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "app param:(" + fake::Logged(tmp.Folder()) + "data/vrtqgame/hxz/):(001A2B3C4D5E)");
    EXPECT_EQ(lines[1], "config ini:" + fake::Logged(fake::ShippedLayoutText()));
    EXPECT_EQ(lines[2], "back web window size:299,189,847,487");
    EXPECT_EQ(lines[3], "setwindowpos!");
    EXPECT_TRUE(std::filesystem::exists(
        app::FsPath(tmp.Folder() + "data/vrtqgame/hxz/6072_pm_config.ini")));
    ASSERT_EQ(fp.sys.shellLinks.size(), 1u);
    EXPECT_EQ(fp.sys.shellLinks[0].linkPath, tmp.Folder() + "Desktop/6072星澜录极速登录器.lnk");
    EXPECT_EQ(fp.sys.shellLinks[0].description, "6072星澜录极速登录器");
    EXPECT_EQ(fp.sys.shellLinks[0].target, fp.sys.programPath);
    EXPECT_EQ(fp.sys.shellLinks[0].arguments, "");
    EXPECT_TRUE(fp.app.messageBoxes.empty());
}

TEST_F(LoginScreen, ShortcutOnlyForACopyThatIsNotInstalledAndHasAPage) {
    std::ofstream(tmp.Path() / "prog" / "vnupdatehxz.exe").close();
    Build();
    EXPECT_TRUE(fp.sys.shellLinks.empty());

    fake::FakePlatform other;
    app::Launcher l(other.platform, profile);
    // An empty page address is the second reason for leaving the shortcut out, tested on a
    // platform whose list of links starts empty.
    l.values.LoginPageUrl = "";
    l.log.SetPath(tmp.Folder() + "log.txt");
    l.BuildLoginWindow();
    EXPECT_TRUE(other.sys.shellLinks.empty());
}

TEST_F(LoginScreen, WithoutSkinsTheButtonsKeepTheirDesignPictures) {
    for (const char* skin :
         {"closeup", "closedown", "closeover", "miniup", "minidown", "miniover"}) {
        fp.resources.items.erase(skin);
    }
    fp.resources.items.erase("memconfig");
    Build();
    EXPECT_EQ(Login().smgbtnclose().Bounds(), (Rect{866, 161, 20, 20}));
    EXPECT_EQ(Login().smgbtnmini().Bounds(), (Rect{838, 161, 20, 20}));
    EXPECT_EQ(Login().wbrwsrwth1().Bounds(), (Rect{258, 205, 672, 384}));
    EXPECT_TRUE(Login().lblVer().Visible());
}

TEST_F(LoginScreen, BackgroundPictureErrorsAreShownAndTheLauncherGoesOn) {
    struct Case {
        const char* bytes;  // null: no resource
        const char* message;
    };
    // The three failures are told apart by their message: no resource, a resource whose stream
    // fails, which this special text brings about, and bytes that are no usable picture. With no
    // picture the reported size is 0 and the login form keeps 956 by 611.
    const Case cases[] = {
        {nullptr, "dlqbg :load error!"},
        {"stream-error", "dlqbg :stream load error!"},
        {"GIF89a not a png", "dlqbg :image load error!"},
    };
    for (const auto& c : cases) {
        fake::FakePlatform local;
        fake::InstallShippedResources(local);
        if (c.bytes) {
            local.resources.items["dlqbg"] = c.bytes;
        } else {
            local.resources.items.erase("dlqbg");
        }
        app::Launcher l(local.platform, profile);
        l.log.SetPath(tmp.Folder() + "log.txt");
        l.BuildBackground();
        l.BuildLoginWindow();
        ASSERT_EQ(local.app.messageBoxes.size(), 1u) << c.message;
        EXPECT_EQ(local.app.messageBoxes[0].text, c.message);
        EXPECT_EQ(l.BackgroundPictureSize().width, 0);
        EXPECT_EQ(l.loginForm->Form().Bounds().width, 956);
        EXPECT_EQ(l.loginForm->Form().Bounds().height, 611);
    }
}

TEST_F(LoginScreen, OpacityOutsideZeroToHundredCountsAsHundred) {
    Build();
    // Half of 255 is 127.5 and rounds up to 128. Zero is a valid percentage and gives alpha 0, so
    // it must not be treated like -5, which counts as 100.
    for (auto [percent, alpha] : {std::pair{100, 255}, {150, 255}, {-5, 255}, {50, 128}, {0, 0}}) {
        launcher.background->LoadLayeredImage("dlqbg", percent);
        EXPECT_EQ(launcher.background->BlendAlpha(), alpha) << percent;
    }
}

TEST_F(LoginScreen, TheLoginWindowFollowsTheBackgroundWindow) {
    Build();
    ShowLauncher();
    auto& bg = static_cast<fake::FakeForm&>(Background());
    auto& login = static_cast<fake::FakeForm&>(Login().Form());
    EXPECT_TRUE(login.Visible());
    // Centred on the 1366 x 768 screen; the login window, centred by its own rule (84, 32),
    // ends on the background window's corner.
    EXPECT_EQ(bg.Bounds(), (Rect{83, 32, 1199, 703}));
    EXPECT_EQ(login.Bounds(), (Rect{83, 32, 1199, 703}));
    bg.MoveBy(40, -10);
    EXPECT_EQ(login.Bounds().left, 123);
    EXPECT_EQ(login.Bounds().top, 22);

    login.MoveBy(5, 5);  // another program moves the login window alone: undone at once
    EXPECT_EQ(login.Bounds().left, 123);
    EXPECT_EQ(login.Bounds().top, 22);

    // Following stops while the background window is hidden, so the shift stays: 123 + 5 gives
    // 128, and 100 ms of timers do not undo it.
    bg.Hide();
    login.MoveBy(5, 5);
    fp.app.AdvanceClock(100);
    EXPECT_EQ(login.Bounds().left, 128);

    bg.Show();
    bg.events.onMouseDown(1, 10, 10);
    EXPECT_EQ(bg.dragMoves, 1);
}

TEST_F(LoginScreen, FirstShowingLoadsThePageOnce) {
    Build();
    ClearLog();
    ShowLauncher();
    const std::string page = launcher.values.LoginPageUrl;
    // The browser opens the address with its scheme.
    EXPECT_EQ(Browser().navigations, (std::vector<std::string>{platform::WithDefaultScheme(page)}));
    EXPECT_EQ(Login().lblVer().Caption(), "ver:1.0.8.0");
    EXPECT_TRUE(Browser().silent);
    EXPECT_FALSE(Browser().hostUi.scrollBars || Browser().hostUi.flatScrollBars ||
                 Browser().hostUi.border3d || Browser().hostUi.contextMenu);
    // The comparison covers the first four entries and leaves open what showing the windows logs
    // after them. The update worker starts before the page is requested, and the watchdog timer
    // starts after the request.
    auto lines = LogLines();
    const std::vector<std::string> start(lines.begin(), lines.begin() + 4);
    EXPECT_EQ(start, (std::vector<std::string>{"UpdateSelfThread.Start", "call LoginWeb:" + page,
                                               "LoginWeb:" + page, "timer check start"}));
    EXPECT_TRUE(Login().tmr1().Enabled());

    Login().Form().Hide();
    Background().Hide();
    ShowLauncher();
    EXPECT_EQ(Browser().navigations.size(), 1u);
}

TEST_F(LoginScreen, NoUpdateMarksTheWorkerUpToDateOnFirstShow) {
    launcher.start.AutoUpdate = false;
    // With updates off, the first showing turns Starting into code 2, the code of UpToDate, and
    // sets Started although no start is logged. The page display then has no unfinished worker to
    // wait for.
    Build(update::UpdateState::Starting);
    ShowLauncher();
    EXPECT_EQ(launcher.update.Shared().StateCode(), 2);
    EXPECT_TRUE(launcher.update.Shared().Started);
    EXPECT_EQ(Count("UpdateSelfThread.Start"), 0);
}

TEST_F(LoginScreen, ALoadedPageIsShownWhenTheDocumentCompletes) {
    Build(update::UpdateState::UpToDate);
    ShowLauncher();
    Browser().SetBounds({0, 0, 10, 10});  // the page may move the browser while loading
    // In the entry DownloadOk[4,0] the 4 is this ready state and the 0 stands for no navigation
    // error; after an error the second number is -1. With the worker up to date the event itself
    // stops the timer, shows the page and restores the browser bounds, without waiting for a tick.
    Browser().readyState = 4;
    ClearLog();
    Browser().onDocumentComplete(Browser().LocationUrl(), true);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "login DownloadOk[4,0]", "timer check stop",
                              "timer check login DownloadOk(show_web):state===============2",
                              "web window size:299,189,847,487"}));
    EXPECT_FALSE(Login().tmr1().Enabled());
    EXPECT_EQ(Browser().Bounds(), (Rect{299, 189, 847, 487}));

    // F5 after a successful load: logged again, still loaded, shown on the next tick.
    ClearLog();
    Login().LoginWeb(launcher.values.LoginPageUrl);
    EXPECT_EQ(Login().Watchdog().State(), login::PageLoad::Loaded);
    fp.app.AdvanceClock(200);
    EXPECT_EQ(Count("timer check stop"), 1);
}

TEST_F(LoginScreen, TheWorkerIsWaitedForBriefly) {
    Build(update::UpdateState::Fetching);
    ShowLauncher();
    Browser().readyState = 4;
    // The wait starts when the document completes and lasts past 200 ms.
    Browser().onDocumentComplete(Browser().LocationUrl(), true);
    EXPECT_TRUE(Login().tmr1().Enabled());
    EXPECT_EQ(Count("timer check login DownloadOk,wait update ver info!"), 1);
    // Ticks come every 200 ms and the wait must exceed 200 ms: the tick at 200 still waits, the
    // one at 400 shows the page with state 1, although the worker is still fetching.
    fp.app.AdvanceClock(200);
    EXPECT_TRUE(Login().tmr1().Enabled());
    fp.app.AdvanceClock(200);
    EXPECT_FALSE(Login().tmr1().Enabled());
    EXPECT_EQ(Count("timer check login DownloadOk(show_web):state===============1"), 1);

    // A second load in the same process never logs the wait line again.
    Login().LoginWeb(launcher.values.LoginPageUrl);
    fp.app.AdvanceClock(1000);
    EXPECT_EQ(Count("timer check login DownloadOk,wait update ver info!"), 1);
}

TEST_F(LoginScreen, NavigationErrorsAreRefreshedAtGrowingIntervals) {
    Build();
    ShowLauncher();
    const std::uint64_t start = fp.clock.now;
    bool cancel = false;
    Browser().onNavigateError("http://127.0.0.1:8072/hxz/login/index.php", true,
                              {404, platform::NavigationFailure::HttpStatus}, cancel);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(Login().Watchdog().State(), login::PageLoad::Failed);
    EXPECT_EQ(Count("login url(http://127.0.0.1:8072/hxz/login/index.php) error:404"), 1);

    // A completed document does not clear the error.
    Browser().readyState = 4;
    Browser().onDocumentComplete("", true);
    EXPECT_EQ(Count("login DownloadOk[4,-1]"), 1);
    EXPECT_EQ(Login().Watchdog().State(), login::PageLoad::Failed);

    // The first refresh comes 4000 ms after the last activity (the load), then 5000, 6000 ...
    std::vector<std::uint64_t> refreshTimes;
    int seen = 0;
    // The bound of 5000 steps, 1,000 seconds of fake time, ends the loop if refreshes stop coming;
    // 22 of them need about 320 seconds. Stepping by one timer interval lets the changed count
    // give the time of each refresh.
    for (int step = 0; step < 5000 && refreshTimes.size() < 22; ++step) {
        fp.app.AdvanceClock(200);
        if (Browser().refreshes != seen) {
            seen = Browser().refreshes;
            refreshTimes.push_back(fp.clock.now - start);
        }
    }
    ASSERT_EQ(refreshTimes.size(), 22u);
    // The interval is 3000 ms plus 1000 ms for each attempt, and it has to be exceeded at a 200 ms
    // tick: attempt 1 gives 4000 and a refresh at 4200, attempt 2 gives 5000 and a gap of 5200.
    // From attempt 20 on it stays at 23000, hence 23200; the cap keeps the wait from growing
    // without end.
    EXPECT_EQ(refreshTimes[0], 4200u);  // first tick more than 4000 ms after the load
    EXPECT_EQ(refreshTimes[1] - refreshTimes[0], 5200u);
    EXPECT_EQ(refreshTimes[2] - refreshTimes[1], 6200u);
    EXPECT_EQ(refreshTimes[21] - refreshTimes[20], 23200u);  // capped at 20 attempts
    EXPECT_EQ(Login().Watchdog().LoadAttempts(), 20);
    EXPECT_EQ(Count("timer check login do:Refresh"), 22);
    EXPECT_EQ(Login().Watchdog().State(), login::PageLoad::Loading);
}

TEST_F(LoginScreen, QuietPeriodAfterADownloadCountsAsLoaded) {
    Build();
    ShowLauncher();
    Browser().onDownloadBegin();
    Browser().onStatusTextChange("");
    Browser().onDownloadComplete();
    EXPECT_EQ(Count("login DownloadBegin"), 1);
    EXPECT_EQ(Count("login DownloadComplete==1"), 1);
    EXPECT_EQ(LogText().find("StatusText"), std::string::npos);
    // Activity lies 1000 ms in the future: quiet 500 ms after that.
    fp.app.AdvanceClock(1400);
    EXPECT_EQ(Login().Watchdog().State(), login::PageLoad::Loading);
    // The activity mark at 1000 ms and the quiet time of 500 ms make 1500, so the tick at 1600 is
    // the first to count as loaded. The next one, at 1800, stops the timer.
    fp.app.AdvanceClock(200);
    EXPECT_EQ(Login().Watchdog().State(), login::PageLoad::Loaded);
    EXPECT_EQ(Count("timer check login DownloadComplete set load ok(500)!!!****"), 1);
    fp.app.AdvanceClock(200);
    EXPECT_FALSE(Login().tmr1().Enabled());
}

TEST_F(LoginScreen, TheTickWrapNeitherBlocksNorHurries) {
    fp.clock.now = 0xFFFFFFFFull - 1000;  // the 32-bit tick wraps a second from now
    Build();
    ShowLauncher();
    Browser().onDownloadComplete();
    // The activity mark lies at 0xFFFFFFFF and the wrapped tick reads 399 after this step.
    // Subtracted in 32 bits this gives 400 ms, still below 500, so the state stays Loading;
    // comparing the raw values would go wrong around the wrap.
    fp.app.AdvanceClock(1400);
    EXPECT_EQ(Login().Watchdog().State(), login::PageLoad::Loading);
    EXPECT_EQ(Browser().refreshes, 0);
    fp.app.AdvanceClock(200);
    EXPECT_EQ(Login().Watchdog().State(), login::PageLoad::Loaded);

    fake::FakePlatform other;
    // The page is requested 301 ticks before the counter returns to zero, so 4000 ms later it
    // reads 3699 and the 32-bit difference is exactly 4000, which is not yet enough. The tick at
    // 4200 refreshes once.
    other.clock.now = 0xFFFFFFFFull - 300;
    fake::InstallShippedResources(other);
    app::Launcher l(other.platform, profile);
    l.log.SetPath(tmp.Folder() + "log2.txt");
    l.BuildBackground();
    l.BuildLoginWindow();
    l.background->Form().Show();
    auto& browser = static_cast<fake::FakeWebBrowser&>(l.loginForm->wbrwsrwth1());
    other.app.AdvanceClock(4000);
    EXPECT_EQ(browser.refreshes, 0);
    other.app.AdvanceClock(200);
    EXPECT_EQ(browser.refreshes, 1);

    // Each launcher keeps its own log: the first one's lines stay in its file.
    ClearLog();
    Login().ReloadLoginPage();
    EXPECT_NE(LogText().find("F5 reload login_url!!!"), std::string::npos);
    EXPECT_EQ(fake::ReadFile(app::FsPath(l.log.Path())).find("F5 reload"), std::string::npos);
    EXPECT_NE(fake::ReadFile(app::FsPath(l.log.Path())).find("timer check login do:Refresh"),
              std::string::npos);
}

TEST_F(LoginScreen, NoTimerRunsOnceThePageIsShownAndTheLauncherIsHidden) {
    Build(update::UpdateState::UpToDate);
    ShowLauncher();
    const auto armed = [this] {
        return std::count_if(fp.app.timers.begin(), fp.app.timers.end(),
                             [](const fake::FakeTimer* t) { return t->armed; });
    };
    EXPECT_EQ(armed(), 1);  // the load watchdog
    Browser().readyState = 4;
    Browser().onDocumentComplete(Browser().LocationUrl(), true);
    fp.app.minimized = true;
    static_cast<fake::FakeTrayIcon&>(Login().trycn1()).onDoubleClick();
    ASSERT_FALSE(Login().Form().Visible());
    // With the page shown the watchdog has stopped, and hiding the windows leaves no other timer
    // armed, so an idle launcher does not wake up.
    EXPECT_EQ(armed(), 0);
}

TEST_F(LoginScreen, ShowHideFromTheTray) {
    Build();
    ShowLauncher();
    auto& tray = static_cast<fake::FakeTrayIcon&>(Login().trycn1());
    // The minimized state survives hiding; the second double click has to clear it, or the windows
    // would be shown on a minimized application.
    fp.app.minimized = true;
    tray.onDoubleClick();
    EXPECT_FALSE(Background().Visible());
    EXPECT_FALSE(Login().Form().Visible());
    EXPECT_FALSE(launcher.LauncherShown());
    fp.app.windowCalls.clear();
    fp.app.foreground = 0;  // another program took the foreground meanwhile
    tray.onDoubleClick();
    EXPECT_TRUE(Background().Visible());
    EXPECT_TRUE(Login().Form().Visible());
    EXPECT_FALSE(fp.app.minimized);
    EXPECT_FALSE(launcher.gameForm->Form().Visible());
    // Showing arranges the windows (from the login window's showing and from the command).
    EXPECT_EQ(fp.app.windowCalls,
              (std::vector<std::string>{"top:TDLGBG", "topmost:Tkplloginfrm", "foreground:TDLGBG",
                                        "top:TDLGBG", "topmost:Tkplloginfrm"}));
    EXPECT_EQ(fp.app.foreground, Background().Handle());
    EXPECT_EQ(Browser().navigations.size(), 1u);  // showing again does not reload

    // With a game running only the game window changes.
    launcher.gameForm->SetRunning(true);
    // Both launcher windows are hidden first, so the last two checks prove that the command
    // toggles the game window and leaves them alone.
    Background().Hide();
    Login().Form().Hide();
    launcher.gameForm->Form().Show();
    Login().mniNShowHideClick();
    EXPECT_FALSE(launcher.gameForm->Form().Visible());
    Login().mniNShowHideClick();
    EXPECT_TRUE(launcher.gameForm->Form().Visible());
    EXPECT_FALSE(Background().Visible());
    EXPECT_FALSE(Login().Form().Visible());
}

TEST_F(LoginScreen, QuittingAsksFirst) {
    Build();
    auto& close = static_cast<fake::FakeImageButton&>(Login().smgbtnclose());
    // The answer is placed in the fake before the click, since the handler asks within that call.
    // Cancel leaves the application running; Ok after the menu entry ends it.
    fp.app.messageBoxAnswers = {platform::MsgResult::Cancel};
    close.onClick();
    ASSERT_EQ(fp.app.messageBoxes.size(), 1u);
    const auto& box = fp.app.messageBoxes[0];
    EXPECT_EQ(box.text, "正在游戏中，是否确认退出游戏《星澜录》？");
    EXPECT_EQ(box.caption, "提示");
    EXPECT_EQ(box.buttons, platform::MsgButtons::OkCancel);
    EXPECT_EQ(box.icon, platform::MsgIcon::Question);
    EXPECT_EQ(box.defaultButton, 1);
    EXPECT_FALSE(fp.app.terminated);

    fp.app.messageBoxAnswers = {platform::MsgResult::Ok};
    static_cast<fake::FakePopupMenu&>(Login().pm1()).Click(" 退出");
    EXPECT_TRUE(fp.app.terminated);

    fake::FakePlatform other;
    app::Launcher l(other.platform, profile);
    l.log.SetPath(tmp.Folder() + "log2.txt");
    l.BuildLoginWindow();
    // Messages from building the window are removed, so the empty list below proves that closing
    // asks no question.
    other.app.messageBoxes.clear();
    l.loginForm->Form().Close();  // closing the login window by any means ends the launcher
    EXPECT_TRUE(other.app.terminated);
    EXPECT_TRUE(other.app.messageBoxes.empty());
}

TEST_F(LoginScreen, CloseButtonHidesWhenTheProfileSaysSo) {
    profile.CloseButtonHides = true;
    Build();
    ShowLauncher();
    static_cast<fake::FakeImageButton&>(Login().smgbtnclose()).onClick();
    EXPECT_TRUE(fp.app.messageBoxes.empty());
    EXPECT_FALSE(Login().Form().Visible());
}

TEST_F(LoginScreen, WindowOrderWhileTheFlashPromptIsOpen) {
    Build();
    // While the prompt is open the login window is raised with the ordinary top order instead of
    // topmost, since a topmost window would stay above a prompt that is not topmost.
    launcher.loginForm->MessageBoxShowing = true;
    fp.app.windowCalls.clear();
    ClearLog();
    Login().Form().events.onActivate();
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"setwindowpos on messagebox!"}));
    EXPECT_EQ(fp.app.windowCalls, (std::vector<std::string>{"top:TDLGBG", "top:Tkplloginfrm"}));
}

TEST_F(LoginScreen, MenuCommands) {
    Build();
    ShowLauncher();
    auto& menu = static_cast<fake::FakePopupMenu&>(Login().pm1());
    ClearLog();
    menu.Click("刷新");
    EXPECT_EQ(Count("F5 reload login_url!!!"), 1);
    EXPECT_EQ(Browser().navigations.size(), 2u);
    launcher.gameForm->SetRunning(true);
    menu.Click("刷新");
    EXPECT_EQ(Browser().navigations.size(), 2u);

    menu.Click("打开HOSTS");
    ASSERT_EQ(fp.shell.opens.size(), 1u);
    EXPECT_EQ(fp.shell.opens[0].action, fake::FakeShell::Action::HostsFile);
    EXPECT_EQ(fp.shell.opens[0].owner, Login().Form().Handle());

    static_cast<fake::FakeImageButton&>(Login().smgbtnother()).onClick();
    EXPECT_EQ(fp.shell.opens.back().file, "iexplore.exe");
    EXPECT_EQ(fp.shell.opens.back().action, fake::FakeShell::Action::Program);
    EXPECT_EQ(fp.shell.opens.back().parameters, "");

    static_cast<fake::FakeImageButton&>(Login().smgbtnmini()).onClick();
    EXPECT_TRUE(fp.app.minimized);
}

TEST_F(LoginScreen, RightClicksOverTheLoginPageNeverReachIt) {
    Build();
    using Kind = platform::QueuedMessage::Kind;
    const platform::QueuedMessage overPage{.kind = Kind::RightButtonDown,
                                           .target = Browser().Handle()};
    // The message names the window under the mouse, here a child of the page, so the hook has to
    // climb the parents to find the browser. Comparing the target with the browser handle alone
    // would let this click through.
    fp.app.parents[0x9999] = Browser().Handle();  // a child window of the page (a plug-in)
    const platform::QueuedMessage overPlugin{.kind = Kind::RightButtonDown, .target = 0x9999};
    const platform::QueuedMessage overGame{.kind = Kind::RightButtonDown,
                                           .target = launcher.gameForm->Form().Handle()};
    const platform::QueuedMessage leftClick{.kind = Kind::Other, .target = Browser().Handle()};

    // The same message passes while the login window is hidden. After showing, the browser and its
    // child are covered, while the game window and other kinds of message stay untouched.
    EXPECT_FALSE(app::SuppressRightClickHook(launcher, overPage));  // login window hidden
    ShowLauncher();
    EXPECT_TRUE(app::SuppressRightClickHook(launcher, overPage));
    EXPECT_TRUE(app::SuppressRightClickHook(launcher, overPlugin));
    EXPECT_FALSE(app::SuppressRightClickHook(launcher, overGame));
    EXPECT_FALSE(app::SuppressRightClickHook(launcher, leftClick));
}

TEST_F(LoginScreen, HotKeyAndReloadKeyThroughTheMessageFilter) {
    Build();
    ShowLauncher();
    using Kind = platform::QueuedMessage::Kind;
    const platform::QueuedMessage f9{.kind = Kind::HotKey, .key = platform::vk::F9};
    const platform::QueuedMessage f5{
        .kind = Kind::KeyDown, .target = Browser().Handle(), .key = platform::vk::F5};
    // The hot key hides the windows but is reported as not handled, so the message continues on
    // its way. It carries no target window, whereas F5 is addressed to the browser.
    EXPECT_FALSE(launcher.gameForm->ApplicationMessageFilter(f9).handled);
    EXPECT_FALSE(Login().Form().Visible());
    launcher.gameForm->ApplicationMessageFilter(f9);
    EXPECT_TRUE(Login().Form().Visible());

    ClearLog();
    launcher.gameForm->ApplicationMessageFilter(f5);
    EXPECT_EQ(Count("F5 reload login_url!!!"), 1);
    EXPECT_EQ(Browser().navigations.size(), 2u);
    launcher.gameForm->SetRunning(true);
    launcher.gameForm->ApplicationMessageFilter(f5);
    EXPECT_EQ(Browser().navigations.size(), 2u);

    // With the desktop client set in the profile, F9 has no effect even when no game runs: the
    // login window stays visible.
    profile.ClientKind = app::GameClient::DesktopClient;
    launcher.gameForm->SetRunning(false);
    launcher.gameForm->ApplicationMessageFilter(f9);
    EXPECT_TRUE(Login().Form().Visible());
}

TEST_F(LoginScreen, ActivatingTheLoginWindowKeepsTheKeyboardInThePage) {
    Build();
    ShowLauncher();
    fp.app.windowCalls.clear();
    // The login window is already in front, so the windows are just reordered. A foreground call
    // for the background window would take the keyboard away from the page.
    fp.app.foreground = Login().Form().Handle();  // the user clicked into the page
    Login().Form().events.onActivate();
    EXPECT_EQ(fp.app.windowCalls, (std::vector<std::string>{"top:TDLGBG", "topmost:Tkplloginfrm"}));
    EXPECT_EQ(fp.app.foreground, Login().Form().Handle());

    fp.app.foreground = 0;  // another program is in front
    fp.app.windowCalls.clear();
    // Now a different program is in front, so the order calls are followed by one that brings the
    // background window forward; it comes last, after the stacking is settled.
    Background().events.onActivate();
    EXPECT_EQ(fp.app.windowCalls, (std::vector<std::string>{"top:TDLGBG", "topmost:Tkplloginfrm",
                                                            "foreground:TDLGBG"}));
}
