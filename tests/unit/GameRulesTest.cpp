/*
 * Checks the rules behind the game window as functions on plain values: where a point hits the
 * frame, where the window is placed, how titles are formed, what an address asks for and what
 * happens to a queued message. Most cases are tables whose rows sit on both sides of a limit, so
 * moving a limit by one breaks a row. The title functions are the exception to plain input and
 * output: they rewrite the format passed to them, so their calls depend on order. The message
 * filter gets its view of the windows through a context that the tests change step by step.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "game/GameFrame.h"
#include "game/GamePage.h"
#include "game/MessageFilter.h"
#include "login/GameBoot.h"
#include "platform/IniText.h"

using namespace hxz;
using game::HitArea;
using platform::Rect;

// Two sizes are at work. Corners reach 10 pixels along both sides, so (9,9) is a corner and
// (10,10) is not. Edges are 3 pixels deep, so (15,2) is Top and (15,3) is Client; on the right the
// edge starts at 1000 - 3 = 997. A corner covers its full square: (996,3) is TopRight although y =
// 3 is below the top edge.
TEST(GameFrame, HitTestOnA1000x700Window) {
    const struct {
        int x, y;
        HitArea expected;
    } cases[] = {
        {0, 0, HitArea::TopLeft},         {9, 9, HitArea::TopLeft},
        {5, 2, HitArea::TopLeft},         {15, 2, HitArea::Top},
        {15, 3, HitArea::Client},         {2, 15, HitArea::Left},
        {998, 15, HitArea::Right},        {15, 698, HitArea::Bottom},
        {999, 699, HitArea::BottomRight}, {990, 5, HitArea::TopRight},
        {5, 690, HitArea::BottomLeft},    {10, 10, HitArea::Client},
        {996, 3, HitArea::TopRight},      {997, 10, HitArea::Right},
        {1000, 699, HitArea::Client},  // outside to the right
        {985, 12, HitArea::Client},    // inside the close button, below the corner
        {500, 12, HitArea::Client},    // title bar
    };
    for (const auto& c : cases) {
        EXPECT_EQ(game::HitTest(1000, 700, c.x, c.y, false), c.expected) << c.x << "," << c.y;
        // The last argument is the maximised state. It turns every point of the table into Client,
        // so a maximised window offers no resizing.
        EXPECT_EQ(game::HitTest(1000, 700, c.x, c.y, true), HitArea::Client) << c.x << "," << c.y;
    }
}

TEST(GameFrame, ChromeFollowsTheWidth) {
    // The menu button sits 92 pixels from the right side: 200 - 92 = 108 here and 1000 - 92 = 908
    // below. The title zone ends 2 pixels before it, at 106.
    const game::Chrome small = game::ArrangeChrome(200, 100);
    EXPECT_EQ(small.menuLeft, 108);
    EXPECT_EQ(small.titleZone, (game::Edges{32, 1, 106, 23}));
    const game::Chrome c = game::ArrangeChrome(1000, 700);
    // The browser leaves 3 pixels at the left, right and bottom and 24 at the top: 1000 - 6 = 994
    // and 700 - 24 - 3 = 673.
    EXPECT_EQ(c.browser, (Rect{3, 24, 994, 673}));
    // The close button starts 20 pixels from the right side and each further button 18 pixels
    // before the last: 980, 962, 944, 926, 908.
    EXPECT_EQ(c.closeLeft, 980);
    EXPECT_EQ(c.maxLeft, 962);
    EXPECT_EQ(c.minLeft, 944);
    EXPECT_EQ(c.trayLeft, 926);
    EXPECT_EQ(c.menuLeft, 908);
    // The zone ends two pixels before the menu button and excludes its bottom row.
    EXPECT_TRUE(c.titleZone.Contains(905, 22));
    // Right and bottom are exclusive, so 905 is the last column and 22 the last row inside; the
    // left side, 32, is the first column.
    EXPECT_FALSE(c.titleZone.Contains(906, 10));
    EXPECT_FALSE(c.titleZone.Contains(40, 23));
    EXPECT_FALSE(c.titleZone.Contains(31, 10));
}

TEST(GameFrame, DefaultGeometryOnThreeScreens) {
    // The width is the screen less the left margin twice: 1366 - 2 * 128 = 1110 and 1280 - 2 * 50
    // = 1180. The height takes off more than the top margin twice: 768 - 80 = 688 and 1024 - 200 =
    // 824.
    EXPECT_EQ(game::DefaultGeometry(1366, 768), (Rect{128, 20, 1110, 688}));
    EXPECT_EQ(game::DefaultGeometry(1280, 1024), (Rect{50, 50, 1180, 824}));
    EXPECT_EQ(game::DefaultGeometry(1024, 768), (Rect{50, 20, 924, 688}));
    EXPECT_EQ(game::MaximisedBounds(1366, 728), (Rect{0, 0, 1366, 728}));
}

TEST(GameFrame, SavedGeometryIsTakenOnlyWithASizeAndAReachableTitleBar) {
    // The work area is 40 pixels lower than the 1080 pixel screen, so the rows can tell limits
    // taken from the one from limits taken from the other.
    const std::vector<Rect> one{{0, 0, 1920, 1040}};
    const Rect defaults = game::DefaultGeometry(1920, 1080);
    // The first rows reject a size that fills the work area to within 5 pixels both ways: 1915 x
    // 1035 gives the defaults, while 1914 x 1040 is kept because its width is one pixel less. A
    // missing size keeps the saved position and takes the default size, but a size of zero or less
    // drops the position too.
    const struct {
        game::SavedGeometry saved;
        std::vector<Rect> areas;
        Rect expected;
    } cases[] = {
        {{0, 0, 1920, 1040}, one, defaults},
        {{0, 0, 1915, 1035}, one, defaults},
        {{0, 0, 1914, 1040}, one, {0, 0, 1914, 1040}},
        {{0, 0, 800, 600}, one, {0, 0, 800, 600}},
        {{100, 50, {}, {}}, one, {100, 50, defaults.width, defaults.height}},
        {{}, one, defaults},
        // Wholly outside every work area: defaults. On a second monitor: kept.
        {{2000, 100, 800, 600}, one, defaults},
        {{-900, 100, 800, 600}, one, defaults},
        {{2000, 100, 800, 600}, {{0, 0, 1920, 1040}, {1920, 0, 1280, 984}}, {2000, 100, 800, 600}},
        // No size: defaults.
        {{100, 50, 0, 600}, one, defaults},
        {{100, 50, 800, -1}, one, defaults},
        {{100, 50, -800, -600}, one, defaults},
        // 100 x 20 of the title bar inside the work area keep the window, less does not.
        {{1820, 100, 800, 600}, one, {1820, 100, 800, 600}},
        {{1821, 100, 800, 600}, one, defaults},
        {{-700, 100, 800, 600}, one, {-700, 100, 800, 600}},
        {{-701, 100, 800, 600}, one, defaults},
        {{100, -4, 800, 600}, one, {100, -4, 800, 600}},
        {{100, -5, 800, 600}, one, defaults},
        {{100, 1020, 800, 600}, one, {100, 1020, 800, 600}},
        {{100, 1021, 800, 600}, one, defaults},
        {{100, 1039, 800, 600}, one, defaults},  // one pixel row on screen
        // A narrow window needs its whole bar's width inside.
        {{1860, 100, 60, 300}, one, {1860, 100, 60, 300}},
        {{1861, 100, 60, 300}, one, defaults},
        // Across two monitors the part must lie inside one of them.
        {{1870, 100, 800, 600}, {{0, 0, 1920, 1040}, {1920, 0, 1280, 984}}, {1870, 100, 800, 600}},
        {{1870, 100, 140, 600}, {{0, 0, 1920, 1040}, {1920, 0, 1280, 984}}, defaults},
        // Without work areas the screen counts.
        {{1820, 100, 800, 600}, {}, {1820, 100, 800, 600}},
        {{1821, 100, 800, 600}, {}, defaults},
    };
    // The reachable part is measured on the title bar. At x = 1820 there are 1920 - 1820 = 100
    // pixels inside, at 1821 only 99. The bar is 24 rows high, so y = -4 leaves 20 rows and y = -5
    // leaves 19. Across two monitors the parts are not added up: 140 pixels from x = 1870 split
    // into 50 and 90, and neither reaches 100.
    for (const auto& c : cases) {
        // The -1 only labels a failure for a missing coordinate; it is not passed to
        // ChoosePlacement.
        EXPECT_EQ(game::ChoosePlacement(1920, 1080, 1040, c.saved, c.areas), c.expected)
            << c.saved.gx.value_or(-1) << "," << c.saved.gy.value_or(-1);
    }
}

TEST(GameFrame, SavedGeometryRoundTripsThroughSectionParam) {
    fake::TempDir tmp;
    platform::PortableProfileFiles files;
    const std::string path = (tmp.Path() / "param.ini").string();
    // A value in another section, to show further down that writing the geometry leaves the rest
    // of the file alone.
    files.WriteString(path, "setup", "ver", "1");
    // The position is negative on purpose: a window may stick out above or to the left of the
    // screen, so the sign must survive the file.
    game::WriteSavedGeometry(files, path, {-4, 7, 800, 600});
    const game::SavedGeometry read = game::ReadSavedGeometry(files, path);
    EXPECT_EQ(read.gx, -4);
    EXPECT_EQ(read.gy, 7);
    EXPECT_EQ(read.gw, 800);
    EXPECT_EQ(read.gh, 600);
    EXPECT_EQ(files.ReadString(path, "setup", "ver", ""), "1");
    // Text that is not a number, or is empty, must read as a missing value and not as 0.
    // ChoosePlacement treats the two differently: a missing size keeps the saved position, a size
    // of 0 discards it.
    files.WriteString(path, "param", "gw", "abc");
    files.WriteString(path, "param", "gh", "");
    const game::SavedGeometry bad = game::ReadSavedGeometry(files, path);
    EXPECT_FALSE(bad.gw);
    EXPECT_FALSE(bad.gh);
}

class GameTitles : public ::testing::Test {
protected:
    // The format is copied out of the profile because ZoneTitle and BootZoneTitle take it by
    // reference and may replace it. Each test starts with a fresh copy.
    void SetUp() override {
        profile = fake::TestProfile();
        format = profile.ZoneTitleFormat;
    }
    app::BuildProfile profile;
    std::string format;
};

TEST_F(GameTitles, ZoneAndPlayer) {
    EXPECT_EQ(format, "6072-星澜录-%s区");
    // No player and an empty player name are different inputs. Without a value the title ends
    // after the zone; an empty name still adds the colon, as the zone 30 case below shows.
    EXPECT_EQ(game::ZoneTitle(format, profile, "12", std::nullopt), "6072-星澜录-12区");
    EXPECT_EQ(game::ZoneTitle(format, profile, "12", "abc"), "6072-星澜录-12区:abc");
    EXPECT_EQ(game::ZoneTitle(format, profile, "30", ""), "6072-星澜录-30区:");
    EXPECT_EQ(format, "6072-星澜录-%s区");
    EXPECT_EQ(game::BootZoneTitle(format, profile, "12"), "6072-星澜录-12区");

    std::string empty;
    // With an empty format the title falls back to a fixed shape that puts the zone in brackets.
    // The boot title does the same without a player.
    EXPECT_EQ(game::ZoneTitle(empty, profile, "12", "abc"), "6072星澜录[12区]:abc");
    EXPECT_EQ(game::BootZoneTitle(empty, profile, "12"), "6072星澜录[12区]");
}

TEST_F(GameTitles, PlatformRulesReplaceTheFormatForTheRun) {
    // The label selects the special rules. The format is set along with it, since these rules edit
    // the text they are given.
    profile.AgentLabel = "31kiv";
    format = "31kiv-星澜录-%s区";
    EXPECT_EQ(game::ZoneTitle(format, profile, "24", std::nullopt), "31kiv-星澜录-24区");
    EXPECT_EQ(game::ZoneTitle(format, profile, "abc", "p"), "31kiv-星澜录-abc区:p");
    // Zones above 24 are renumbered from 1: 30 - 24 = 6, and 27 - 24 = 3 further down. Zone 24
    // itself and a zone that is not a number keep the ordinary title, as the two calls before this
    // one show.
    EXPECT_EQ(game::ZoneTitle(format, profile, "30", std::nullopt), "31kiv-星澜录-落霞古道6区");
    // The replacement stays in the caller's string, here with %d for the renumbered zone, so the
    // next title does not start from the original format.
    EXPECT_EQ(format, "31kiv-星澜录-落霞古道%d区");
    // Later titles start from the replaced format, zone 12 included.
    EXPECT_EQ(game::ZoneTitle(format, profile, "12", "abc"), "31kiv-星澜录-落霞古道12区:abc");
    EXPECT_EQ(game::ZoneTitle(format, profile, "27", "abc"), "31kiv-星澜录-落霞古道3区:abc");
    EXPECT_EQ(format, "31kiv-星澜录-落霞古道%s区");

    // Label and format are both reset, because the format still holds the text left by the first
    // label.
    profile.AgentLabel = "4725";
    format = "4725-星澜录-%s区";
    // This label replaces the format for a low zone as well, keeps the zone's own number and
    // leaves out the player's name.
    EXPECT_EQ(game::ZoneTitle(format, profile, "12", "abc"), "4725-星澜录-落霞古道12区");
    EXPECT_EQ(format, "4725-星澜录-落霞古道%s区");
    // The boot title reads the same string and so picks up the replacement made by the call before
    // it.
    EXPECT_EQ(game::BootZoneTitle(format, profile, "5"), "4725-星澜录-落霞古道5区");
}

TEST(ClientCommands, ScreenValues) {
    using Kind = game::ScreenRequest::Kind;
    // A fixed size must exceed 320 in width and 240 in height: 321*241 passes, while 320*600 and
    // 800*240 fall back to FreeSize. A size that is too large is cut to the limits passed below,
    // so 2000*1500 becomes 1366 x 728. An empty value asks for nothing, "full" must be in lower
    // case, and text that cannot be read as a size counts as FreeSize.
    const struct {
        const char* screen;
        Kind kind;
        int w, h;
    } cases[] = {
        {"", Kind::None, 0, 0},
        {"1280*720", Kind::Fixed, 1280, 720},
        {"2000*1500", Kind::Fixed, 1366, 728},
        {"321*241", Kind::Fixed, 321, 241},
        {"full", Kind::Full, 0, 0},
        {"0*0", Kind::FreeSize, 0, 0},
        {"320*600", Kind::FreeSize, 0, 0},
        {"800*240", Kind::FreeSize, 0, 0},
        {"abc", Kind::FreeSize, 0, 0},
        {"800", Kind::FreeSize, 0, 0},
        {"800*x", Kind::FreeSize, 0, 0},
        {"FULL", Kind::FreeSize, 0, 0},
    };
    for (const auto& c : cases) {
        const game::ScreenRequest r = game::ParseScreen(c.screen, 1366, 728);
        EXPECT_EQ(r.kind, c.kind) << c.screen;
        // Width and height carry a value only for Fixed; the other kinds leave both at 0.
        EXPECT_EQ(r.width, c.w) << c.screen;
        EXPECT_EQ(r.height, c.h) << c.screen;
    }
}

TEST(ClientCommands, ParametersFromTheAddress) {
    // Only the page name makes an address a command. A known parameter on another page, such as
    // screen here, is not enough.
    EXPECT_FALSE(game::ParseClientCommand("http://h/game.html?screen=full"));
    const auto all = game::ParseClientCommand(
        "http://h/client_command.html?screen=1280*720&server=12&playername=abc&restart=1&"
        "account=u1");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->screen, "1280*720");
    EXPECT_EQ(all->server, "12");
    EXPECT_EQ(all->playername, "abc");
    EXPECT_EQ(all->restart, "1");
    EXPECT_EQ(all->account, "u1");
    // The page name alone is accepted, without a host. Parameters that are missing come back as
    // empty text, so a caller cannot tell "server=" from no server at all.
    const auto bare = game::ParseClientCommand("client_command.html?playername=x");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->server, "");
    EXPECT_EQ(bare->restart, "");
    EXPECT_EQ(bare->playername, "x");
}

TEST(GamePageNavigation, LoginPageBootAndOther) {
    const app::BuildProfile p = app::BuiltInProfile();
    using Kind = game::GameNavigation::Kind;
    // LoginPageUrl has no scheme, so the host is the text before its first slash. Without a slash
    // find returns npos and substr takes the whole text.
    const std::string host = "http://" + p.LoginPageUrl.substr(0, p.LoginPageUrl.find('/'));
    EXPECT_EQ(game::ClassifyGameNavigation("http:/" + p.GameLoginPageMarker, p).kind,
              Kind::BackToLogin);
    const auto boot = game::ClassifyGameNavigation(host + "/zelkor_gameboot.php?zoneid=7&a=1", p);
    EXPECT_EQ(boot.kind, Kind::GameBoot);
    EXPECT_EQ(boot.zone, "7");
    // A boot address without zoneid is still a boot; the zone is just empty.
    const auto noZone = game::ClassifyGameNavigation(host + "/zelkor_gameboot.php?a=1", p);
    EXPECT_EQ(noZone.kind, Kind::GameBoot);
    EXPECT_EQ(noZone.zone, "");
    EXPECT_EQ(game::ClassifyGameNavigation(host + "/game.html", p).kind, Kind::Other);
}

TEST(LoginNavigation, GameBootCases) {
    app::BuildProfile p = app::BuiltInProfile();
    using Kind = login::LoginNavigation::Kind;
    // The second parameter matters. The launcher's own query is appended only to an address that
    // already holds more than one parameter, as the single-parameter case below shows.
    const std::string boot = "http://h/zelkor_gameboot.php?zoneid=12&x=1";

    const auto taken = login::ClassifyLoginNavigation(boot, p);
    EXPECT_EQ(taken.kind, Kind::GameBoot);
    EXPECT_TRUE(taken.takeOver);
    EXPECT_TRUE(taken.bootPage);
    EXPECT_EQ(taken.zone, "12");
    EXPECT_EQ(taken.gameUrl, boot + "&exeparam_showlogin=5&g_ad_pm_id=");

    // An address that already names exeparam_showlogin is passed on unchanged, so the query is
    // never appended twice.
    const std::string marked = boot + "&exeparam_showlogin=1";
    EXPECT_EQ(login::ClassifyLoginNavigation(marked, p).gameUrl, marked);
    const std::string single = "http://h/zelkor_gameboot.php?zoneid=3";
    EXPECT_EQ(login::ClassifyLoginNavigation(single, p).gameUrl, single);
    EXPECT_EQ(login::ClassifyLoginNavigation(single, p).zone, "3");

    const std::string desktop = boot + "&iswd=1";
    EXPECT_TRUE(login::ClassifyLoginNavigation(desktop, p).takeOver);  // ClientKind 5
    p.ClientKind = app::GameClient::DesktopClient;
    // For the desktop client, iswd=1 means that the launcher leaves the boot to the page: takeOver
    // is false. The kind, the boot page flag and the zone are still filled in.
    const auto kept = login::ClassifyLoginNavigation(desktop, p);
    EXPECT_EQ(kept.kind, Kind::GameBoot);
    EXPECT_FALSE(kept.takeOver);
    EXPECT_TRUE(kept.bootPage);
    EXPECT_EQ(kept.zone, "12");
    // The same client kind without iswd=1 is taken over again, so both conditions together are
    // needed to leave the boot alone.
    const auto kind6 = login::ClassifyLoginNavigation(boot, p);
    EXPECT_TRUE(kind6.takeOver);
    EXPECT_EQ(kind6.gameUrl, boot);  // only ClientKind 5 appends the query

    // The promoter id closes the appended query, so it lands directly after "g_ad_pm_id=". The
    // client kind is set back first because the desktop client gets no query.
    p.GameBootPromoterId = "77";
    p.ClientKind = app::GameClient::LauncherWindow;
    EXPECT_EQ(login::ClassifyLoginNavigation(boot, p).gameUrl,
              boot + "&exeparam_showlogin=5&g_ad_pm_id=77");
}

TEST(LoginNavigation, OtherKindsAndTheDesktopClientOnce) {
    const app::BuildProfile p = app::BuiltInProfile();
    using Kind = login::LoginNavigation::Kind;
    const std::string air = "http://h/zelkor_airgameboot.php?pid=1&qid=2";
    EXPECT_EQ(login::ClassifyLoginNavigation(air, p).kind, Kind::DesktopClientBoot);
    EXPECT_EQ(login::ClassifyLoginNavigation("http://" + p.LoginPageMarker, p).kind,
              Kind::LoginPage);
    EXPECT_EQ(login::ClassifyLoginNavigation("http://h/news.html", p).kind, Kind::Other);
    EXPECT_EQ(login::ClassifyLoginNavigation("", p).kind, Kind::Other);

    // The caller owns this flag. An address of another kind leaves it false, the first desktop
    // client boot sets it, and from then on the same address is turned down. This keeps several
    // browser events for one address from starting the client more than once.
    bool started = false;
    EXPECT_FALSE(login::TakeDesktopClientBoot("http://h/other", p, started));
    EXPECT_FALSE(started);
    EXPECT_TRUE(login::TakeDesktopClientBoot(air, p, started));
    EXPECT_TRUE(started);
    EXPECT_FALSE(login::TakeDesktopClientBoot(air, p, started));
}

class Filter : public ::testing::Test {
protected:
    // The common starting point: both windows have a browser and the login window is showing. The
    // title zone is the one ArrangeChrome gives for a window 200 pixels wide.
    void SetUp() override {
        ctx.loginExists = true;
        ctx.loginShowing = true;
        ctx.loginHasBrowser = true;
        ctx.gameHasBrowser = true;
        ctx.inPlaceObjectAvailable = true;
        ctx.titleZone = {32, 1, 106, 23};
    }
    game::FilterContext ctx;
    using Kind = game::FilterEvent::Kind;
    using Action = game::FilterAction;
};

TEST_F(Filter, DoubleClickInTheTitleZoneTogglesOnlyTheGameWindow) {
    // The fields are the kind, the key, the point, whether the target is the game window, and
    // whether it lies in the game browser.
    game::FilterEvent click{Kind::LeftDoubleClick, 0, 40, 10, true, false};
    auto out = game::FilterMessage(click, ctx);
    EXPECT_EQ(out.action, Action::Maximise);
    // The click changes the window but is not consumed, so the loop still dispatches it.
    EXPECT_FALSE(out.handled);
    EXPECT_FALSE(out.routeToBrowser);
    // The choice follows the visible button, not a separate state: with the maximise button hidden
    // and the restore button shown, the same click restores.
    ctx.maxButtonVisible = false;
    ctx.restoreButtonVisible = true;
    EXPECT_EQ(game::FilterMessage(click, ctx).action, Action::Restore);
    // Row 23 is the zone's exclusive bottom, one row too low.
    click.y = 23;
    EXPECT_EQ(game::FilterMessage(click, ctx).action, Action::None);
    click.y = 10;
    click.targetIsGameWindow = false;
    click.targetInGameBrowser = true;
    // A double click in the page is left to the loop, never routed to the browser.
    const auto inPage = game::FilterMessage(click, ctx);
    EXPECT_EQ(inPage.action, Action::None);
    EXPECT_FALSE(inPage.handled);
    EXPECT_FALSE(inPage.routeToBrowser);
}

// Changes one condition at a time and puts it back, so each None has a single cause. F9 counts
// only as a hot key and F5 only as a key press.
TEST_F(Filter, HotKeyAndFunctionKeys) {
    const game::FilterEvent f9{Kind::HotKey, platform::vk::F9};
    EXPECT_EQ(game::FilterMessage(f9, ctx).action, Action::ShowHide);
    ctx.clientKind = app::GameClient::DesktopClient;
    EXPECT_EQ(game::FilterMessage(f9, ctx).action, Action::None);
    ctx.clientKind = app::GameClient::LauncherWindow;
    EXPECT_EQ(game::FilterMessage({Kind::HotKey, platform::vk::F5}, ctx).action, Action::None);

    const game::FilterEvent f5{Kind::KeyDown, platform::vk::F5};
    EXPECT_EQ(game::FilterMessage(f5, ctx).action, Action::ReloadLoginPage);
    EXPECT_EQ(game::FilterMessage({Kind::KeyUp, platform::vk::F5}, ctx).action, Action::None);
    // Reloading the login page needs all three conditions: no game running, no game window showing
    // and the login window showing. Each is broken once below.
    ctx.gameRunning = true;
    EXPECT_EQ(game::FilterMessage(f5, ctx).action, Action::None);
    ctx.gameRunning = false;
    ctx.gameShowing = true;
    EXPECT_EQ(game::FilterMessage(f5, ctx).action, Action::None);
    ctx.gameShowing = false;
    ctx.loginShowing = false;
    EXPECT_EQ(game::FilterMessage(f5, ctx).action, Action::None);

    const game::FilterEvent f12{Kind::KeyDown, platform::vk::F12};
    EXPECT_EQ(game::FilterMessage(f12, ctx).action, Action::None);
    ctx.debugKeysEnabled = true;
    EXPECT_EQ(game::FilterMessage(f12, ctx).action, Action::OpenLoginPageUrl);
    // Without a login window there is nothing to act on, so F12 with debug keys on and F9 both
    // come to nothing.
    ctx.loginExists = false;
    EXPECT_EQ(game::FilterMessage(f12, ctx).action, Action::None);
    EXPECT_EQ(game::FilterMessage(f9, ctx).action, Action::None);
}

TEST_F(Filter, KeyRoutingIntoTheGameBrowser) {
    // Routed keys fall into three groups. Some are consumed without translation, such as 'C' and
    // 0x25; 0x0D and 0x1B are left unhandled; the rest are translated by the browser. 0x24 and
    // 0x29 test the values just outside 0x25 to 0x28. 0x143 has the low byte 0x43, which is 'C',
    // so cutting the key to eight bits would put it in the wrong group. The last row shows that
    // the key value counts only for key events.
    const struct {
        Kind kind;
        std::uint32_t key;
        bool handled;
        bool translate;
    } cases[] = {
        {Kind::KeyDown, 0x08, true, false},
        {Kind::KeyUp, 0x25, true, false},
        {Kind::KeyDown, 0x28, true, false},
        {Kind::KeyDown, 'C', true, false},
        {Kind::KeyDown, 'V', true, false},
        {Kind::KeyUp, 'X', true, false},
        {Kind::KeyDown, 0x0D, false, false},
        {Kind::KeyUp, 0x1B, false, false},
        {Kind::KeyDown, 'A', true, true},
        {Kind::KeyDown, 0x24, true, true},
        {Kind::KeyDown, 0x29, true, true},
        {Kind::KeyDown, 0x143, true, true},  // above 255: in neither set
        {Kind::KeyDown, platform::vk::F5, true, true},
        {Kind::Other, 'C', true, true},
    };
    for (const auto& c : cases) {
        game::FilterEvent e{c.kind, c.key};
        e.targetInGameBrowser = true;
        const auto out = game::FilterMessage(e, ctx);
        EXPECT_TRUE(out.routeToBrowser) << c.key;
        EXPECT_EQ(out.handled, c.handled) << c.key;
        EXPECT_EQ(out.translateAccelerator, c.translate) << c.key;
    }
}

TEST_F(Filter, BrowserStatesBeforeTheKeyRules) {
    // The states are tried in the order that shows which rule wins, always with a key that would
    // otherwise be translated or passed through.
    game::FilterEvent key{Kind::KeyDown, 'A'};
    EXPECT_FALSE(game::FilterMessage(key, ctx).handled);  // not for the game browser
    key.targetInGameBrowser = true;
    // A busy browser swallows the key: it is handled, but no accelerator is translated.
    ctx.gameBrowserBusy = true;
    auto out = game::FilterMessage(key, ctx);
    EXPECT_TRUE(out.handled);
    EXPECT_FALSE(out.translateAccelerator);
    ctx.gameBrowserBusy = false;
    ctx.inPlaceObjectAvailable = false;
    out = game::FilterMessage({Kind::KeyDown, 0x0D, 0, 0, false, true}, ctx);
    EXPECT_TRUE(out.handled);  // no in-place object: handled before the pass-through rule
    EXPECT_FALSE(out.translateAccelerator);
    // The in-place object is still missing here, which on its own would mean handled. The false
    // result shows that a missing browser is checked first.
    ctx.gameHasBrowser = false;
    EXPECT_FALSE(game::FilterMessage(key, ctx).handled);
}
