// The login page's watchdog as a model: events and ticks in, decisions out.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "login/LoginWatchdog.h"

namespace hxz {
namespace {

using login::LoginWatchdog;
using login::PageLoad;
using Step = LoginWatchdog::Step;

TEST(LoginWatchdog, QuietDownloadsCountAsLoadedUnlessTheLoadFailed) {
    const struct {
        bool failed;
        std::uint32_t tickAfter;  // after the last download's activity window
        Step step;
        PageLoad state;
    } cases[] = {
        {false, 500, Step::Wait, PageLoad::Loading},
        {false, 501, Step::CountAsLoaded, PageLoad::Loaded},
        {true, 501, Step::Wait, PageLoad::Failed},
    };
    for (const auto& c : cases) {
        LoginWatchdog dog;
        dog.Navigating(0);
        dog.DownloadComplete(100);  // activity counts until 1100
        if (c.failed) {
            dog.NavigateFailed();
            dog.DownloadComplete(100);
        }
        EXPECT_EQ(dog.Tick(1100 + c.tickAfter, false), c.step) << c.tickAfter;
        EXPECT_EQ(dog.State(), c.state);
    }
}

TEST(LoginWatchdog, SilenceRefreshesWithAGrowingPatienceThatStopsGrowingAtTwenty) {
    LoginWatchdog dog;
    std::uint32_t now = 0xFFFFF000u;  // the tick wraps on the way
    dog.Navigating(now);
    std::vector<std::uint32_t> waits;
    for (int refresh = 0; refresh < 25; ++refresh) {
        std::uint32_t waited = 0;
        Step step = Step::Wait;
        while (step == Step::Wait) {
            waited += 100;
            step = dog.Tick(now + waited, false);
        }
        ASSERT_EQ(step, Step::Refresh);
        EXPECT_EQ(dog.State(), PageLoad::Loading);
        now += waited;
        waits.push_back(waited);
    }
    EXPECT_EQ(waits[0], 4100u);  // 3000 + 1000 x 1 attempt, then the next tick
    EXPECT_EQ(waits[1], 5100u);
    EXPECT_EQ(dog.LoadAttempts(), 20);
    EXPECT_EQ(waits.back(), 23100u);
}

TEST(LoginWatchdog, ALoadedPageWaitsForTheVersionCheckAtMostTwoHundredMilliseconds) {
    LoginWatchdog dog;
    dog.Navigating(0);
    ASSERT_TRUE(dog.DocumentComplete());
    EXPECT_EQ(dog.Tick(1000, true), Step::WaitForUpdateFirst);
    EXPECT_EQ(dog.Tick(1200, true), Step::WaitForUpdate);
    EXPECT_EQ(dog.Tick(1201, true), Step::Show);
    // A failed load is not made loaded by its document.
    LoginWatchdog failed;
    failed.NavigateFailed();
    EXPECT_FALSE(failed.DocumentComplete());
    EXPECT_EQ(failed.State(), PageLoad::Failed);
    failed.MarkLoaded();
    EXPECT_EQ(failed.Tick(0, false), Step::Show);
}

}  // namespace
}  // namespace hxz
