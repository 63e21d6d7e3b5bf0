// Rules the seam keeps for every backend, held against the fake backend.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "FakePlatform.h"
#include "platform/Controls.h"

namespace hxz {
namespace {

using platform::MsgButtons;
using platform::MsgResult;
using platform::Rect;
using platform::Rounding;

TEST(SeamRules, CentreOverSettlesHalvesByItsRounding) {
    struct Case {
        Rect rect;
        Rect owner;
        Rounding rounding;
        Rect expected;
    };
    const std::vector<Case> cases = {
        // free spans 1366-1199=167 and 768-703=65: halves 83.5 and 32.5
        {{0, 0, 1199, 703}, {0, 0, 1366, 768}, Rounding::TowardZero, {83, 32, 1199, 703}},
        {{0, 0, 1199, 703}, {0, 0, 1366, 768}, Rounding::HalfToEven, {84, 32, 1199, 703}},
        // a window larger than its owner goes above and left of it
        {{5, 5, 107, 105}, {0, 0, 100, 100}, Rounding::TowardZero, {-3, -2, 107, 105}},
        {{5, 5, 107, 105}, {0, 0, 100, 100}, Rounding::HalfToEven, {-4, -2, 107, 105}},
        // over an owner that is not at the origin
        {{0, 0, 347, 90}, {120, 40, 1199, 703}, Rounding::HalfToEven, {546, 346, 347, 90}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::CentreOver(c.rect, c.owner, c.rounding), c.expected)
            << c.owner.width - c.rect.width;
    }
}

TEST(SeamRules, NavigationStatusesFallIntoTheirCategory) {
    using platform::NavigationFailure;
    const std::pair<std::int32_t, NavigationFailure> cases[] = {
        {404, NavigationFailure::HttpStatus},
        {500, NavigationFailure::HttpStatus},
        {399, NavigationFailure::Connection},
        {platform::navstatus::HostNotFound, NavigationFailure::HostNotFound},
        {platform::navstatus::TimedOut, NavigationFailure::TimedOut},
        {platform::navstatus::UnknownProtocol, NavigationFailure::UnknownProtocol},
        {platform::navstatus::SecurityProblem, NavigationFailure::RefusedAddress},
        {platform::navstatus::InvalidCertificate, NavigationFailure::Certificate},
        {platform::navstatus::DownloadFailure, NavigationFailure::Connection},
        {static_cast<std::int32_t>(0x80004004u), NavigationFailure::Connection},
    };
    for (const auto& [status, category] : cases) {
        EXPECT_EQ(platform::CategoryOfNavigationStatus(status), category) << status;
    }
}

TEST(SeamRules, ADismissedMessageBoxAnswersTheSafeButton) {
    EXPECT_EQ(platform::DismissedResult(MsgButtons::Ok), MsgResult::Ok);
    EXPECT_EQ(platform::DismissedResult(MsgButtons::OkCancel), MsgResult::Cancel);
    EXPECT_EQ(platform::DismissedResult(MsgButtons::YesNo), MsgResult::No);
    EXPECT_EQ(platform::DismissedResult(MsgButtons::YesNoCancel), MsgResult::Cancel);
    // An answer the box does not offer counts as dismissed.
    EXPECT_EQ(platform::AnswerOf(MsgButtons::YesNo, MsgResult::Ok), MsgResult::No);
    EXPECT_EQ(platform::AnswerOf(MsgButtons::Ok, MsgResult::Cancel), MsgResult::Ok);
    EXPECT_EQ(platform::AnswerOf(MsgButtons::YesNoCancel, MsgResult::Ok), MsgResult::Cancel);
    EXPECT_EQ(platform::AnswerOf(MsgButtons::OkCancel, MsgResult::Ok), MsgResult::Ok);
    EXPECT_EQ(platform::AnswerOf(MsgButtons::YesNo, MsgResult::Yes), MsgResult::Yes);
}

class TimerRules : public ::testing::Test {
protected:
    fake::FakeClock clock;
    fake::FakeApplication app{clock};
};

TEST_F(TimerRules, IntervalsRestartOnlyOnChange) {
    std::vector<std::uint64_t> ticks;
    auto timer = app.CreateTimer([&] { ticks.push_back(clock.now); });
    timer->SetInterval(100);
    app.AdvanceClock(500);
    EXPECT_TRUE(ticks.empty()) << "created disabled";

    timer->SetEnabled(true);  // at 1500
    app.AdvanceClock(150);
    timer->SetEnabled(true);  // already on: the interval runs on
    timer->SetInterval(100);  // the same interval: nothing changes
    app.AdvanceClock(60);
    timer->SetInterval(200);  // at 1710: a fresh interval
    app.AdvanceClock(400);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1600, 1700, 1910, 2110}));

    ticks.clear();
    timer->SetInterval(0);
    app.AdvanceClock(1000);
    EXPECT_TRUE(ticks.empty()) << "an interval of 0 never fires";
    EXPECT_TRUE(timer->Enabled());
}

