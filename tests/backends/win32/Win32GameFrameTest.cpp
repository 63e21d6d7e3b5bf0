// The game window's frame on the real Win32 backend: the system's maximise and restore, the
// saved geometry, the system's own commands and the menu under its button.
#include <gtest/gtest.h>

#include <ole2.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "app/BuildProfile.h"
#include "game/Tkplgamefrm.h"
#include "launcher/Launcher.h"
#include "platform/Config.h"
#include "platform/win32/Application.h"
#include "platform/win32/SystemPlatform.h"
#include "platform/win32/WinText.h"

using namespace hxz::platform;
using namespace hxz::platform::win32;

namespace {

// The result is in screen coordinates. If GetWindowRect fails, the zeroed rectangle comes back, so
// a bad handle shows up as a failed comparison.
RECT WindowRect(HWND hwnd) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    return rect;
}

// The system's RECT holds four edges while the platform's Rect holds an origin and a size, so the
// far edges are turned into extents first: {30, 40, 730, 540} equals {30, 40, 700, 500}.
bool SameRect(const RECT& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right - a.left == b.width &&
           a.bottom - a.top == b.height;
}

// The child window of parent whose client-relative rectangle is bounds.
HWND ChildAt(HWND parent, const Rect& bounds) {
    struct Search {
        HWND parent;
        Rect bounds;
        HWND found;
    } search{parent, bounds, nullptr};
    // A lambda passed to the system cannot capture, so the search travels through the LPARAM. The
    // enumeration also visits deeper descendants; the first match ends it, and with no match found
    // stays null.
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            RECT rect = WindowRect(child);
            // With a count of 2 the RECT is read as its two corner points, both moved from screen
            // to parent coordinates.
            MapWindowPoints(HWND_DESKTOP, s->parent, reinterpret_cast<POINT*>(&rect), 2);
            if (SameRect(rect, s->bounds)) {
                s->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Where the last popup menu showed, found by a timer that runs inside the menu's own loop.
RECT g_menuRect{};
void CALLBACK CloseMenuTimer(HWND, UINT, UINT_PTR id, DWORD) {
    // #32768 is the system's window class for menus. While no menu is visible yet, the timer is
    // left running and looks again at its next tick.
    if (HWND menu = FindWindowW(L"#32768", nullptr); menu != nullptr && IsWindowVisible(menu)) {
        g_menuRect = WindowRect(menu);
        KillTimer(nullptr, id);
        // Ending the menu ends its modal loop, which lets the SendMessageW call that opened it
        // return to the test.
        EndMenu();
    }
}

class Win32GameFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // The browser control needs OLE on the interface thread, as the program's start gives.
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        std::random_device random;
        folder_ =
            std::filesystem::temp_directory_path() / ("hxz-frame-" + std::to_string(random()));
        std::filesystem::create_directories(folder_);
        // Each test gets a param.ini in a random folder of its own, so geometry saved by one test
        // cannot place the window of another.
        launcher.start.UpdateParamPath = Narrow((folder_ / L"param.ini").wstring());
        game = std::make_unique<hxz::game::Tkplgamefrm>(launcher, launcher, launcher.game,
                                                        launcher.companions, nullptr);
        game->SetGameAddress("about:blank");
        hwnd = reinterpret_cast<HWND>(game->Form().Handle());
    }
    void TearDown() override {
        // The window has to go while OLE is still initialised, because it holds the browser
        // control. The fixture's members would be destroyed only after TearDown, which is too
        // late.
        game.reset();
        OleUninitialize();
        // With an error code the removal does not throw, so a file still in use cannot fail the
        // test here.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string Param(const char* key) {
        return profiles->ReadString(launcher.start.UpdateParamPath, "param", key, "");
    }
    Rect WorkArea() const { return app.WorkAreas().at(0); }

    // The order of these members matters: the references bind to system, the launcher takes
    // platform and profile, and the game takes the launcher. Destruction runs the other way round.
    SystemPlatform system;
    Win32Application& app = system.app;
    std::unique_ptr<ProfileFiles>& profiles = system.profiles;
    Platform& platform = system.platform;
    const hxz::app::BuildProfile profile = hxz::app::FinishBuildProfile(hxz::app::BuiltInProfile());
    hxz::app::Launcher launcher{platform, profile};
    std::unique_ptr<hxz::game::Tkplgamefrm> game;
    HWND hwnd = nullptr;

private:
    std::filesystem::path folder_;
};

}  // namespace

