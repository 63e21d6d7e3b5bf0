/*
 * Checks how an update state turns into what the progress window shows, asks and ends with. The
 * first test calls the decision function directly with a table of states. The others run a
 * Tcheckupdate window on the fake platform: a test writes the update worker's shared fields by
 * hand, advances the fake clock so that the window's timer polls them, then reads the caption,
 * bar, visibility, timer and message boxes. No worker thread is started here, so each change
 * reaches the window at a tick.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "app/Log.h"
#include "launcher/Launcher.h"
#include "update/Tcheckupdate.h"

using namespace hxz;
using update::Question;
using update::UpdateState;

// The first row pairs a worker that has not started with Downloading: the state is ignored, so the
// checking label stays and the window is not shown. In the last two rows the status text "failed"
// becomes the label, alone for Failed and with ":-2", the state's code, for Finished.
TEST(ProgressDecisions, EachStateHasItsLabelBarAndEnding) {
    const struct {
        bool started;
        UpdateState state;
        const char* label;  // nullptr: unchanged
        bool shown, asks, finish, timerStops;
    } cases[] = {
        {false, UpdateState::Downloading, "正在检查更新", false, false, false, false},
        {true, UpdateState::Starting, "正在启动检查更新", false, false, false, false},
        {true, UpdateState::Fetching, "正在获取最新版信息", false, false, false, false},
        {true, UpdateState::UpToDate, "已经是最新版,不需要更新", false, false, true, true},
        {true, UpdateState::Downloading, "正在下载最新版", true, false, false, false},
        {true, UpdateState::Downloaded, "最新版下载成功", true, false, false, false},
        {true, UpdateState::Stored, "最新版更新成功", true, false, false, false},
        {true, UpdateState::SwapOnExit, "最新版更新成功,是否需要运行新版本？", false, true, true,
         true},
        {true, UpdateState::SwapNow, "最新版更新成功,是否需要运行新版本？", false, true, true,
         true},
        {true, UpdateState::Restarting, nullptr, false, false, true, true},
        {true, UpdateState::Failed, "failed", false, false, true, true},
        {true, UpdateState::Finished, "failed:-2", false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(update::Code(c.state));
        const update::ProgressStep step = update::DecideProgress({c.started, c.state, "failed"});
        EXPECT_EQ(step.label.has_value(), c.label != nullptr);
        // The expectation above does not stop the test, so the optional is tested again before it
        // is read.
        if (c.label != nullptr && step.label) {
            EXPECT_EQ(*step.label, c.label);
        }
        EXPECT_EQ(step.showCentred, c.shown);
        EXPECT_EQ(step.ask != Question::None, c.asks);
        EXPECT_EQ(step.finish, c.finish);
        EXPECT_EQ(step.stopTimer, c.timerStops);
        EXPECT_EQ(step.refreshVersion, c.started && c.state == UpdateState::UpToDate);
        const std::int32_t code = update::Code(c.state);
        // Taken from the numeric codes, not from a table column, so renumbering the states changes
        // what is expected here.
        EXPECT_EQ(step.barAtMaximum, c.started && code >= 4 && code <= 8);
    }
    // The bar follows the low 32 bits of the total and never passes it.
    update::ProgressStep step =
        update::DecideProgress({true, UpdateState::Downloading, "", 0x100000010LL, 5});
    // 0x100000010 cut to its low 32 bits is 0x10, so the maximum is 16 and the 5 bytes done still
    // fit below it.
    EXPECT_EQ(step.barMaximum, 0x10);
    EXPECT_EQ(step.barPosition, 5);
    // 250 done of a total of 100 is held at 100.
    step = update::DecideProgress({true, UpdateState::Downloading, "", 100, 250});
    EXPECT_EQ(step.barPosition, 100);
    // Across, (827 - 347) / 2 = 240 plus the owner's 100 gives 340. Down, (535 - 90) / 2 = 222.5
    // settles on the even 222, plus 50 gives 272.
    EXPECT_EQ(
        platform::CentreOver({0, 0, 347, 90}, {100, 50, 827, 535}, platform::Rounding::HalfToEven),
        (platform::Rect{340, 272, 347, 90}));
}

namespace {

class ProgressWindow : public ::testing::Test {
protected:
    void SetUp() override {
        launcher.log.SetPath(tmp.Folder() + "log.txt");
        fp.sys.tempFolder = tmp.Folder();
        launcher.start.BuildTag = "hxz_6072";
        // An empty Sleep keeps code that pauses through this hook from holding up the test.
        launcher.update.Shared().Sleep = [](std::uint32_t) {};
        window =
            std::make_unique<update::Tcheckupdate>(launcher, launcher, launcher.update.Shared());
        window->tmr1().SetEnabled(true);
    }
    // Sets Started together with the state, because a state is ignored while Started is false.
    void Reach(UpdateState state) {
        launcher.update.Shared().Started = true;
        launcher.update.Shared().State = state;
    }
    void Tick() { fp.app.AdvanceClock(500); }

    // Members are destroyed in reverse order: the window goes before the launcher it refers to,
    // and the launcher before the profile and fake platform it was built on.
    fake::TempDir tmp;
    fake::FakePlatform fp;
    app::BuildProfile profile = fake::TestProfile();
    app::Launcher launcher{fp.platform, profile};
    std::unique_ptr<update::Tcheckupdate> window;
};

}  // namespace

TEST_F(ProgressWindow, ADownloadShowsTheWindowUntilAFailureClosesIt) {
    // Nothing has been reached yet, so this poll gives the label of a check that has not started
    // and leaves the window hidden.
    Tick();
    EXPECT_EQ(window->lbl1().Caption(), "正在检查更新");
    EXPECT_FALSE(window->Form().Visible());
    Reach(UpdateState::Downloading);
    launcher.update.Shared().DownloadTotal = 1000;
    launcher.update.Shared().DownloadDone = 400;
    Tick();
    EXPECT_TRUE(window->Form().Visible());
    EXPECT_TRUE(window->LoginDisabled());
    EXPECT_EQ(window->BarMaximum(), 1000);
    EXPECT_EQ(window->BarPosition(), 400);
    launcher.update.Shared().StatusText.Set("版本检查异常:cancelled");
    Reach(UpdateState::Finished);
    Tick();
    // Finished puts a colon and its code, -2, after the status text.
    EXPECT_EQ(window->lbl1().Caption(), "版本检查异常:cancelled:-2");
    EXPECT_FALSE(window->Form().Visible());
    EXPECT_FALSE(window->LoginDisabled());
    EXPECT_FALSE(window->tmr1().Enabled());
}

TEST_F(ProgressWindow, CancelKeepsTheSwapForTheExitAndOkSwapsAtOnce) {
    // The stored download and the program the swap writes its files from.
    fp.sys.programPath = tmp.Folder() + "hxzlogin";
    launcher.update.Shared().UpdateTempPath.Set(tmp.Folder() + "aa_1.hxz_6072.zelkor.tmp");
    std::ofstream(app::FsPath(fp.sys.programPath), std::ios::binary) << "old";
    std::ofstream(app::FsPath(tmp.Folder() + "aa_1.hxz_6072.zelkor.tmp"), std::ios::binary)
        << "new";
    launcher.update.Shared().CopyPending = true;
    launcher.update.Shared().ReleaseChecksum.Set("0badc0de");
    Reach(UpdateState::SwapNow);
    // The answer has to be queued before the tick, since the box opens and is answered inside the
    // poll.
    fp.app.messageBoxAnswers.push_back(platform::MsgResult::Cancel);
    Tick();
    ASSERT_EQ(fp.app.messageBoxes.size(), 1u);
    EXPECT_EQ(fp.app.messageBoxes[0].text,
              "新版《" + profile.GameTitleFormat +
                  "》极速登录器已经下载完成，还没更新，是否要现在更新成新版登录器？");
    EXPECT_EQ(fp.app.messageBoxes[0].buttons, platform::MsgButtons::OkCancel);
    EXPECT_TRUE(launcher.update.Shared().CopyPending);
    EXPECT_FALSE(window->Form().Visible());
    EXPECT_FALSE(window->LoginDisabled());
    EXPECT_FALSE(window->tmr1().Enabled());
    // The poll above switched the timer off, so more time brings no second box from this window.
    Tick();
    EXPECT_EQ(fp.app.messageBoxes.size(), 1u);  // asked once per process
    EXPECT_TRUE(fp.sys.Starts().empty());

    // A new window over the same shared fields. Cancel left CopyPending set, so the stored
    // download can still be swapped in; Ok then starts one program and clears the mark.
    auto again =
        std::make_unique<update::Tcheckupdate>(launcher, launcher, launcher.update.Shared());
    again->tmr1().SetEnabled(true);
    Reach(UpdateState::SwapOnExit);
    fp.app.messageBoxAnswers.push_back(platform::MsgResult::Ok);
    Tick();
    EXPECT_EQ(fp.sys.Starts().size(), 1u);
    EXPECT_FALSE(launcher.update.Shared().CopyPending);
}

TEST_F(ProgressWindow, UpToDateRefreshesTheVersionAndNeverShows) {
    launcher.update.Shared().ProgramVersion.Set("1.0.9.0");
    Reach(UpdateState::UpToDate);
    Tick();
    // The version was written to the worker's shared fields; after the poll the launcher's own
    // accessor has to return it.
    EXPECT_EQ(launcher.update.ProgramVersion(), "1.0.9.0");
    EXPECT_FALSE(window->Form().Visible());
    EXPECT_FALSE(window->tmr1().Enabled());
}

TEST_F(ProgressWindow, EveryStateChangeShowsOnTheNextPollUntilAFinalState) {
    Tick();
    EXPECT_EQ(window->lbl1().Caption(), "正在检查更新");
    launcher.update.Shared().DownloadTotal = 1000;
    launcher.update.Shared().DownloadDone = 10;
    const std::vector<std::pair<UpdateState, std::string>> road = {
        {UpdateState::Starting, "正在启动检查更新"},  {UpdateState::Fetching, "正在获取最新版信息"},
        {UpdateState::Downloading, "正在下载最新版"}, {UpdateState::Downloaded, "最新版下载成功"},
        {UpdateState::Stored, "最新版更新成功"},
    };
    // These states are not final, so besides the new label each must leave the timer running for
    // the next one to be seen.
    for (const auto& [state, label] : road) {
        Reach(state);
        Tick();
        EXPECT_EQ(window->lbl1().Caption(), label) << update::Code(state);
        EXPECT_TRUE(window->tmr1().Enabled()) << update::Code(state);
    }
    EXPECT_TRUE(window->Form().Visible());
    launcher.update.Shared().StatusText.Set("下载失败");
    Reach(UpdateState::Failed);
    Tick();
    // Failed shows the status text as it is, without the code that Finished adds.
    EXPECT_EQ(window->lbl1().Caption(), "下载失败");
    EXPECT_FALSE(window->Form().Visible());
}

// Once the worker has reached a final state the poll is over: nothing wakes the launcher for
// it any more, whatever the worker's fields do afterwards.
TEST_F(ProgressWindow, NoPollRunsAfterAFinalState) {
    struct Case {
        std::int32_t state;
        bool asks;
    };
    // The fixture's own window has its timer on. Left alive, it would poll as well, adding message
    // boxes and counting among the armed timers below.
    window.reset();
    for (const Case c : {Case{2, false}, Case{6, true}, Case{7, true}, Case{8, false},
                         Case{-1, false}, Case{-2, false}, Case{-5, false}}) {
        // Queued for every case, including those that open no box; the clear at the end of the
        // loop keeps an unused answer from reaching the next case.
        fp.app.messageBoxAnswers.push_back(platform::MsgResult::Cancel);
        auto poll =
            std::make_unique<update::Tcheckupdate>(launcher, launcher, launcher.update.Shared());
        poll->tmr1().SetEnabled(true);
        launcher.update.Shared().Started = true;
        launcher.update.Shared().State = static_cast<UpdateState>(c.state);
        const std::size_t boxes = fp.app.messageBoxes.size();
        Tick();
        EXPECT_EQ(fp.app.messageBoxes.size(), boxes + (c.asks ? 1 : 0)) << c.state;
        EXPECT_FALSE(poll->tmr1().Enabled()) << c.state;
        // Counts the armed timers of the whole fake application, so a timer other than the
        // window's own would be noticed too.
        EXPECT_EQ(std::count_if(fp.app.timers.begin(), fp.app.timers.end(),
                                [](const fake::FakeTimer* t) { return t->armed; }),
                  0)
            << c.state;

        // A later change of the worker's fields is no longer looked at.
        const std::string label = poll->lbl1().Caption();
        // Downloading would change the label and show the window if a poll still ran; 60 seconds
        // is 120 times the usual tick.
        Reach(UpdateState::Downloading);
        fp.app.AdvanceClock(60'000);
        EXPECT_EQ(poll->lbl1().Caption(), label) << c.state;
        EXPECT_FALSE(poll->Form().Visible()) << c.state;
        EXPECT_EQ(fp.app.messageBoxes.size(), boxes + (c.asks ? 1 : 0)) << c.state;
        fp.app.messageBoxAnswers.clear();
    }
}
