/*
 * Checks the animated desktop figure in both of its roles: the normal run that copies the program,
 * writes an ini beside the copy and starts it, and the startani=1 run that shows the figure. Tests
 * fill a fake platform and the build profile, call app::RunLauncher, act on the figure from
 * whileRunning, and then read what the fakes recorded. Cases that need a clean record build their
 * own platform and launcher but share the fixture's profile, so its switches have to be set again
 * where a case depends on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "desktop/DesktopAni.h"
#include "desktop/TRvbDesktopAniS5.h"
#include "launcher/Launcher.h"
#include "platform/Controls.h"

using namespace hxz;

namespace {

std::string ShippedFigure() {
    return fake::ShippedResourceFile("desktopani.gif");
}

// The delays of a GIF's graphic control extensions, in milliseconds.
std::vector<int> GifDelaysMs(const std::string& bytes) {
    std::vector<int> delays;
    // A graphic control extension starts with 21 F9 and the block size 4. One flag byte follows,
    // then the delay at offsets 4 and 5, low byte first, in hundredths of a second: 0A 00 is 10,
    // which gives 100 ms.
    for (std::size_t at = bytes.find("\x21\xF9\x04"); at != std::string::npos;
         at = bytes.find("\x21\xF9\x04", at + 1)) {
        // Keeps both delay bytes inside the string; a block cut off at the end is skipped.
        if (at + 6 < bytes.size()) {
            // char may be signed, and without the cast a byte such as C8 would enter the sum as
            // -56 instead of 200.
            const auto lo = static_cast<unsigned char>(bytes[at + 4]);
            const auto hi = static_cast<unsigned char>(bytes[at + 5]);
            delays.push_back((lo | (hi << 8)) * 10);
        }
    }
    return delays;
}

}  // namespace

TEST(DesktopFigure, TheShippedPictureIsALoopingGifOf89By54WithTenFramesOf100Ms) {
    const std::string gif = ShippedFigure();
    // The GIF header takes 6 bytes and the screen descriptor 7. Stopping here on a shorter file
    // keeps the fixed offsets below within the string.
    ASSERT_GE(gif.size(), 13u);
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    const auto byte = [&gif](std::size_t at) { return static_cast<unsigned char>(gif[at]); };
    // Width and height are 16-bit values with the low byte first: 59 00 is 89 and 36 00 is 54.
    EXPECT_EQ(byte(6) | (byte(7) << 8), 89);
    EXPECT_EQ(byte(8) | (byte(9) << 8), 54);
    EXPECT_EQ(GifDelaysMs(gif), std::vector<int>(10, 100));
    // The application extension that loops forever (count 0).
    const std::size_t loop = gif.find("NETSCAPE2.0");
    ASSERT_NE(loop, std::string::npos);
    // The block follows the 11-character name: length 3, sub-block number 1, a 16-bit loop count
    // of 0 and the closing zero. The expected string needs its explicit length 5, because a plain
    // literal would end at the first zero byte.
    EXPECT_EQ(gif.substr(loop + 11, 5), std::string("\x03\x01\x00\x00\x00", 5));
}

class DesktopAniTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::InstallShippedResources(fp);
        fp.resources.items["desktopani"] = figure;
        // The fake keys sizes and delays by the picture's bytes. The numbers repeat what the test
        // above reads from the real file, so a new picture needs both places changed.
        fp.app.pictureSizes[figure] = {89, 54};
        fp.app.pictureFrames[figure] = std::vector<int>(10, 100);
        fp.sys.tempFolder = tmp.Folder();
        // A real program file, so that the copy can be checked.
        fp.sys.programPath = (tmp.Path() / "hxzlogin").string();
        std::ofstream(fp.sys.programPath) << "program bytes";
        // A temporary folder other users can write to, and the user's data folder below
        // tmp/data.
        fp.shell.autostartFromTempFolder = false;
        // 4096 MB of free space. The ull suffix matters because the product is 2^32, which does
        // not fit a 32-bit int.
        fp.machine.drives = {{"data", tmp.Folder() + "data/", 4096ull * 1048576}};
        launcher.update.startInstead = [] {};
        profile.DesktopAniEnabled = true;
    }

    int Run(std::vector<std::string> args = {}) { return app::RunLauncher(launcher, args); }
    // Runs the animation process; body runs while its message loop runs.
    void RunFigure(std::function<void(desktop::TRvbDesktopAniS5&)> body,
                   const std::string& args = "startani=1&noupdate=1") {
        fp.app.whileRunning = [this, body](fake::FakeApplication&) {
            // A failure leaves only this lambda, so the body is skipped and the run still comes to
            // its end.
            ASSERT_NE(launcher.desktopAniForm, nullptr);
            body(*launcher.desktopAniForm);
        };
        EXPECT_EQ(Run({args}), 0);
    }
    // Valid only once a run has created the figure. The launcher keeps the form after RunLauncher
    // returns, so tests also use this after the loop has ended.
    fake::FakeForm& FigureForm() {
        return static_cast<fake::FakeForm&>(launcher.desktopAniForm->Form());
    }
    fake::FakePicture& Img1() {
        return static_cast<fake::FakePicture&>(launcher.desktopAniForm->img1());
    }
    // The copy lives in the user's own data folder.
    std::string AniFolder() const { return tmp.Folder() + "data/vrtqgame/hxz/"; }
    std::string AniPath() const { return AniFolder() + "zelkor_HxzDesktopAniS5.exe"; }

    // A second process on its own fake platform, with the feature switched on.
    void Prepare(fake::FakePlatform& local) {
        profile.DesktopAniEnabled = true;
        local.sys.tempFolder = tmp.Folder();
        local.resources.items["desktopani"] = figure;
        local.app.pictureSizes[figure] = {89, 54};
    }

    // Members are initialised in this order: the platform and the profile have to exist before the
    // launcher that is built from them.
    const std::string figure = ShippedFigure();
    fake::TempDir tmp;
    fake::FakePlatform fp;
    app::BuildProfile profile = fake::TestProfile();
    app::Launcher launcher{fp.platform, profile};
};

TEST_F(DesktopAniTest, SwitchedOffNeitherStartsTheCopyNorShowsTheFigure) {
    profile.DesktopAniEnabled = false;
    // A plain start, both forms of the figure's own start and the logon start; with the feature
    // off, each has to behave as the normal launcher.
    for (const char* args :
         {"", "startani=1", "startani=1&noupdate=1", "autorun=1&noupdate=1&startani=1"}) {
        fake::FakePlatform local;
        fake::InstallShippedResources(local);
        local.sys.tempFolder = tmp.Folder();
        // Both dependent switches are on, so the main switch alone has to hold back the autostart
        // entry and the start at logon.
        profile.DesktopAniAutostart = true;
        profile.DesktopAniLaunchOnAutorun = true;
        app::Launcher l{local.platform, profile};
        local.shell.autostartFromTempFolder = false;
        l.update.startInstead = [] {};
        EXPECT_EQ(app::RunLauncher(l, {args}), 0);
        // The normal mode's first windows; the loop ended before the login page's load was
        // decided, so none that starts hidden.
        EXPECT_EQ(local.app.createdClasses, (std::vector<std::string>{"TDLGBG", "Tkplloginfrm"}))
            << args;
        EXPECT_TRUE(local.shell.opens.empty()) << args;
        EXPECT_EQ(l.desktopAniForm, nullptr);
        EXPECT_TRUE(local.shell.autostart.empty()) << args;
    }
    EXPECT_FALSE(std::filesystem::exists(AniPath()));
}

TEST_F(DesktopAniTest, TheLauncherCopiesItselfWritesTheIniAndStartsTheCopy) {
    // Closing the main form from inside the loop lets the run finish as it would after the user
    // closes the launcher.
    fp.app.whileRunning = [](fake::FakeApplication& app) { app.MainForm()->Close(); };
    EXPECT_EQ(Run({"noupdate=1"}), 0);
    EXPECT_EQ(fake::ReadFile(AniPath()), "program bytes");
    // The default "-" tells a missing key from one that was stored empty. The figure later reads
    // this path to find the launcher it should start.
    EXPECT_EQ(fp.profiles.ReadString(AniPath() + ".ini", "setup", "srcpath", "-"),
              fp.sys.programPath);
    // An assertion rather than an expectation, since the next line takes the first element.
    ASSERT_EQ(fp.shell.opens.size(), 1u);
    const auto& open = fp.shell.opens[0];
    EXPECT_EQ(open.action, fake::FakeShell::Action::Program);
    EXPECT_EQ(open.file, AniPath());
    EXPECT_EQ(open.parameters, " startani=1&noupdate=1");
    EXPECT_EQ(open.folder, AniFolder());
    // The launcher's own windows come as always.
    EXPECT_EQ(fp.app.createdClasses.front(), "TDLGBG");

    // Where autostart may run a program from the temporary folder, the copy stays there.
    fake::FakePlatform local;
    Prepare(local);
    fake::InstallShippedResources(local);
    // The second platform copies from the same real file, so the contents can be compared again.
    // Only the target folder should differ from the first half.
    local.sys.programPath = fp.sys.programPath;
    app::Launcher l{local.platform, profile};
    l.update.startInstead = [] {};
    local.app.whileRunning = [](fake::FakeApplication& app) { app.MainForm()->Close(); };
    EXPECT_EQ(app::RunLauncher(l, {"noupdate=1"}), 0);
    ASSERT_EQ(local.shell.opens.size(), 1u);
    EXPECT_EQ(local.shell.opens[0].file, tmp.Folder() + "zelkor_HxzDesktopAniS5.exe");
    EXPECT_EQ(fake::ReadFile(tmp.Folder() + "zelkor_HxzDesktopAniS5.exe"), "program bytes");
}

TEST_F(DesktopAniTest, ARunningFigureIsNotStartedAgain) {
    // A top-level window of this class is the sign that a figure is already running. The launcher
    // must then neither copy nor start anything.
    fp.app.existingTopLevelClasses = {"TRvbDesktopAniS5"};
    EXPECT_EQ(Run({"noupdate=1"}), 0);
    EXPECT_TRUE(fp.shell.opens.empty());
    EXPECT_FALSE(std::filesystem::exists(AniPath()));
    // A second figure process ends at once and leaves the first alone.
    fake::FakePlatform second;
    Prepare(second);
    second.app.existingTopLevelClasses = {"TRvbDesktopAniS5"};
    app::Launcher l{second.platform, profile};
    EXPECT_EQ(app::RunLauncher(l, {"startani=1&noupdate=1"}), 0);
    EXPECT_TRUE(second.app.createdClasses.empty());
    // The second process has to leave before its message loop, not open a window and close it
    // again.
    EXPECT_EQ(second.app.runCount, 0);
}

TEST_F(DesktopAniTest, TheFigureIsTheOnlyWindowSizedToItsPictureAndPlacedBottomRight) {
    // Recorded inside the loop, because the form's state after the run no longer tells whether the
    // user could see it.
    bool visibleInLoop = false;
    RunFigure([&](desktop::TRvbDesktopAniS5& ani) {
        visibleInLoop = ani.Form().Visible();
        EXPECT_EQ(ani.pm1().ItemCaption(ani.mniN1), "启动游戏");
        EXPECT_EQ(ani.pm1().ItemCaption(ani.mniclose), "停止动画");
    });
    EXPECT_EQ(fp.app.createdClasses, std::vector<std::string>{"TRvbDesktopAniS5"});
    EXPECT_TRUE(visibleInLoop);
    EXPECT_FALSE(fp.app.ShowMainForm());
    EXPECT_FALSE(FigureForm().taskbarButton);
    EXPECT_EQ(fp.app.windowCalls, std::vector<std::string>{"bottom:TRvbDesktopAniS5"});
    EXPECT_EQ(FigureForm().Caption(), "RvbDesktopAniS5");
    // Screen 1366 x 768, work area 1366 x 728.
    EXPECT_EQ(FigureForm().Bounds(), (platform::Rect{1366 - 2 * 89, 728 - 2 * 54, 89, 54}));
    EXPECT_EQ(Img1().Bounds(), (platform::Rect{0, 0, 89, 54}));
    EXPECT_EQ(Img1().image, figure);
    // No hot key, filter, hook; the worker never runs.
    EXPECT_EQ(fp.app.hotKeyRegistrations, 0);
    EXPECT_EQ(fp.app.hookInstalls, 0);
    EXPECT_FALSE(fp.app.messageFilter);
    EXPECT_EQ(launcher.start.ExitStepsRun, 1);
}

TEST_F(DesktopAniTest, ThePictureLoopsThroughItsFramesOnTheirDelays) {
    // Thirteen readings: frame 0 at the start, eleven steps of 100 ms that pass frame 9 and wrap
    // to 0 and 1, then 99 ms more, which is one short of the next change and so leaves frame 1.
    std::vector<int> shown;
    RunFigure([&](desktop::TRvbDesktopAniS5&) {
        shown.push_back(Img1().shown);
        for (int i = 0; i < 11; ++i) {
            fp.app.AdvanceClock(100);
            shown.push_back(Img1().shown);
        }
        fp.app.AdvanceClock(99);
        shown.push_back(Img1().shown);
    });
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 1}));
}

TEST_F(DesktopAniTest, AGifResourceReplacesTheStoredPictureUnlessItDoesNotDecode) {
    fp.resources.items["GIFRES"] = "gif:other";
    fp.app.pictureSizes["gif:other"] = {40, 30};
    // Unequal delays show that each frame uses its own: frame 0 gives way after 50 ms, frame 1
    // still stands after 69 more and ends at 70, wrapping to frame 0.
    fp.app.pictureFrames["gif:other"] = {50, 70};
    RunFigure([&](desktop::TRvbDesktopAniS5&) {
        EXPECT_EQ(Img1().image, "gif:other");
        fp.app.AdvanceClock(50);
        EXPECT_EQ(Img1().shown, 1);
        fp.app.AdvanceClock(69);
        EXPECT_EQ(Img1().shown, 1);
        fp.app.AdvanceClock(1);
        EXPECT_EQ(Img1().shown, 0);
    });
    // The window follows the replacement's size, and so does its distance from the edges: left
    // 1366 - 80 = 1286, top 728 - 60 = 668.
    EXPECT_EQ(FigureForm().Bounds(), (platform::Rect{1366 - 80, 728 - 60, 40, 30}));

    fake::FakePlatform local;
    Prepare(local);
    // No size is registered for this text, so the fake cannot decode it and the stored picture has
    // to be shown instead.
    local.resources.items["gifres"] = "not a picture";
    app::Launcher l{local.platform, profile};
    EXPECT_EQ(app::RunLauncher(l, {"startani=1"}), 0);
    EXPECT_EQ(static_cast<fake::FakePicture&>(l.desktopAniForm->img1()).image, figure);
}

TEST_F(DesktopAniTest, DoubleClickAndTheMenuStartTheLauncherNamedInTheIni) {
    struct Case {
        std::optional<std::string> srcpath;
        std::string expected;
    };
    const std::string ownPath = (tmp.Path() / "zelkor_HxzDesktopAniS5.exe").string();
    const Case cases[] = {
        {"/opt/hxz/hxzlogin", "/opt/hxz/hxzlogin"},
        {std::nullopt, ownPath},  // no srcpath: the figure's own program file
    };
    for (const auto& c : cases) {
        fake::FakePlatform local;
        Prepare(local);
        local.sys.programPath = ownPath;
        // Both cases use the same program path, so the ini written by the first would otherwise
        // give the second a srcpath it is meant to lack.
        std::filesystem::remove(ownPath + ".ini");
        if (c.srcpath) {
            local.profiles.WriteString(ownPath + ".ini", "setup", "srcpath", *c.srcpath);
        }
        app::Launcher l{local.platform, profile};
        local.app.whileRunning = [&](fake::FakeApplication&) {
            auto& ani = *l.desktopAniForm;
            // One start by double click and one from the menu, hence the two recorded starts
            // below; both must use the same path, parameters and folder.
            static_cast<fake::FakePicture&>(ani.img1()).DoubleClick();
            static_cast<fake::FakePopupMenu&>(ani.pm1()).Click("启动游戏");
        };
        EXPECT_EQ(app::RunLauncher(l, {"startani=1&noupdate=1"}), 0);
        EXPECT_EQ(l.desktopAniForm->LauncherPath(), c.expected);
        ASSERT_EQ(local.shell.opens.size(), 2u);
        for (const auto& open : local.shell.opens) {
            EXPECT_EQ(open.action, fake::FakeShell::Action::Program);
            EXPECT_EQ(open.file, c.expected);
            EXPECT_EQ(open.parameters, " ");
            // The folder comes without its final separator: /opt/hxz/hxzlogin gives /opt/hxz. The
            // launcher's own start of the copy passes a folder that ends in a slash.
            EXPECT_EQ(open.folder, c.expected.substr(0, c.expected.find_last_of("/\\")));
        }
    }
}

TEST_F(DesktopAniTest, PressesDragTheFigureAndTheRightButtonOpensTheMenu) {
    RunFigure([&](desktop::TRvbDesktopAniS5& ani) {
        // Left and middle presses each begin a drag, so the count reaches 2; the right press must
        // leave it there and open the menu once.
        Img1().Press(platform::kLeftButton, 5, 5);
        Img1().Press(platform::kMiddleButton, 5, 5);
        EXPECT_EQ(FigureForm().dragMoves, 2);
        Img1().Press(platform::kRightButton, 5, 5);
        EXPECT_EQ(FigureForm().dragMoves, 2);
        EXPECT_EQ(static_cast<fake::FakePopupMenu&>(ani.pm1()).popups, 1);
        // Minimising leaves the window where it is.
        const platform::Rect before = FigureForm().Bounds();
        FigureForm().UserMinimize();
        EXPECT_EQ(FigureForm().State(), platform::WindowState::Normal);
        EXPECT_EQ(FigureForm().Bounds(), before);
        EXPECT_TRUE(FigureForm().Visible());
    });
}

TEST_F(DesktopAniTest, StoppingAsksFirstAndEndsOnlyOnOk) {
    // Cancel comes first to show that asking alone ends nothing. Each answer gets its own
    // platform, so the single message box and the terminated flag belong to that answer.
    for (const auto answer : {platform::MsgResult::Cancel, platform::MsgResult::Ok}) {
        fake::FakePlatform local;
        Prepare(local);
        local.app.messageBoxAnswers = {answer};
        app::Launcher l{local.platform, profile};
        local.app.whileRunning = [&](fake::FakeApplication&) {
            static_cast<fake::FakePopupMenu&>(l.desktopAniForm->pm1()).Click("停止动画");
        };
        EXPECT_EQ(app::RunLauncher(l, {"startani=1"}), 0);
        ASSERT_EQ(local.app.messageBoxes.size(), 1u);
        const auto& box = local.app.messageBoxes[0];
        EXPECT_EQ(box.text, "正在游戏中，是否确认退出游戏《星澜录》？");
        EXPECT_EQ(box.caption, "提示");
        EXPECT_EQ(box.buttons, platform::MsgButtons::OkCancel);
        EXPECT_EQ(box.icon, platform::MsgIcon::Question);
        EXPECT_EQ(box.defaultButton, 1);
        // The question belongs to the figure's window, which is the only one this process has.
        EXPECT_EQ(box.owner, l.desktopAniForm->Form().Handle());
        // Both directions in one check: terminated must be false after Cancel and true after Ok.
        EXPECT_EQ(local.app.terminated, answer == platform::MsgResult::Ok);
    }
}

TEST_F(DesktopAniTest, TheFigureRegistersItsAutostartEntryWhereAllowed) {
    using Entry = fake::FakeShell::AutostartEntry;
    const std::string own = "/opt/hxz/zelkor_HxzDesktopAniS5.exe";
    const std::string tag = "zelkor_corvane_hxz_loginexe_5";
    // The parameters begin with a blank, and the entry is compared as a whole, so losing the blank
    // or changing the order of the arguments fails the test.
    const Entry written{own, " autorun=1&noupdate=1&startani=1"};
    struct Case {
        bool autostart;
        std::optional<Entry> stored;
        bool refused;
        std::optional<Entry> after;
    };
    // A missing entry, another program's path or the own path with other parameters all end as the
    // full entry. The own path with empty parameters is kept as it is. A refused write or a
    // switched-off build leaves no entry.
    const Case cases[] = {
        {true, std::nullopt, false, written},
        {true, Entry{"/old/hxz", ""}, false, written},
        {true, Entry{own, " other"}, false, written},
        {true, Entry{own, ""}, false, Entry{own, ""}},  // the bare own path is left unchanged
        {true, std::nullopt, true, std::nullopt},       // no rights: nothing written
        {false, std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        fake::FakePlatform local;
        Prepare(local);
        // The profile outlives each pass, so the switch is set for every case; otherwise the last
        // value would decide the next one.
        profile.DesktopAniAutostart = c.autostart;
        local.sys.programPath = own;
        if (c.stored) {
            local.shell.autostart[tag] = *c.stored;
        }
        local.shell.refuseAutostart = c.refused;
        app::Launcher l{local.platform, profile};
        EXPECT_EQ(app::RunLauncher(l, {"startani=1&noupdate=1"}), 0);
        // The figure has to appear in every case, including the one where the entry could not be
        // written.
        EXPECT_NE(l.desktopAniForm, nullptr);
        const auto found = local.shell.autostart.find(tag);
        // An absent entry becomes nullopt, which keeps it apart from an entry whose fields are
        // empty.
        const std::optional<Entry> after =
            found == local.shell.autostart.end() ? std::nullopt : std::optional(found->second);
        EXPECT_EQ(after, c.after) << (c.stored ? c.stored->program + c.stored->parameters : "-")
                                  << " refused " << c.refused;
    }
}

TEST_F(DesktopAniTest, ALogonStartStartsTheLauncherOnlyWhenSwitchedOn) {
    struct Case {
        bool launchOnAutorun;
        const char* args;
        std::size_t starts;
    };
    // The launcher starts only when the build allows it and the arguments hold autorun=1; the
    // second and third cases each take one of these away.
    const Case cases[] = {
        {true, "autorun=1&noupdate=1&startani=1", 1},
        {true, "startani=1&noupdate=1", 0},
        {false, "autorun=1&noupdate=1&startani=1", 0},
    };
    for (const auto& c : cases) {
        fake::FakePlatform local;
        Prepare(local);
        profile.DesktopAniLaunchOnAutorun = c.launchOnAutorun;
        app::Launcher l{local.platform, profile};
        EXPECT_EQ(app::RunLauncher(l, {c.args}), 0);
        EXPECT_EQ(local.shell.opens.size(), c.starts) << c.args;
        if (c.starts == 1) {
            // No srcpath was written for this platform, so the start falls back to the figure's
            // own program path, as in the double-click test.
            EXPECT_EQ(local.shell.opens[0].file, local.sys.programPath);
            EXPECT_EQ(local.shell.opens[0].parameters, " ");
        }
    }
}