TEST_F(Win32GameFrame, TheApplicationWindowCarriesTheApplicationsTitle) {
    EXPECT_EQ(WindowText(app.Window()), profile.AppTitleFormat);
    EXPECT_EQ(WindowText(hwnd), profile.GameTitleFormat);
}

TEST_F(Win32GameFrame, TheSizingBandWinsOverTheTitleBarsControls) {
    game->Form().Show();
    // The points below are client coordinates in a window of 1000 by 600, so (998, 300) lies two
    // pixels from the right edge.
    SetWindowPos(hwnd, nullptr, 30, 40, 1000, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    const struct {
        int x, y;
        LRESULT hit;
    } cases[] = {
        {5, 2, HTTOPLEFT},    {990, 5, HTTOPRIGHT},   {985, 2, HTTOP},
        {500, 1, HTTOP},      {1, 300, HTLEFT},       {998, 300, HTRIGHT},
        {500, 598, HTBOTTOM}, {2, 598, HTBOTTOMLEFT}, {998, 598, HTBOTTOMRIGHT},
        {12, 12, HTCLIENT},  // the icon passes the pointer to the form
    };
    for (const auto& c : cases) {
        POINT at{c.x, c.y};
        ClientToScreen(hwnd, &at);
        // The form must be the window under the point. If a button's window covered it, the system
        // would send the hit test there and the sizing band would be dead at that spot.
        EXPECT_EQ(WindowFromPoint(at), hwnd) << c.x << "," << c.y;
        // WM_NCHITTEST carries screen coordinates, hence the conversion above.
        EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)), c.hit)
            << c.x << "," << c.y;
    }
    // Inside the band the buttons stay buttons.
    HWND close = ChildAt(hwnd, game->smgbtnclose().Bounds());
    ASSERT_NE(close, nullptr);
    // Nearly the same column as the HTTOPRIGHT case at (990, 5), but six pixels lower, where the
    // close button takes over.
    POINT inside{989, 11};
    ClientToScreen(hwnd, &inside);
    EXPECT_EQ(WindowFromPoint(inside), close);
}

