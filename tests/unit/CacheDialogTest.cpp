/*
 * Runs the cache-cleaning dialog inside a launcher built on fake platform services, and compares
 * what the user sees with what reaches the system: scripts written, programs started, files and
 * folders opened. Setting the text of the fake edit box triggers the dialog's handling of typed
 * words, and a confirmed click starts a clean. A clean is a chain: the browser-data requests run
 * one after another, and the script is written and started only after the last answer. Those
 * answers normally come as posted work, so a test has to call RunPosted before it looks at the
 * later memo lines or the script.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "cache/CacheCleaning.h"
#include "cache/Tclearfrm.h"
#include "game/Tkplgamefrm.h"
#include "launcher/Launcher.h"
#include "login/TDLGBG.h"
#include "login/Tkplloginfrm.h"
#include "update/TThreadUpdateSelf.h"

using namespace hxz;
using platform::Rect;

namespace {
const std::string kHost = "http://127.0.0.1:8072";
// The progress lines as the memo shows them, without the line break. They are compared byte for
// byte: "flash" is in lower case here although the check box's caption has "FLASH".
const std::string kIeLine = "清理浏览器缓存";
const std::string kFlashLine = "清理flash缓存";
const std::string kDnsLine = "清理dns缓存";
// Followed by the number from the browser data's answer, so an answer of 3 gives a line ending in
// ":3".
const std::string kCountPrefix = "API清理浏览器缓存:";
// Followed by the error text. This line comes before the count line and does not replace it.
const std::string kErrorPrefix = "API清理浏览器缓存(error):";

// The process's current folder for the length of a test.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& folder)
        : before_(std::filesystem::current_path()) {
        // The initialiser above has already read the old folder. Reading it after this call would
        // store the new one, and the destructor would restore nothing.
        std::filesystem::current_path(folder);
    }
    // Also runs when a failed ASSERT leaves the test early, so later tests in the same process do
    // not inherit the folder. A local of this type goes before the fixture's temporary folder is
    // destroyed.
    ~CurrentFolder() { std::filesystem::current_path(before_); }
    // The current folder belongs to the whole process, so a copy would put it back a second time,
    // at whatever moment that copy died.
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path before_;
};
}  // namespace

// Start-up's windows with the cache dialog created last.
class CacheDialog : public ::testing::Test {
protected:
    void SetUp() override {
        fake::InstallShippedResources(fp);
        std::filesystem::create_directories(tmp.Path() / "prog");
        std::filesystem::create_directories(tmp.Path() / "temp");
        fp.sys.programPath = tmp.Folder() + "prog/hxzlogin";
        fp.sys.desktopFolder = tmp.Folder() + "Desktop";
        fp.sys.tempFolder = tmp.Folder() + "temp/";
        // The ull suffix makes this a 64-bit product: 4096 * 1048576 is 4294967296, which is one
        // more than 32 bits can hold.
        fp.machine.drives = {{"D:", tmp.Folder(), 4096ull * 1048576}};
        fp.machine.adapters = {{}};
        launcher.log.SetPath(tmp.Folder() + "log.txt");
        launcher.start.UpdateParamPath = tmp.Folder() + "param.ini";
        update::WorkerSetup setup;
        // An empty action, so nothing is launched if the worker asks for another program to start
        // in its place.
        setup.startInstead = [] {};
        launcher.update.CreateWorker(std::move(setup));
        // Set by hand before the windows are built, so they find the update check finished without
        // any worker having run.
        launcher.update.Shared().State = update::UpdateState::UpToDate;
        launcher.BuildBackground();
        launcher.BuildLoginWindow();
        launcher.BuildGameWindow();
        // Has to stay the last window built: a test expects Tclearfrm to be the last class
        // created.
        launcher.BuildCacheDialog();
    }
    // Dereferences the launcher's pointer without a check, so it must not be called once clearForm
    // has been reset. Box, Button and Memo go through it too.
    cache::Tclearfrm& Dialog() { return *launcher.clearForm; }
    // The downcasts here and below hold because every control comes from the fake platform.
    fake::FakeEdit& Box() { return static_cast<fake::FakeEdit&>(Dialog().edtYes()); }
    fake::FakeButton& Button() { return static_cast<fake::FakeButton&>(Dialog().btnclear()); }
    std::string Memo() { return Dialog().mmoLog().Text(); }
    void Type(const std::string& text) { Box().SetText(text); }
    // Gives the login browser's navigation handler a game start address. The handler cancels the
    // navigation and the game window opens instead. The ASSERT leaves only this helper, not the
    // test that called it.
    void StartGame() {
        bool cancel = false;
        launcher.loginForm->wbrwsrwth1BeforeNavigate2(
            kHost + "/hxz/zelkor_gameboot.php?zoneid=12&x=1", true, cancel);
        ASSERT_TRUE(cancel);
    }
    // The scripts in the temporary folder, by name.
    std::vector<std::filesystem::path> Scripts() {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(tmp.Path() / "temp")) {
            found.push_back(entry.path());
        }
        // A directory iterator promises no order, so the paths are sorted to keep results the same
        // on every system.
        std::sort(found.begin(), found.end());
        return found;
    }
    // Types YES, clicks and lets every browser-data answer arrive.
    void Clean() {
        Type("YES");
        Button().Click();
        // One pass for each possible browser-data answer. The second request is made only while
        // the first answer is handled, so a single pass would leave it waiting. With fewer boxes
        // checked the spare pass finds nothing to do.
        fp.app.RunPosted();
        fp.app.RunPosted();
    }

    fake::TempDir tmp;
    fake::FakePlatform fp;
    app::BuildProfile profile = fake::TestProfile();
    // Declared last so that it is destroyed first, while the platform and the profile it was built
    // with still exist.
    app::Launcher launcher{fp.platform, profile};
};

TEST_F(CacheDialog, CreatedHiddenWithItsControlsAndTexts) {
    const auto& form = static_cast<fake::FakeForm&>(Dialog().Form());
    EXPECT_FALSE(form.Visible());
    EXPECT_EQ(form.Caption(), "清理缓存");
    // Agrees with centring on a 1366 by 768 screen: (1366 - 318) / 2 is 524 and (768 - 231) / 2 is
    // 268.5, cut to 268.
    EXPECT_EQ(form.Bounds(), (Rect{524, 268, 318, 231}));
    EXPECT_EQ(Dialog().chkclearIE().Caption(), "清理浏览器缓存");
    EXPECT_FALSE(Dialog().chkclearIE().Checked());
    EXPECT_EQ(Dialog().chkclearFlash().Caption(), "清理FLASH缓存");
    EXPECT_TRUE(Dialog().chkclearFlash().Checked());
    EXPECT_EQ(Dialog().lblHitt().Caption(), app::ui::ClearConfirmHint);
    EXPECT_EQ(Dialog().btnclear().Caption(), "清理缓存");
    // Disabled until a confirmation word is typed, so a stray click after opening cannot start a
    // clean.
    EXPECT_FALSE(Dialog().btnclear().Enabled());
    EXPECT_EQ(Dialog().edtYes().Bounds(), (Rect{24, 111, 121, 21}));
    EXPECT_EQ(Dialog().mmoLog().Bounds(), (Rect{2, 149, 313, 79}));
    EXPECT_EQ(fp.app.createdClasses.back(), "Tclearfrm");
}

TEST_F(CacheDialog, TheMenusShowItModallyAndEachShowingStartsOver) {
    int loops = 0;
    // The fake calls this in place of a modal loop, so the checks run while the dialog is up. A
    // second opening from inside would call it again and raise the count.
    fp.app.whileModal = [&](fake::FakeForm& form) {
        ++loops;
        EXPECT_EQ(form.ClassName(), "Tclearfrm");
        EXPECT_TRUE(form.Visible());
        EXPECT_EQ(Box().text, "");
        EXPECT_FALSE(Button().enabled);
        // A second menu click while it is up does not open it again.
        static_cast<fake::FakePopupMenu&>(launcher.loginForm->pm1()).Click("清理缓存");
        Type("yes");
    };
    static_cast<fake::FakePopupMenu&>(launcher.loginForm->pm1()).Click("清理缓存");
    EXPECT_EQ(loops, 1);
    // The "yes" typed during the showing still holds after it ends. The second showing therefore
    // proves that opening the dialog resets it, since the callback again expects an empty box and
    // a disabled button.
    EXPECT_TRUE(Button().enabled);
    static_cast<fake::FakePopupMenu&>(launcher.gameForm->pm1()).Click("清理缓存");
    EXPECT_EQ(loops, 2);
}

TEST_F(CacheDialog, F9HidesAndShowsItWithTheOtherWindows) {
    StartGame();
    auto& game = launcher.gameForm->Form();
    std::vector<std::pair<bool, bool>> seen;  // the dialog's and the game window's visibility
    // Two presses in one showing: the first hides both windows, the second brings both back. The
    // pair is recorded after each press, while the dialog is still modal.
    fp.app.whileModal = [&](fake::FakeForm& form) {
        for (int press = 0; press < 2; ++press) {
            launcher.gameForm->ApplicationMessageFilter(
                {.kind = platform::QueuedMessage::Kind::HotKey, .key = platform::vk::F9});
            seen.emplace_back(form.Visible(), game.Visible());
        }
    };
    Dialog().ShowDialog();
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}}));
}

TEST_F(CacheDialog, ConfirmationWords) {
    // Words match in any letter case but only as a whole, so "YE" and " YES" do nothing. Once
    // "yes" has enabled the button, later text does not disable it. A command word that was
    // carried out empties the box; "size" stays because no game window is open. "DEBUG" followed
    // by "Debug" toggles twice and ends switched off.
    const struct {
        std::vector<std::string> typed;
        bool enabled;
        std::string left;  // the box's text afterwards
        bool debugKeys;
    } cases[] = {
        {{"yes"}, true, "yes", false},          {{"YeS"}, true, "YeS", false},
        {{"yes", "yess"}, true, "yess", false}, {{"YES", "NO"}, true, "NO", false},
        {{"YE"}, false, "YE", false},           {{" YES"}, false, " YES", false},
        {{"debug"}, false, "", true},           {{"DEBUG", "Debug"}, false, "", false},
        {{"size"}, false, "size", false},       {{"yes", "tmp"}, true, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.front());
        // Puts the box and button back to their opening state without a modal loop, so each case
        // starts from the same point.
        Dialog().FormShow();
        // The debug-key state lives in the launcher's game data and outlasts a showing of the
        // dialog. Without this, the "debug" case would turn the next one around.
        if (launcher.game.DebugKeys()) {
            launcher.ToggleDebugKeys();
        }
        for (const std::string& text : c.typed) {
            Type(text);
        }
        EXPECT_EQ(Button().enabled, c.enabled);
        EXPECT_EQ(Box().text, c.left);
        EXPECT_EQ(launcher.game.DebugKeys(), c.debugKeys);
    }
}

TEST_F(CacheDialog, DnsAndTmpOpenTheHostsFileAndTheTemporaryFolder) {
    const auto handle = Dialog().Form().Handle();
    using Action = fake::FakeShell::Action;
    Type("dns");
    Type("Tmp");
    Type("DNS");
    // An ASSERT because the loop below indexes three entries. The repeated word counts again,
    // since the box was emptied after the first one.
    ASSERT_EQ(fp.shell.opens.size(), 3u);
    const struct {
        Action action;
        std::string file, parameters;
    } expected[] = {
        {Action::HostsFile, "", ""},
        {Action::Folder, fp.sys.tempFolder, ""},
        {Action::HostsFile, "", ""},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fp.shell.opens[i].action, expected[i].action);
        EXPECT_EQ(fp.shell.opens[i].file, expected[i].file);
        EXPECT_EQ(fp.shell.opens[i].parameters, expected[i].parameters);
        // The dialog is passed as owner of whatever the shell opens.
        EXPECT_EQ(fp.shell.opens[i].owner, handle);
    }
    EXPECT_EQ(Box().text, "");
}

TEST_F(CacheDialog, SizePutsTheRunningGameWindowAtItsSavedGeometry) {
    Type("SIZE");
    // Without a game window there is nothing to place, so the word is treated as ordinary text and
    // stays in the box.
    EXPECT_EQ(Box().text, "SIZE");

    StartGame();
    // Moves the window away from the expected place first, so the check below cannot pass on
    // bounds it already had.
    launcher.gameForm->Form().SetBounds({5, 5, 400, 300});
    // A negative position is taken as it is. "gy" is left out and "gw" is no number, so both fall
    // back to defaults, while a height of 5000 is used although it exceeds the screen. The default
    // top is 178 / 4 = 44.5, rounded to the even 44.
    fp.profiles.WriteString(launcher.start.UpdateParamPath, "param", "gx", "-20");
    fp.profiles.WriteString(launcher.start.UpdateParamPath, "param", "gw", "x");
    fp.profiles.WriteString(launcher.start.UpdateParamPath, "param", "gh", "5000");
    Type("size");
    EXPECT_EQ(Box().text, "");
    // Missing or unreadable values take the defaults: left (1366 - 1030) / 2, top (768 - 590) / 4.
    EXPECT_EQ(launcher.gameForm->Form().Bounds(), (Rect{-20, 44, 1030, 5000}));

    // A hidden game window counts like none at all: the word is not carried out.
    launcher.gameForm->Form().Hide();
    Type("SIZE");
    EXPECT_EQ(Box().text, "SIZE");
}

TEST(CacheRules, SizeDefaultsRoundHalvesToTheEvenNeighbour) {
    const struct {
        int numerator, denominator, quotient;
    } cases[] = {{5, 2, 2},   {7, 2, 4},   {178, 4, 44}, {179, 4, 45}, {182, 4, 46},
                 {-5, 2, -2}, {-7, 2, -4}, {-6, 4, -2},  {-5, 4, -1},  {0, 4, 0}};
    for (const auto& c : cases) {
        // Only exact halves go to the even side: 178 / 4 = 44.5 gives 44 and 182 / 4 = 45.5 gives
        // 46, while 179 / 4 = 44.75 rounds up to 45. Negative values follow the same rule, so -2.5
        // gives -2 and -3.5 gives -4.
        EXPECT_EQ(cache::DivideHalfToEven(c.numerator, c.denominator), c.quotient)
            << c.numerator << "/" << c.denominator;
    }
    // With nothing saved and a work area of 1025 by 600, left is (1025 - 1030) / 2 = -2.5, rounded
    // to -2, and top is (600 - 590) / 4 = 2.5, rounded to 2. A narrow screen thus gives a negative
    // left.
    EXPECT_EQ(cache::SizeWordBounds({0, 0, 1025, 600}, {}), (Rect{-2, 2, 1030, 590}));
}

TEST_F(CacheDialog, SrcSavesTheSourceOfThePageInView) {
    // The pages are saved under bare file names, so they land in the process's current folder.
    // Without this the test would write into the folder it was started from.
    CurrentFolder here(tmp.Path());
    auto& login = static_cast<fake::FakeWebBrowser&>(launcher.loginForm->wbrwsrwth1());
    auto& game = static_cast<fake::FakeWebBrowser&>(launcher.gameForm->wbrwsrwth_game());
    login.pageSource = "<html>登录</html>";
    game.pageSource = "<html>game</html>";
    const auto loginFile = tmp.Path() / "loginsrcsave.html";
    const auto gameFile = tmp.Path() / "gamesrcsave.html";

    // Neither window showing: nothing is written, the box is still emptied.
    Type("src");
    fp.app.RunPosted();
    EXPECT_EQ(Box().text, "");
    EXPECT_FALSE(std::filesystem::exists(loginFile));

    launcher.loginForm->Form().Show();
    Type("SRC");
    // The page source arrives as posted work; the file does not exist before this pass.
    fp.app.RunPosted();
    EXPECT_EQ(fake::ReadFile(loginFile), "<html>登录</html>");
    EXPECT_FALSE(std::filesystem::exists(gameFile));

    // Removed so that the last check can tell whether the second "SRC" wrote the login page again.
    std::filesystem::remove(loginFile);
    StartGame();
    Type("SRC");
    fp.app.RunPosted();
    EXPECT_EQ(fake::ReadFile(gameFile), "<html>game</html>");
    EXPECT_FALSE(std::filesystem::exists(loginFile));
    // Written through a temporary file and renamed: no part file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(tmp.Path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

TEST_F(CacheDialog, CleaningWritesTheBatchScriptAndAddsTheProgressLines) {
    // Selects the batch form of the script. The tests that leave this alone get the shell form.
    fp.shell.scriptKind = platform::ScriptKind::Batch;
    fp.browserData.cacheAnswer = {3, ""};
    // The DNS line, present in every script whatever is checked. It comes after the optional parts
    // and just before the line that deletes the script.
    const std::string start = "ipconfig /flushdns \r\n";
    const struct {
        bool ie, flash;
        std::string memo;
        std::string script;  // before the two last lines
    } cases[] = {
        {false, true, kFlashLine + "\n" + kDnsLine + "\n",
         "cd /d \"%HOMEDRIVE%%HOMEPATH%\"\r\ndel \"%HOMEDRIVE%%HOMEPATH%\\*.sol\" /s \r\n"},
        {false, false, kDnsLine + "\n", ""},
        {true, false, kIeLine + "\n" + kCountPrefix + "3\n" + kDnsLine + "\n",
         "cd /d \"%SystemDrive%\"\r\nRunDll32.exe InetCpl.cpl,ClearMyTracksByProcess 8 \r\n"},
        {true, true, kIeLine + "\n" + kCountPrefix + "3\n" + kFlashLine + "\n" + kDnsLine + "\n",
         "cd /d \"%SystemDrive%\"\r\nRunDll32.exe InetCpl.cpl,ClearMyTracksByProcess 8 \r\n"
         "cd /d \"%HOMEDRIVE%%HOMEPATH%\"\r\ndel \"%HOMEDRIVE%%HOMEPATH%\\*.sol\" /s \r\n"},
    };
    // The clock value is part of the script's name, so each case gets its own file, the first
    // being aa_5315218_12345_zelkor_clear_cache.bat.
    std::uint32_t tick = 5315218;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ie) + std::to_string(c.flash));
        for (const auto& script : Scripts()) {
            std::filesystem::remove(script);
        }
        // A run only appends to the memo, so the lines of the case before have to be cleared here.
        Dialog().mmoLog().SetText("");
        fp.clock.now = tick++;
        static_cast<fake::FakeCheckBox&>(Dialog().chkclearIE()).checked = c.ie;
        static_cast<fake::FakeCheckBox&>(Dialog().chkclearFlash()).checked = c.flash;
        const std::size_t startsBefore = fp.sys.Starts().size();
        Clean();
        EXPECT_EQ(Memo(), c.memo);
        // A finished run takes the confirmation back; Clean types YES anew for each case.
        EXPECT_FALSE(Button().enabled);
        EXPECT_EQ(Box().text, "");
        const auto scripts = Scripts();
        ASSERT_EQ(scripts.size(), 1u);
        const std::string name =
            "aa_" + std::to_string(fp.clock.now) + "_12345_zelkor_clear_cache.bat";
        EXPECT_EQ(scripts[0].filename().string(), name);
        const std::string path = fp.sys.tempFolder + name;
        EXPECT_EQ(fake::ReadFile(scripts[0]), c.script + start + "del /q \"" + path + "\"\r\n");
        const auto starts = fp.sys.Starts();
        ASSERT_EQ(starts.size(), startsBefore + 1);
        EXPECT_EQ(starts.back().program, path);
        EXPECT_TRUE(starts.back().arguments.empty());
        // Passed on with the variable unexpanded, so the text is compared literally.
        EXPECT_EQ(starts.back().folder, "%SystemDrive%");
    }
    // One list over all four cases: flash alone asks for page data, nothing checked asks for
    // nothing, the browser box alone asks for the cache, and both ask for the cache first.
    EXPECT_EQ(fp.browserData.calls,
              (std::vector<std::string>{"page data", "cache", "cache", "page data"}));
}

TEST_F(CacheDialog, OnLinuxTheBrowserDataIsClearedBeforeTheShellScriptRuns) {
    // The flash box is checked from the start, so both requests are made.
    static_cast<fake::FakeCheckBox&>(Dialog().chkclearIE()).checked = true;
    fp.browserData.cacheAnswer = {0, ""};
    Type("YES");
    Button().Click();
    // Nothing goes on until the browser data answers.
    EXPECT_EQ(Memo(), kIeLine + "\n");
    EXPECT_TRUE(Scripts().empty());
    // The cache answer adds the count and the flash line and starts the page-data request. The
    // script still waits for that second answer.
    fp.app.RunPosted();
    EXPECT_EQ(Memo(), kIeLine + "\n" + kCountPrefix + "0\n" + kFlashLine + "\n");
    EXPECT_TRUE(Scripts().empty());
    fp.app.RunPosted();
    EXPECT_EQ(Memo(), kIeLine + "\n" + kCountPrefix + "0\n" + kFlashLine + "\n" + kDnsLine + "\n");
    const auto scripts = Scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].extension(), ".sh");
    // The test for resolvectl lets the script go on where that tool is missing. The script then
    // deletes itself through $0, and "--" keeps a path that starts with a dash from being read as
    // an option.
    EXPECT_EQ(fake::ReadFile(scripts[0]),
              "if command -v resolvectl >/dev/null 2>&1; then resolvectl flush-caches; fi\n"
              "rm -f -- \"$0\"\n");
    const auto starts = fp.sys.Starts();
    ASSERT_EQ(starts.size(), 1u);
    // The shell gets the script as an argument, so the file needs no execute permission.
    EXPECT_EQ(starts[0].program, "/bin/sh");
    EXPECT_EQ(starts[0].arguments,
              (std::vector<std::string>{fp.sys.tempFolder + scripts[0].filename().string()}));
    EXPECT_EQ(starts[0].folder, fp.sys.tempFolder);
}

TEST_F(CacheDialog, AFailedCacheClearingAddsTheErrorAndGoesOn) {
    static_cast<fake::FakeCheckBox&>(Dialog().chkclearIE()).checked = true;
    fp.browserData.cacheAnswer = {0, "disk full"};
    // The answer comes inside the request call itself, so the whole chain finishes within the
    // click and no RunPosted is needed.
    fp.browserData.answerAtOnce = true;
    Type("yes");
    Button().Click();
    EXPECT_EQ(Memo(), kIeLine + "\n" + kErrorPrefix + "disk full\n" + kCountPrefix + "0\n" +
                          kFlashLine + "\n" + kDnsLine + "\n");
    EXPECT_EQ(Scripts().size(), 1u);
}

TEST_F(CacheDialog, ASecondRunWritesANewScriptAndKeepsTheFirstRunsLines) {
    Clean();
    // Moves the clock on so that the second script gets another name. With the same tick both runs
    // would name the same file.
    fp.clock.now += 16;
    Clean();
    EXPECT_EQ(Memo(), kFlashLine + "\n" + kDnsLine + "\n" + kFlashLine + "\n" + kDnsLine + "\n");
    EXPECT_EQ(Scripts().size(), 2u);
    // Clicking without a new YES does nothing.
    Button().Click();
    EXPECT_EQ(fp.sys.Starts().size(), 2u);
}

TEST_F(CacheDialog, AnAnswerAfterTheDialogIsGoneIsDropped) {
    Type("YES");
    Button().Click();
    // The page-data request is still open here. Its answer is already posted and must not touch
    // the destroyed dialog or write a script.
    launcher.clearForm.reset();
    fp.app.RunPosted();
    EXPECT_TRUE(Scripts().empty());
}

TEST_F(CacheDialog, AMissingTemporaryFolderStopsOnlyTheScript) {
    fp.sys.tempFolder = tmp.Folder() + "missing/";
    Clean();
    // The DNS line is there although the script could not be written, so the memo alone does not
    // show that a script ran.
    EXPECT_EQ(Memo(), kFlashLine + "\n" + kDnsLine + "\n");
    EXPECT_TRUE(fp.sys.Starts().empty());
    // The failure reaches the application's handler (here the standard box: none is installed).
    ASSERT_EQ(fp.app.messageBoxes.size(), 1u);
    EXPECT_NE(fp.app.messageBoxes[0].text.find("missing"), std::string::npos);
    // The failure leaves the dialog usable: a new confirmation enables the button again.
    Type("YES");
    EXPECT_TRUE(Button().enabled);
}
