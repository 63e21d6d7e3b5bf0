/*
 * Follows the game window through a launcher built on a fake platform: created hidden, opened by a
 * boot address on the login page, sized and titled by commands from the game page, and closed
 * again when that page leads back to the login page. The tests feed addresses, clicks and system
 * requests into the window's handlers and read the outcome from the fake forms and browsers. Three
 * things carry state between the steps: launcher.game with the zone and address, the "param"
 * section with the saved geometry, and the log. Geometry is saved only after the first showing has
 * placed the window, so a test has to start the game or set WindowPlaced first.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "app/Log.h"
#include "game/Tkplgamefrm.h"
#include "launcher/Launcher.h"
#include "login/TDLGBG.h"
#include "login/Tkplloginfrm.h"
#include "update/TThreadUpdateSelf.h"

using namespace hxz;
using platform::Rect;

namespace {
// A 64-bit type, because 4096 * kMiB is 4294967296 and no longer fits into 32 bits.
constexpr std::uint64_t kMiB = 1048576;
const std::string kHost = "http://127.0.0.1:8072";
}  // namespace

// Start-up's windows with a game started from the login page.
class GameWindow : public ::testing::Test {
protected:
    // The order follows what the later steps read: resources, folders and paths first, then the
    // values taken from the profile, then the update worker and its state, and the windows last.
    void SetUp() override {
        fake::InstallShippedResources(fp);
        std::filesystem::create_directories(tmp.Path() / "prog");
        std::filesystem::create_directories(tmp.Path() / "data");
        fp.sys.programPath = tmp.Folder() + "prog/hxzlogin";
        fp.sys.desktopFolder = tmp.Folder() + "Desktop";
        fp.machine.drives = {{"D:", tmp.Folder() + "data/", 4096 * kMiB}};
        fp.machine.adapters = {{}};
        launcher.log.SetPath(tmp.Folder() + "log.txt");
        launcher.start.UpdateParamPath = tmp.Folder() + "param.ini";
        // As start-up does: the run-time values follow the finished build profile.
        launcher.values = app::RunTimeValues::From(profile);
        update::WorkerSetup setup;
        // Does nothing when called. Together with the state set by hand below, the windows begin
        // with the update already settled.
        setup.startInstead = [] {};
        launcher.update.CreateWorker(std::move(setup));
        launcher.update.Shared().State = update::UpdateState::UpToDate;
        launcher.BuildBackground();
        launcher.BuildLoginWindow();
        launcher.BuildGameWindow();
        // Shown here so that a test can see the game's start hide it and the way back show it
        // again.
        launcher.background->Form().Show();
    }
    game::Tkplgamefrm& Game() { return *launcher.gameForm; }
    login::Tkplloginfrm& Login() { return *launcher.loginForm; }
    fake::FakeWebBrowser& GameBrowser() {
        return static_cast<fake::FakeWebBrowser&>(Game().wbrwsrwth_game());
    }
    fake::FakeWebBrowser& LoginBrowser() {
        return static_cast<fake::FakeWebBrowser&>(Login().wbrwsrwth1());
    }
    std::string LogText() { return fake::ReadFile(app::FsPath(launcher.log.Path())); }
    bool Logged(const std::string& line) { return LogText().find(line) != std::string::npos; }
    // A key that was never written reads as empty text, which is how the tests recognise that
    // nothing has been saved.
    std::string Param(const char* key) {
        return fp.profiles.ReadString(launcher.start.UpdateParamPath, "param", key, "");
    }
    // Calls the handler directly. True means that the launcher cancelled the navigation, as it
    // does when it takes over a boot address.
    bool LoginNavigates(const std::string& url) {
        bool cancel = false;
        Login().wbrwsrwth1BeforeNavigate2(url, true, cancel);
        return cancel;
    }
    // True means that the launcher consumed the address as a command; false lets an ordinary page
    // open.
    bool GameNewWindow(const std::string& url) {
        bool cancel = false;
        Game().wbrwsrwth_gameNewWindow3(url, cancel);
        return cancel;
    }
    // Returns void because a fatal assertion needs that. If it fails, it leaves only this helper
    // and the calling test goes on.
    void StartGame() {
        ASSERT_TRUE(LoginNavigates(kHost + "/hxz/zelkor_gameboot.php?zoneid=12&x=1"));
    }

    fake::TempDir tmp;
    fake::FakePlatform fp;
    // The launcher works on this very object: a test may change a field after SetUp and the
    // handlers see the change.
    app::BuildProfile profile = fake::TestProfile();
    app::Launcher launcher{fp.platform, profile};
};

TEST_F(GameWindow, CreatedHiddenWithItsTitleBar) {
    EXPECT_FALSE(Game().Form().Visible());
    EXPECT_EQ(Game().Form().Caption(), "6072星澜录");
    EXPECT_EQ(Game().stlbr_title().Caption(), "6072星澜录");
    EXPECT_EQ(fp.app.Title(), "6072星澜录极速登录器");
    EXPECT_EQ(Game().stlbr_title().Bounds(), (Rect{29, 5, 801, 13}));
    const platform::FontSpec& titleFont = static_cast<fake::FakeLabel&>(Game().stlbr_title()).font;
    EXPECT_EQ(titleFont.name, "Tahoma");
    EXPECT_TRUE(titleFont.bold);
    EXPECT_TRUE(Game().smgbtnmax().Visible());
    EXPECT_FALSE(Game().smgbtnhuifu().Visible());
    // The positions follow from a window of 1024 x 600: 1024 - 20 = 1004 for the close button, and
    // 1024 - 6 = 1018 by 600 - 27 = 573 for the browser.
    EXPECT_EQ(Game().smgbtnclose().Bounds(), (Rect{1004, 2, 18, 18}));
    EXPECT_EQ(Game().wbrwsrwth_game().Bounds(), (Rect{3, 24, 1018, 573}));
    using Picture = platform::ImageButton::Picture;
    EXPECT_EQ(static_cast<fake::FakeImageButton&>(Game().titleimage()).pictures[Picture::Normal],
              "png:gameicon");
    EXPECT_TRUE(static_cast<fake::FakeImageButton&>(Game().titleimage()).passesPointer);
    const auto& restore = static_cast<fake::FakeImageButton&>(Game().smgbtnhuifu()).pictures;
    // Comparing the whole map also rules out a picture for any other state.
    EXPECT_EQ(restore, (std::map<Picture, std::string>{{Picture::Normal, "png:grestoreup"},
                                                       {Picture::Pressed, "png:grestoredown"},
                                                       {Picture::Hover, "png:grestoreover"}}));
    const auto& menu = static_cast<fake::FakePopupMenu&>(Game().pm1());
    // Each entry is joined as caption, bar, shortcut, so one comparison covers order, texts and
    // shortcuts. The "-" entries are the separators.
    std::vector<std::string> captions;
    for (const auto& item : menu.items) {
        captions.push_back(item.caption + "|" + item.shortcut);
    }
    EXPECT_EQ(captions,
              (std::vector<std::string>{"刷新|F5", "隐藏/显示|F9", "清理缓存|", "打开HOSTS|", "-|",
                                        "重置窗口|", "-|", " 退出|"}));
}

TEST_F(GameWindow, AGameBootOnTheLoginPageOpensTheGameWindow) {
    const std::string boot = kHost + "/hxz/zelkor_gameboot.php?zoneid=12&x=1";
    StartGame();
    EXPECT_FALSE(Login().Form().Visible());
    EXPECT_FALSE(launcher.background->Form().Visible());
    EXPECT_TRUE(Game().Form().Visible());
    EXPECT_TRUE(launcher.game.Running());
    EXPECT_EQ(launcher.game.Zone(), "12");
    // The boot address has two parameters, so the launcher's query is appended, and this longer
    // form is what the game records and loads.
    const std::string url = boot + "&exeparam_showlogin=5&g_ad_pm_id=";
    EXPECT_EQ(launcher.game.Address(), url);
    // The list fixes both the address and the count: starting the game navigates twice. A later
    // test relies on this when it expects a reload to be the third.
    EXPECT_EQ(GameBrowser().navigations, (std::vector<std::string>{url, url}));
    EXPECT_TRUE(GameBrowser().silent);
    EXPECT_FALSE(GameBrowser().hostUi.scrollBars);
    EXPECT_EQ(Game().Form().Caption(), "6072-星澜录-12区");
    EXPECT_EQ(Game().stlbr_title().Caption(), "6072-星澜录-12区");
    // The login browser must be stopped, because the game now runs in the game window's own
    // browser.
    EXPECT_GE(LoginBrowser().stops, 1);
    EXPECT_TRUE(Logged("fix login stop jumpurl:" + url));
    // The first showing places the window at the default geometry before saving starts.
    EXPECT_EQ(Game().Form().Bounds(), (Rect{128, 20, 1110, 688}));
    // Placing the window also changes its bounds. Were that saved, the defaults would be stored as
    // if the user had chosen them.
    EXPECT_EQ(Param("gw"), "");
    EXPECT_TRUE(Game().WindowPlaced);
    // Resetting the window does save, at once and without a move: 1366 - 2 * 128 = 1110.
    Game().mniNresetwinClick();
    EXPECT_EQ(Param("gw"), "1110");
}

TEST_F(GameWindow, AMoveSavesOnceWhenItEnds) {
    StartGame();
    auto& form = static_cast<fake::FakeForm&>(Game().Form());
    // Moves the form without ending the move, as in the middle of a drag.
    form.MoveBy(30, 40);
    EXPECT_EQ(Param("gx"), "") << "saved only when the move ends";
    form.UserMove(2, 2);
    // Both moves are included: 128 + 30 + 2 = 160 and 20 + 40 + 2 = 62.
    EXPECT_EQ(Param("gx"), "160");
    EXPECT_EQ(Param("gy"), "62");
    EXPECT_EQ(Param("gw"), "1110");
    // A maximised window saves nothing.
    Game().smgbtnmaxClick();
    // The stored 160 must survive. Otherwise restoring the window in a later run would use a
    // position that belongs to the maximised state.
    form.UserMove(5, 5);
    EXPECT_EQ(Param("gx"), "160");
}

TEST_F(GameWindow, SavedGeometryIsUsedOnFirstShowing) {
    // Written before the game starts, because the geometry is read when the window is first shown.
    fp.profiles.WriteString(launcher.start.UpdateParamPath, "param", "gx", "10");
    fp.profiles.WriteString(launcher.start.UpdateParamPath, "param", "gy", "20");
    fp.profiles.WriteString(launcher.start.UpdateParamPath, "param", "gw", "800");
    fp.profiles.WriteString(launcher.start.UpdateParamPath, "param", "gh", "600");
    StartGame();
    EXPECT_EQ(Game().Form().Bounds(), (Rect{10, 20, 800, 600}));
    // The zone's right side follows the restored width: 800 - 92 - 2 = 706.
    EXPECT_EQ(Game().TitleZone, (game::Edges{32, 1, 706, 23}));
}

TEST_F(GameWindow, ClientCommandsSizeAndTitleTheWindow) {
    StartGame();
    // A page that is not a command is neither cancelled nor applied.
    EXPECT_FALSE(GameNewWindow(kHost + "/hxz/news.html"));
    EXPECT_TRUE(
        GameNewWindow(kHost + "/hxz/client_command.html?screen=1280*720&server=30&playername=abc"));
    EXPECT_TRUE(Game().FixedSizeMode);
    // Only the size changes. The position is still the default one from the first showing.
    EXPECT_EQ(Game().Form().Bounds(), (Rect{128, 20, 1280, 720}));
    // The player's name goes to the tray's hint and the application's title alike.
    EXPECT_EQ(static_cast<fake::FakeTrayIcon&>(Login().trycn1()).hint, "6072星澜录极速登录器:abc");
    EXPECT_EQ(fp.app.Title(), "6072星澜录极速登录器:abc");
    EXPECT_EQ(Param("gw"), "1280");
    EXPECT_EQ(Param("gh"), "720");
    EXPECT_EQ(launcher.game.Zone(), "30");
    EXPECT_EQ(Game().Form().Caption(), "6072-星澜录-30区:abc");
    auto& form = static_cast<fake::FakeForm&>(Game().Form());
    // The point (50, 5) lies in the title zone, so a window of free size would start a drag here,
    // as it does after the next command.
    Game().FormMouseDown(1, 50, 5);
    EXPECT_EQ(form.dragMoves, 0);
    EXPECT_EQ(form.HitTest(0, 0), platform::HitArea::Client);  // a fixed size does not resize

    // Leaves fixed size mode again. The command names no server and no player, and both count as
    // empty: the zone is cleared and the hint ends after its colon. The caption stays, since there
    // is no zone to build a new one from.
    EXPECT_TRUE(GameNewWindow("client_command.html?screen=0*0"));
    EXPECT_FALSE(Game().FixedSizeMode);
    EXPECT_EQ(launcher.game.Zone(), "");
    EXPECT_EQ(Game().Form().Caption(), "6072-星澜录-30区:abc");
    EXPECT_EQ(static_cast<fake::FakeTrayIcon&>(Login().trycn1()).hint, "6072星澜录极速登录器:");
    Game().FormMouseDown(1, 50, 5);
    EXPECT_EQ(form.dragMoves, 1);
    EXPECT_EQ(form.HitTest(0, 0), platform::HitArea::TopLeft);
    // The window is still 1280 x 720, so (1279, 719) is its last pixel.
    EXPECT_EQ(form.HitTest(1279, 719), platform::HitArea::BottomRight);
    EXPECT_EQ(form.HitTest(500, 12), platform::HitArea::Client);

    EXPECT_TRUE(GameNewWindow("client_command.html?screen=full"));
    EXPECT_TRUE(Game().Maximised());
    EXPECT_EQ(Game().Form().Bounds(), (Rect{0, 0, 1366, 728}));  // the work area's height
    EXPECT_EQ(form.State(), platform::WindowState::Maximized);
    EXPECT_EQ(form.HitTest(0, 0), platform::HitArea::Client);
    EXPECT_EQ(Param("gw"), "1280");  // the maximised size is not saved

    // Only the value 1 asks for a restart.
    EXPECT_TRUE(GameNewWindow("client_command.html?restart=0"));
    EXPECT_TRUE(fp.sys.Starts().empty());
    // A server file that this run did not write is never started, wherever it came from.
    const std::string server = launcher.DataFolder + "hxzhelper.exe";
    // The temporary stream is destroyed at the end of this statement, so the file is complete on
    // disk before the command arrives. The file's existence alone must not be enough to start it.
    std::ofstream(server, std::ios::binary) << "planted";
    EXPECT_TRUE(GameNewWindow("client_command.html?restart=1"));
    EXPECT_TRUE(fp.sys.Starts().empty());
    EXPECT_TRUE(Logged(fake::Logged("companion not written by this run, not started:" + server)));
    // The path in this list is what makes the difference: the same file and the same command now
    // lead to a start, in the data folder.
    launcher.companions.CompanionsWritten.push_back(server);
    EXPECT_TRUE(GameNewWindow("client_command.html?restart=1"));
    const auto starts = fp.sys.Starts();
    // Ends the test before starts[0] is read from an empty list.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, server);
    EXPECT_EQ(starts[0].folder, launcher.DataFolder);
}

TEST_F(GameWindow, BackToTheLoginPageAndReload) {
    StartGame();
    // Cleared so that back() below can only return a navigation made by this test.
    LoginBrowser().navigations.clear();
    Login().mniNreloadwebClick();
    // Two navigations from starting the game and one from the reload.
    EXPECT_EQ(GameBrowser().navigations.size(), 3u);
    EXPECT_TRUE(Logged("F5 reload game_url!!!"));

    bool cancel = false;
    // A boot address with an empty zone goes ahead and clears the zone, but the caption keeps the
    // last one.
    Game().wbrwsrwth_gameBeforeNavigate2(kHost + "/hxz/zelkor_gameboot.php?zoneid=", cancel);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(launcher.game.Zone(), "");
    EXPECT_EQ(Game().Form().Caption(), "6072-星澜录-12区");

    // The login page the settings file named is the one loaded again, not the build's.
    launcher.values.LoginPageUrl = "127.0.0.1:8072/hxz/login/index.php?from=settings";
    Game().wbrwsrwth_gameBeforeNavigate2(kHost + "/hxz/login/index.php", cancel);
    EXPECT_TRUE(cancel);
    EXPECT_FALSE(Game().Form().Visible());
    EXPECT_TRUE(Login().Form().Visible());
    EXPECT_TRUE(launcher.background->Form().Visible());
    EXPECT_FALSE(launcher.game.Running());
    ASSERT_FALSE(LoginBrowser().navigations.empty());
    EXPECT_EQ(LoginBrowser().navigations.back(), "http://" + launcher.values.LoginPageUrl);
    EXPECT_TRUE(Logged("game stop jumpurl:"));
    EXPECT_TRUE(Logged("LoginWeb:" + launcher.values.LoginPageUrl));
}

TEST_F(GameWindow, NavigationHandlersLogEveryErrorOnTheirLines) {
    StartGame();
    // Throws something that is not a std::exception, so there is no message to log and the handler
    // falls back to "unknown error". The exception must not leave the handler, and the address
    // must still reach the log on the same line.
    fp.sys.onDebugOutput = [](const std::string&) { throw 42; };
    bool cancel = false;
    Game().wbrwsrwth_gameBeforeNavigate2(kHost + "/hxz/a.html", cancel);
    EXPECT_TRUE(Logged("game jumpurl:" + kHost + "/hxz/a.html [error:unknown error]"));
    Login().wbrwsrwth1BeforeNavigate2(kHost + "/hxz/b.html", true, cancel);
    EXPECT_TRUE(Logged("login jumpurl:" + kHost + "/hxz/b.html [error:unknown error]"));
    // A std::exception brings its own text, which then replaces the fallback.
    fp.sys.onDebugOutput = [](const std::string&) { throw std::runtime_error("disk gone"); };
    Game().wbrwsrwth_gameBeforeNavigate2(kHost + "/hxz/c.html", cancel);
    EXPECT_TRUE(Logged("game jumpurl:" + kHost + "/hxz/c.html [error:disk gone]"));
}

TEST_F(GameWindow, TheAccountFieldIsTakenWhenThereAlsoWhenEmpty) {
    // Set after the launcher was built; the field's name is looked up when the element is read.
    profile.LoginPageElementName = "account";
    // The login page finished loading.
    LoginBrowser().readyState = 4;
    // The page must count as loaded before its field is read. The assertion below makes sure the
    // watchdog has seen the ready state and this event.
    LoginBrowser().onDocumentComplete(LoginBrowser().LocationUrl(), true);
    ASSERT_EQ(Login().Watchdog().State(), login::PageLoad::Loaded);
    const struct {
        std::optional<std::string> field;  // nothing: the page has no such field
        std::string after;
    } cases[] = {{"abc", "abc"}, {"", ""}, {std::nullopt, "before"}};
    for (const auto& c : cases) {
        // A marker value. If it is still there afterwards, nothing was taken from the page.
        Login().AccountText = "before";
        // Removes the field left by the case before, so the last case really has none. That
        // differs from a field that is there but empty, which does overwrite the text.
        LoginBrowser().elementValues.erase("account");
        if (c.field) {
            LoginBrowser().elementValues["account"] = *c.field;
        }
        Login().ReadLoginPageElement();
        // Posted work has to run first, so that the check sees its effect.
        fp.app.RunPosted();
        EXPECT_EQ(Login().AccountText, c.after) << c.field.value_or("(none)");
    }
}

TEST_F(GameWindow, DesktopClientBootHandsOverOnceAndCloses) {
    const std::string air = kHost + "/hxz/zelkor_airgameboot.php?pid=6072&qid=3&thisdomain=h";
    EXPECT_TRUE(LoginNavigates(air));
    ASSERT_EQ(fp.shell.opens.size(), 1u);
    EXPECT_EQ(fp.shell.opens[0].action, fake::FakeShell::Action::Program);
    EXPECT_EQ(fp.shell.opens[0].file, "vnupdatehxz.exe");
    EXPECT_EQ(fp.shell.opens[0].parameters, air);
    // The tail holds the address's pid, qid and thisdomain values, joined by colons.
    EXPECT_TRUE(Logged("进入air版本客户端(" + air + "):6072:3:h"));
    // The browser reports the same address again as finished and then as failed. Neither may start
    // the client a second time.
    Login().wbrwsrwth1DocumentComplete(air, true);
    bool cancel = false;
    Login().wbrwsrwth1NavigateError(air, 404, cancel);
    EXPECT_EQ(fp.shell.opens.size(), 1u);
    EXPECT_FALSE(launcher.game.Running());
}

TEST_F(GameWindow, TitleZoneDoubleClickThroughTheFilter) {
    StartGame();
    // Sends a double click through the window's filter and returns whether it was consumed.
    const auto click = [&](platform::NativeWindow target, int x, int y) {
        return Game()
            .ApplicationMessageFilter({.kind = platform::QueuedMessage::Kind::LeftDoubleClick,
                                       .target = target,
                                       .x = x,
                                       .y = y})
            .handled;
    };
    const platform::NativeWindow self = Game().Form().Handle();
    // Three clicks, each with one thing changed: the right point on the wrong target, the right
    // target one row too low, and then both right.
    click(GameBrowser().Handle(), 40, 10);
    EXPECT_FALSE(Game().Maximised());
    click(self, 40, 23);
    EXPECT_FALSE(Game().Maximised());
    // The window is maximised although the filter reports the click as not handled, so the loop
    // still passes it on.
    EXPECT_FALSE(click(self, 40, 10));
    EXPECT_TRUE(Game().Maximised());
    EXPECT_EQ(game::HitTest(1366, 768, 0, 0, Game().Maximised()), game::HitArea::Client);
    // The same click restores the window, and to the geometry it had before.
    click(self, 40, 10);
    EXPECT_FALSE(Game().Maximised());
    EXPECT_EQ(Game().Form().Bounds(), (Rect{128, 20, 1110, 688}));

    // F12 hands the login page's address to the shell as an address, never as a file path.
    ASSERT_FALSE(launcher.game.DebugKeys());
    launcher.ToggleDebugKeys();
    const std::pair<std::string, std::string> addresses[] = {
        {"127.0.0.1:8072/hxz/login/index.php?from=settings",
         "http://127.0.0.1:8072/hxz/login/index.php?from=settings"},
        {"https://127.0.0.1:8072/hxz/", "https://127.0.0.1:8072/hxz/"},
        {"/etc/passwd", "http:///etc/passwd"},
    };
    for (const auto& [setting, opened] : addresses) {
        fp.shell.opens.clear();
        launcher.values.LoginPageUrl = setting;
        Game().ApplicationMessageFilter(
            {.kind = platform::QueuedMessage::Kind::KeyDown, .key = platform::vk::F12});
        ASSERT_EQ(fp.shell.opens.size(), 1u);
        EXPECT_EQ(fp.shell.opens[0].action, fake::FakeShell::Action::Address);
        EXPECT_EQ(fp.shell.opens[0].file, opened);
    }
}

// Keys for the game page are handed back to the loop with the game browser to route them to;
// keys elsewhere are left to the loop.
TEST_F(GameWindow, KeysForTheGamePageAreRoutedToItsBrowser) {
    StartGame();
    using Kind = platform::QueuedMessage::Kind;
    // The four outcomes: routed and translated, routed and consumed, routed but left to the loop,
    // and not routed at all. The last row repeats the first row's key with the window itself as
    // target, so only the target can cause the difference.
    const struct {
        Kind kind;
        std::uint32_t key;
        bool inPage;
        bool routed, handled, translate;
    } cases[] = {
        {Kind::KeyDown, 'A', true, true, true, true},
        {Kind::KeyDown, 'C', true, true, true, false},
        {Kind::KeyUp, platform::vk::Escape, true, true, false, false},
        {Kind::KeyDown, 'A', false, false, false, false},
    };
    for (const auto& c : cases) {
        const platform::NativeWindow target =
            c.inPage ? GameBrowser().Handle() : Game().Form().Handle();
        const platform::FilterDecision decision =
            Game().ApplicationMessageFilter({.kind = c.kind, .target = target, .key = c.key});
        EXPECT_EQ(decision.browser, c.routed ? &Game().wbrwsrwth_game() : nullptr) << c.key;
        EXPECT_EQ(decision.handled, c.handled) << c.key;
        EXPECT_EQ(decision.translateAccelerator, c.translate) << c.key;
    }
}

// The system's own minimise, maximise and restore requests, from a normal window and from
// one the launcher maximised, with a saved normal geometry of (10, 20) 800 x 600.
TEST_F(GameWindow, SystemCommands) {
    using Command = platform::SystemCommand;
    const Rect saved{10, 20, 800, 600};
    const Rect maximised{0, 0, 1366, 728};  // screen width by work-area height
    // Minimising is done by the launcher for the whole application: the system's handling does not
    // run, and the form keeps its bounds and state. Maximising and restoring let the system's
    // handling run and then focus the game page. The maximise row keeps the maximise button
    // visible, because the launcher's own button was not used.
    const struct {
        const char* name;
        bool launcherMaximised;
        Command command;
        bool applicationMinimised;
        bool systemHandlingRuns;
        Rect bounds;
        platform::WindowState state;
        bool maxButtonVisible;
        int focuses;
    } cases[] = {
        {"minimise", false, Command::Minimize, true, false, saved, platform::WindowState::Normal,
         true, 0},
        {"minimise maximised", true, Command::Minimize, true, false, maximised,
         platform::WindowState::Maximized, false, 0},
        {"maximise", false, Command::Maximize, false, true, maximised,
         platform::WindowState::Maximized, true, 1},
        {"restore", false, Command::Restore, false, true, saved, platform::WindowState::Normal,
         true, 1},
        {"restore maximised", true, Command::Restore, false, true, saved,
         platform::WindowState::Normal, true, 1},
    };
    Game().WindowPlaced = true;  // as after the first showing: resizing saves
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so geometry saved by one case cannot reach the next.
        fake::TempDir folder;
        launcher.start.UpdateParamPath = folder.Folder() + "param.ini";
        for (auto [key, value] : {std::pair{"gx", "10"}, std::pair{"gy", "20"},
                                  std::pair{"gw", "800"}, std::pair{"gh", "600"}}) {
            fp.profiles.WriteString(launcher.start.UpdateParamPath, "param", key, value);
        }
        fp.app.minimized = false;
        // Applies the geometry just written, which also undoes the bounds left by the case before.
        Game().PlaceWindow(true);
        if (c.launcherMaximised) {
            Game().smgbtnmaxClick();
        }
        // The counter runs on across the cases, so only the difference belongs to this one.
        const int focuses = GameBrowser().focuses;
        auto& form = static_cast<fake::FakeForm&>(Game().Form());

        EXPECT_EQ(form.SystemRequest(c.command), c.systemHandlingRuns);
        EXPECT_EQ(fp.app.minimized, c.applicationMinimised);
        EXPECT_EQ(form.Bounds(), c.bounds);
        EXPECT_EQ(form.State(), c.state);
        EXPECT_EQ(Game().smgbtnmax().Visible(), c.maxButtonVisible);
        EXPECT_EQ(Game().smgbtnhuifu().Visible(), !c.maxButtonVisible);
        EXPECT_EQ(GameBrowser().focuses - focuses, c.focuses);
        // Only a normal window's geometry is saved.
        EXPECT_EQ(Param("gw"), "800");
    }
}

TEST_F(GameWindow, TheMenuOpensAtTheMenuButtonsLowerLeftCorner) {
    StartGame();
    auto& button = static_cast<fake::FakeImageButton&>(Game().smgbtnmenu());
    auto& menu = static_cast<fake::FakePopupMenu&>(Game().pm1());
    // The x value matches the default geometry: 1110 - 92 = 1018 for the button inside the window,
    // plus the window's left side at 128.
    const platform::Point origin{1146, 24};  // the button's top-left corner on the screen
    // Three buttons pressed at three points inside the button. The menu must not follow the
    // pointer: each time it opens at the origin's x and 18 pixels, the button's height, below its
    // y, 24 + 18 = 42.
    button.MouseUp(platform::kLeftButton, {5, 7}, origin);
    button.MouseUp(platform::kRightButton, {17, 0}, origin);
    button.MouseUp(platform::kMiddleButton, {0, 17}, origin);
    EXPECT_EQ(menu.popupsAt, (std::vector<platform::Point>(3, {1146, 42})));
    EXPECT_EQ(menu.popups, 0);
}