TEST_F(Win32GameFrame, APlayerNameTitlesTheApplicationAndAMoveSavesWhenItEnds) {
    game->Form().Show();
    bool cancel = false;
    // The address of a new window acts as a command: its playername goes into the application's
    // title, and cancel keeps the window from opening.
    game->wbrwsrwth_gameNewWindow3("http://127.0.0.1/client_command.html?playername=abc&server=3",
                                   cancel);
    EXPECT_TRUE(cancel);
    EXPECT_EQ(WindowText(app.Window()), profile.AppTitleFormat + ":abc");

    // This call changes the size along with the position and is saved at once, which gives the gx
    // of 30 expected below.
    SetWindowPos(hwnd, nullptr, 30, 40, 700, 500, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(hwnd, nullptr, 60, 70, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
    EXPECT_EQ(Param("gx"), "30") << "a move alone saves when it ends";
    // SetWindowPos does not enter the system's move loop, so the message that ends such a loop is
    // sent by hand.
    SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
    EXPECT_EQ(Param("gx"), "60");
    EXPECT_EQ(Param("gy"), "70");
    EXPECT_EQ(Param("gw"), "700");
}

TEST_F(Win32GameFrame, MaximiseAndRestoreSaveOnlyTheNormalGeometry) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    game->Form().Show();
    ASSERT_TRUE(game->WindowPlaced);
    const RECT placed = WindowRect(hwnd);
    // The offsets of 7 and 5 make the position differ from where the window was first placed, so a
    // value left over from then would be noticed.
    SetWindowPos(hwnd, nullptr, placed.left + 7, placed.top + 5, 640, 400,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(Param("gx"), std::to_string(placed.left + 7));
    EXPECT_EQ(Param("gw"), "640");
    EXPECT_EQ(Param("gh"), "400");

    game->smgbtnmaxClick();
    // The width is the whole screen's but the height only the work area's, which leaves out a
    // taskbar at the bottom.
    EXPECT_TRUE(SameRect(WindowRect(hwnd), {0, 0, screenWidth, WorkArea().height}));
    EXPECT_EQ(Param("gw"), "640") << "the maximised size is not saved";

    game->smgbtnhuifuClick();
    EXPECT_TRUE(SameRect(WindowRect(hwnd), {placed.left + 7, placed.top + 5, 640, 400}));
    EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(Win32GameFrame, TheSystemsCommandsGoThroughTheLauncher) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    game->Form().Show();
    SetWindowPos(hwnd, nullptr, 30, 40, 700, 500, SWP_NOZORDER | SWP_NOACTIVATE);

    // Minimising minimises the whole application, not the window alone.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(app.Window()));
    EXPECT_FALSE(IsIconic(hwnd));
    // The application has to be restored before the next steps, since they work on a visible
    // window.
    app.Restore();
    EXPECT_TRUE(IsWindowVisible(hwnd));

    // The system's maximise: screen width by work-area height from the corner, not saved.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(IsZoomed(hwnd));
    EXPECT_TRUE(SameRect(WindowRect(hwnd), {0, 0, screenWidth, WorkArea().height}));
    EXPECT_EQ(game->Form().State(), WindowState::Maximized);
    EXPECT_EQ(Param("gw"), "700");

    // Restoring places the window at the saved geometry again.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsZoomed(hwnd));
    EXPECT_TRUE(SameRect(WindowRect(hwnd), {30, 40, 700, 500}));
    EXPECT_EQ(game->Form().State(), WindowState::Normal);
    EXPECT_TRUE(game->smgbtnmax().Visible());

    // A restore of the launcher's own maximise as well.
    game->smgbtnmaxClick();
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(SameRect(WindowRect(hwnd), {30, 40, 700, 500}));
    EXPECT_TRUE(game->smgbtnmax().Visible());
    EXPECT_FALSE(game->smgbtnhuifu().Visible());
}

TEST_F(Win32GameFrame, TheMenuOpensAtTheMenuButtonsLowerLeftCorner) {
    game->Form().Show();
    const Rect bounds = game->smgbtnmenu().Bounds();
    HWND button = ChildAt(hwnd, bounds);
    ASSERT_NE(button, nullptr);
    const RECT onScreen = WindowRect(button);
    for (const UINT up : {WM_RBUTTONUP, WM_LBUTTONUP}) {
        // Cleared for each pass, so the second button cannot pass on the rectangle the first one
        // left.
        g_menuRect = {};
        // The timer must be set first, because the message that opens the menu does not return
        // until the menu closes. With no window given, the system picks the timer's id and hands
        // it to the callback.
        SetTimer(nullptr, 0, 50, &CloseMenuTimer);
        // The right button opens the menu on release alone; the left one needs a press before it
        // to make a click.
        if (up == WM_LBUTTONUP) {
            SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 7));
        }
        SendMessageW(button, up, 0, MAKELPARAM(5, 7));
        // The menu hangs from the button's corner, not from the pointer at (5, 7).
        EXPECT_EQ(g_menuRect.left, onScreen.left);
        EXPECT_EQ(g_menuRect.top, onScreen.bottom);
        EXPECT_GT(g_menuRect.bottom, g_menuRect.top) << "the menu was shown";
    }
}
