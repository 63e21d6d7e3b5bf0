/*
 * Runs the login window's flash check against a fake platform. The fixture builds the background
 * and login windows, then clears what building them recorded. A test then fires the check
 * browser's before-navigate event with an address. The handler lets the check page through; for
 * another address it cancels the navigation, asks with a message box and may pass the address to
 * the shell. Results are read from the fake's lists of boxes, window calls and shell opens, from
 * the log file, and from the MessageBoxShowing flag that is set while a box is open.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "launcher/Launcher.h"
#include "login/FlashCheck.h"
#include "login/TDLGBG.h"
#include "login/Tkplloginfrm.h"

using namespace hxz;

namespace {

// The fixed part of the prompt. Tests append the two values from the address, the second in
// parentheses, for example "11.2.202(WIN 11)".
constexpr const char* kPromptStart =
    "您安装的flash版本过低,点击确定下载新版flash安装文件,点击取消可以继续游戏,"
    "但是游戏中无法使用右键!!您当前flash版本为:";

// The login window on the background window, as start-up builds them.
class FlashCheck : public ::testing::Test {
protected:
    // Paths and run-time values are set before the windows are built, because building them
    // already loads the check page and writes the log.
    void SetUp() override {
        std::filesystem::create_directories(tmp.Path() / "prog");
        fp.sys.programPath = tmp.Folder() + "prog/hxzlogin";
        fp.sys.desktopFolder = tmp.Folder() + "Desktop";
        launcher.log.SetPath(tmp.Folder() + "log.txt");
        launcher.values = app::RunTimeValues::From(profile);
        launcher.BuildBackground();
        launcher.BuildLoginWindow();
        // Building the windows records calls of its own. Without this reset the tests could not
        // compare windowCalls and messageBoxes as whole lists.
        fp.app.windowCalls.clear();
        fp.app.messageBoxes.clear();
        fp.app.foreground = 0;  // another program is in front
        // The construction's ad report writes the log from its own thread.
        launcher.reports.Wait();
        // The file may go only after the wait above; a report still running could write it again
        // and leave a line the test did not cause.
        std::filesystem::remove(tmp.Path() / "log.txt");
    }
    login::Tkplloginfrm& Login() { return *launcher.loginForm; }
    // The cast is unchecked and holds because the launcher creates its browsers through the fake
    // platform.
    fake::FakeWebBrowser& CheckBrowser() {
        return static_cast<fake::FakeWebBrowser&>(Login().wbrwsrwthcheckflashver());
    }
    // The check browser is about to navigate; returns whether the launcher cancelled it.
    bool Navigate(const std::string& url) {
        // Starts as false, so a true result must have been written by the handler.
        bool cancel = false;
        CheckBrowser().onBeforeNavigate(url, true, cancel);
        return cancel;
    }
    std::string LogText() { return fake::ReadFile(tmp.Path() / "log.txt"); }

    // Declaration order matters: the launcher is built last from the platform and the profile and
    // destroyed first, while the folder and the platform it uses still exist.
    fake::TempDir tmp;
    fake::FakePlatform fp;
    app::BuildProfile profile = fake::TestProfile();
    app::Launcher launcher{fp.platform, profile};
};

const std::string kDownload =
    "http://127.0.0.1:8073/flash/install_flash_player.exe?fls_v=11.2.202&fls_rv=WIN%2011";

}  // namespace

TEST_F(FlashCheck, TheHiddenBrowserLoadsTheCheckPageBesideTheLoginPage) {
    fake::FakeWebBrowser& browser = CheckBrowser();
    // Comparing the whole list also proves that the page was loaded just once.
    EXPECT_EQ(browser.navigations, std::vector<std::string>{profile.FlashCheckUrl + "?agent=6072"});
    EXPECT_TRUE(browser.silent);
    EXPECT_EQ(browser.Bounds(), (platform::Rect{-100, -100, 0, 0}));
    // One web process for both pages.
    EXPECT_EQ(browser.sharesWith, &Login().wbrwsrwth1());
    // The login page itself waits for the window's first showing.
    EXPECT_TRUE(static_cast<fake::FakeWebBrowser&>(Login().wbrwsrwth1()).navigations.empty());
}

TEST_F(FlashCheck, NavigationsOnTheCheckPageGoAhead) {
    // The check page itself, a second page below the same folder with another query, and an empty
    // address. None of them may raise the prompt.
    for (const std::string& url :
         {profile.FlashCheckUrl + "?agent=6072",
          std::string("http://127.0.0.1:8073/checkflashver/checkflashver.php?frame=1"),
          std::string()}) {
        EXPECT_FALSE(Navigate(url)) << url;
        // The line end is part of the expected text, so the address must be logged whole with
        // nothing after it.
        EXPECT_NE(LogText().find("checkflashver url:" + url + "\r\n"), std::string::npos) << url;
    }
    EXPECT_TRUE(fp.app.messageBoxes.empty());
    EXPECT_TRUE(fp.shell.opens.empty());
    EXPECT_FALSE(launcher.loginForm->MessageBoxShowing);
}

TEST_F(FlashCheck, ADownloadAddressIsCancelledAndPromptedCancelLeavesThingsAsTheyWere) {
    bool showingDuringBox = false;
    std::vector<std::string> callsBeforeBox;
    // The callback runs while the box is open. It copies the flag and the window calls made so
    // far, which separates the steps before the box from those after it.
    fp.app.onMessageBox = [&](const auto&) {
        showingDuringBox = launcher.loginForm->MessageBoxShowing;
        callsBeforeBox = fp.app.windowCalls;
    };
    fp.app.messageBoxAnswers = {platform::MsgResult::Cancel};
    EXPECT_TRUE(Navigate(kDownload));

    ASSERT_EQ(fp.app.messageBoxes.size(), 1u);
    const auto& box = fp.app.messageBoxes[0];
    // Built from kDownload: fls_v gives "11.2.202", and "WIN%2011" becomes "WIN 11" because "%20"
    // turns into a blank.
    EXPECT_EQ(box.text, std::string(kPromptStart) + "11.2.202(WIN 11)");
    EXPECT_EQ(box.caption, "提示");
    EXPECT_EQ(box.buttons, platform::MsgButtons::OkCancel);
    EXPECT_EQ(box.icon, platform::MsgIcon::Question);
    EXPECT_EQ(box.defaultButton, 1);  // Cancel
    EXPECT_EQ(box.owner, Login().Form().Handle());
    EXPECT_TRUE(box.topMost);

    // While the box is open the two windows only come to the top; afterwards the login
    // window is top-most again and the background window takes the foreground.
    EXPECT_TRUE(showingDuringBox);
    EXPECT_EQ(callsBeforeBox, (std::vector<std::string>{"top:TDLGBG", "top:Tkplloginfrm"}));
    EXPECT_FALSE(launcher.loginForm->MessageBoxShowing);
    EXPECT_EQ(fp.app.windowCalls,
              (std::vector<std::string>{"top:TDLGBG", "top:Tkplloginfrm", "top:TDLGBG",
                                        "topmost:Tkplloginfrm", "foreground:TDLGBG"}));
    const std::string log = LogText();
    EXPECT_NE(log.find("checkflashver url:" + kDownload), std::string::npos);
    // Neither text is part of the other, so the two positions come from different log entries and
    // show their order.
    EXPECT_LT(log.find("setwindowpos on messagebox!"), log.find("setwindowpos!"));
    EXPECT_TRUE(fp.shell.opens.empty());
}

TEST_F(FlashCheck, OkOpensTheDownloadAddressOutsideTheLauncher) {
    fp.app.messageBoxAnswers = {platform::MsgResult::Ok};
    EXPECT_TRUE(Navigate(kDownload));
    ASSERT_EQ(fp.shell.opens.size(), 1u);
    const fake::FakeShell::Call& open = fp.shell.opens[0];
    EXPECT_EQ(open.action, fake::FakeShell::Action::Address);
    EXPECT_EQ(open.file, kDownload);
    EXPECT_EQ(open.owner, Login().Form().Handle());
    // Every further navigation away is answered again.
    fp.app.messageBoxAnswers = {platform::MsgResult::Ok};
    // An https address without fls_rv is also accepted. The counts below include the first round,
    // hence two opens and two boxes.
    EXPECT_TRUE(Navigate("https://127.0.0.1:8073/flash/x?fls_v=10"));
    EXPECT_EQ(fp.shell.opens.size(), 2u);
    EXPECT_EQ(fp.app.messageBoxes.size(), 2u);
}

TEST_F(FlashCheck, OnlyWebAddressesAreHandedToTheShell) {
    for (const char* address :
         {"file:///C:/Windows/System32/calc.exe?fls_v=1", "C:\\Windows\\System32\\calc.exe?fls_v=1",
          "javascript:alert(1)//?fls_v=1", "httpx://host/?fls_v=1"}) {
        const std::string url = address;
        fp.app.messageBoxAnswers = {platform::MsgResult::Ok};
        EXPECT_TRUE(Navigate(url)) << url;
        EXPECT_NE(LogText().find("checkflashver url refused:" + fake::Logged(url) + "\r\n"),
                  std::string::npos)
            << url;
        EXPECT_FALSE(launcher.loginForm->MessageBoxShowing);
    }
    EXPECT_TRUE(fp.shell.opens.empty());
    // One box for each of the four addresses: the refusal comes after the question and does not
    // replace it.
    EXPECT_EQ(fp.app.messageBoxes.size(), 4u);
}

TEST_F(FlashCheck, AnEmptyPromptCancelsSilently) {
    bool cancel = false;
    // Called directly and not through the browser event, so that the test can choose the prompt,
    // which is the last argument.
    login::CheckBrowserBeforeNavigate(launcher, launcher, Login().MessageBoxShowing,
                                      Login().Form().Handle(), kDownload, cancel, "");
    EXPECT_TRUE(cancel);
    EXPECT_TRUE(fp.app.messageBoxes.empty());
    EXPECT_TRUE(fp.shell.opens.empty());
    EXPECT_FALSE(launcher.loginForm->MessageBoxShowing);
    // Only the closing arrangement runs.
    EXPECT_EQ(fp.app.windowCalls, (std::vector<std::string>{"top:TDLGBG", "topmost:Tkplloginfrm",
                                                            "foreground:TDLGBG"}));
}

TEST_F(FlashCheck, AFailingBoxStillClearsTheFlagAndRestoresTheOrder) {
    // The throw stands for a box that cannot be shown. The handler must catch it, since Navigate
    // still returns normally and reports the navigation as cancelled.
    fp.app.onMessageBox = [](const auto&) { throw std::runtime_error("no box"); };
    EXPECT_TRUE(Navigate(kDownload));
    EXPECT_FALSE(launcher.loginForm->MessageBoxShowing);
    // Stops the test here if nothing was recorded, because back() on an empty vector is undefined.
    ASSERT_FALSE(fp.app.windowCalls.empty());
    EXPECT_EQ(fp.app.windowCalls.back(), "foreground:TDLGBG");
    EXPECT_TRUE(fp.shell.opens.empty());
}

TEST(FlashPrompt, TheTwoValuesAreInsertedAsPlainText) {
    struct Case {
        const char* address;
        const char* ending;
    };
    // Only the exact text "%20" is replaced. "%2520" does not contain it and stays as it is. In
    // "%%2020" the middle three characters match, which gives "% 20", and the result is not
    // searched again.
    const Case cases[] = {
        {"http://h/d?fls_v=11.2.202&fls_rv=WIN%2011", "11.2.202(WIN 11)"},
        {"http://h/d?fls_rv=LNX%2010%200&fls_v=10.3", "10.3(LNX 10 0)"},
        {"http://h/d", "()"},  // neither value: empty texts
        {"http://h/d?fls_v=9", "9()"},
        // Placeholders in the page's values stay text; they never take another value.
        {"http://h/d?fls_v=%s%d%n%x&fls_rv=%s%%", "%s%d%n%x(%s%%)"},
        // One pass: a blank made from "%20" never joins the next one.
        {"http://h/d?fls_v=%2520&fls_rv=%%2020", "%2520(% 20)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(login::FlashPromptText(app::ui::FlashTooOldPrompt, c.address),
                  std::string(kPromptStart) + c.ending)
            << c.address;
    }
}