TEST_F(TimerRules, TheHandlerMayStopReArmOrDestroyItsTimer) {
    int ticks = 0;
    std::unique_ptr<platform::Timer> timer;
    timer = app.CreateTimer([&] {
        ++ticks;
        if (ticks == 1) {
            timer->SetInterval(300);  // re-armed from within
        } else if (ticks == 2) {
            timer->SetEnabled(false);
        } else {
            timer.reset();
        }
    });
    timer->SetInterval(100);
    timer->SetEnabled(true);
    app.AdvanceClock(100);
    app.AdvanceClock(299);
    EXPECT_EQ(ticks, 1);
    app.AdvanceClock(1);
    EXPECT_EQ(ticks, 2);
    app.AdvanceClock(1000);
    EXPECT_EQ(ticks, 2) << "switched off by its handler";

    timer->SetEnabled(true);
    app.AdvanceClock(300);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(timer, nullptr);
    EXPECT_TRUE(app.timers.empty());
}

TEST_F(TimerRules, ATickInsideItsOwnRunningHandlerIsDropped) {
    int depth = 0;
    int maxDepth = 0;
    int ticks = 0;
    auto timer = app.CreateTimer([&] {
        ++ticks;
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        // A modal loop inside the handler lets time pass.
        app.AdvanceClock(250);
        --depth;
    });
    timer->SetInterval(100);
    timer->SetEnabled(true);
    app.AdvanceClock(100);
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(ticks, 1);
}

TEST(SeamRules, TheFirstFormIsTheMainFormUntilItGoes) {
    fake::FakeClock clock;
    fake::FakeApplication app{clock};
    auto first = app.CreateForm({"A", "", {}, true});
    auto second = app.CreateForm({"B", "", {}, true});
    EXPECT_EQ(app.MainForm(), first.get());
    first.reset();
    EXPECT_EQ(app.MainForm(), nullptr);
    auto third = app.CreateForm({"C", "", {}, true});
    EXPECT_EQ(app.MainForm(), third.get()) << "the next form created takes over";
}

TEST(SeamRules, RefreshLoadsAPageThatNeverCommittedAgain) {
    fake::FakeClock clock;
    fake::FakeApplication app{clock};
    auto form = app.CreateForm({"A", "", {}, true});
    auto browser = form->CreateWebBrowser({});
    auto& fake = static_cast<fake::FakeWebBrowser&>(*browser);
    browser->Navigate("127.0.0.1:8072/a");
    fake.committed = false;
    browser->Refresh();
    EXPECT_EQ(fake.navigations,
              (std::vector<std::string>{"http://127.0.0.1:8072/a", "http://127.0.0.1:8072/a"}));
    EXPECT_EQ(fake.refreshes, 0);
    fake.committed = true;
    browser->Refresh();
    EXPECT_EQ(fake.refreshes, 1);
    EXPECT_EQ(fake.navigations.size(), 2u);
}

// A load that the launcher's own Navigate or Refresh replaces completes no download; loads it
// did not replace (a stopped one, one that ended first, the replacing one) complete theirs.
TEST(SeamRules, AReplacedLoadCompletesNoDownload) {
    fake::FakeClock clock;
    fake::FakeApplication app{clock};
    auto form = app.CreateForm({"A", "", {}, true});
    auto browser = form->CreateWebBrowser({});
    auto& fake = static_cast<fake::FakeWebBrowser&>(*browser);
    int begun = 0;
    int completed = 0;
    browser->onDownloadBegin = [&] { ++begun; };
    browser->onDownloadComplete = [&] { ++completed; };
    const auto Loads = [&] { return std::pair{begun, completed}; };

    // Replaced while loading: the old completion is dropped, the new one reported.
    fake.BeginDownload();
    browser->Navigate("127.0.0.1:8072/b");
    fake.CompleteDownload();
    EXPECT_EQ(Loads(), std::pair(1, 0));
    fake.BeginDownload();
    fake.CompleteDownload();
    EXPECT_EQ(Loads(), std::pair(2, 1));

    // A Refresh replaces as a Navigate does; after a completed load there is nothing to replace.
    browser->Navigate("127.0.0.1:8072/c");
    fake.BeginDownload();
    browser->Refresh();
    fake.CompleteDownload();
    fake.BeginDownload();
    fake.CompleteDownload();
    EXPECT_EQ(Loads(), std::pair(4, 2));

    // A replaced download that never completes (the engine dropped it) silences nothing later.
    fake.BeginDownload();
    browser->Navigate("127.0.0.1:8072/d");
    fake.BeginDownload();
    fake.CompleteDownload();
    EXPECT_EQ(Loads(), std::pair(6, 3));

    // A stopped load completes its download.
    fake.BeginDownload();
    browser->Stop();
    fake.CompleteDownload();
    EXPECT_EQ(Loads(), std::pair(7, 4));
}

}  // namespace
}  // namespace hxz
