/*
 * Tests the trial period of a newly installed release: the file that counts its starts, and the
 * watch that times a start-up. The file cases run against a real temporary folder, comparing the
 * decision and the file's text afterwards. The watch cases replace clock and pause with functions
 * that advance a counter, so a two-minute limit passes without real waiting, and promises carry
 * the outcome back to the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "TestSupport.h"
#include "app/Log.h"
#include "update/Probation.h"

using namespace hxz;
using Kind = update::ProbationStart::Kind;

namespace {

class ProbationStart : public ::testing::Test {
protected:
    void SetUp() override {
        log.SetPath(tmp.Folder() + "log.txt");
        fp.sys.programPath = tmp.Folder() + "hxzlogin";
        // The temporary stream closes at the end of this statement, so the contents are on disk
        // before the checksum below is taken.
        std::ofstream(app::FsPath(fp.sys.programPath), std::ios::binary) << "the release";
        own = app::calFileMd5(log, fp.sys.programPath);
    }
    std::string Probation() {
        return std::filesystem::exists(app::FsPath(path)) ? fake::ReadFile(app::FsPath(path)) : "-";
    }

    // Declaration order matters: the log is built from the fake system and the path from the
    // temporary folder, so both sources must come first.
    fake::TempDir tmp;
    fake::FakePlatform fp;
    app::DiagnosticLog log{fp.sys};
    std::string own;
    std::string path = tmp.Folder() + "aa_probation.hxz_6072.zelkor.tmp";
};

}  // namespace

// A start counts only if the file's first line equals the running program's checksum. With
// starts=1 the call writes starts=2 and stays on probation; with starts=2 it asks for a revert and
// leaves the file alone. An unreadable count also reverts rather than restarting at zero, and an
// uncounted start changes nothing, even at starts=2.
TEST_F(ProbationStart, EachNormalStartCountsItselfAndTheThirdRollsBack) {
    const struct {
        const char* name;
        std::string before;  // "-": no file
        bool counted;
        Kind kind;
        std::string after;
    } cases[] = {
        {"no probation", "-", true, Kind::None, "-"},
        {"another release's", "0badc0de\n", true, Kind::None, "0badc0de\n"},
        {"the first start", own + "\r\n", true, Kind::OnProbation, own + "\nstarts=1\n"},
        {"the second start", own + "\nstarts=1\n", true, Kind::OnProbation, own + "\nstarts=2\n"},
        {"the third start", own + "\nstarts=2\n", true, Kind::Revert, own + "\nstarts=2\n"},
        {"a count no start wrote", own + "\nstarts=x\n", true, Kind::Revert, own + "\nstarts=x\n"},
        {"rolled back already", own + "\nreverted\n", true, Kind::None, own + "\nreverted\n"},
        {"a swap that failed", own + "\nswapfailed\n", true, Kind::None, own + "\nswapfailed\n"},
        {"the probe", own + "\nstarts=2\n", false, Kind::OnProbation, own + "\nstarts=2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path and SetUp does not run between them, so the previous case's
        // file has to go first.
        std::filesystem::remove(app::FsPath(path));
        if (c.before != "-") {
            std::ofstream(app::FsPath(path), std::ios::binary) << c.before;
        }
        const update::ProbationStart start =
            update::CountProbationStart(fp.sys, log, path, fp.sys.programPath, c.counted);
        EXPECT_EQ(start.kind, c.kind);
        EXPECT_EQ(start.checksum, c.kind == Kind::None ? "" : own);
        EXPECT_EQ(Probation(), c.after);
    }
}

// Writing and parsing must agree on every field. One mark combines a count of 1 with a flag, so
// the flag must not displace the count.
TEST(ProbationFile, MarksAndCountsReadBackAsWritten) {
    for (const update::ProbationMark& mark : {update::ProbationMark{"0badc0de", 0, false, false},
                                              update::ProbationMark{"0badc0de", 2, false, false},
                                              update::ProbationMark{"0badc0de", 1, true, false},
                                              update::ProbationMark{"0badc0de", 0, false, true}}) {
        const auto read = update::ParseProbationFile(update::ProbationFileText(mark));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->checksum, mark.checksum);
        EXPECT_EQ(read->starts, mark.starts);
        EXPECT_EQ(read->reverted, mark.reverted);
        EXPECT_EQ(read->swapfailed, mark.swapfailed);
    }
}

namespace {

// A watch on a clock of the test's: each pause moves the clock on by the time asked for; from
// holdAt on, a pause waits for the watch to end instead.
class Watch {
public:
    explicit Watch(std::uint32_t holdAt = UINT32_MAX) : holdAt_(holdAt) {
        update::ProbationWatch::Setup setup;
        setup.limitMs = 120000;
        setup.clock = [this] { return now_.load(); };
        setup.pause = [this](std::uint32_t ms, std::stop_token stop) {
            // Unsigned subtraction keeps the elapsed time right across the wrap: 5000 ms after
            // 0xFFFFF000 the clock reads 904, and the difference is still 5000.
            if (now_ - begun_ >= holdAt_) {
                // A promise can be set only once, so the watch must not pause again after this
                // held pause returns.
                held_.set_value();
                std::mutex mutex;
                std::condition_variable_any ended;
                std::unique_lock lock(mutex);
                // The predicate is constantly false, so only a stop request ends this wait; the
                // mutex guards no data and exists because the wait needs a lock.
                ended.wait(lock, stop, [] { return false; });
                return;
            }
            now_ += ms;
        };
        setup.onTimeout = [this] { timedOut_.set_value(now_ - begun_); };
        watch_.emplace(std::move(setup));
    }

    // A clock near its wrap: the watch measures across it.
    static constexpr std::uint32_t begun_ = 0xFFFFF000u;
    std::atomic<std::uint32_t> now_{begun_};
    std::uint32_t holdAt_;
    std::promise<void> held_;
    std::promise<std::uint32_t> timedOut_;
    // Declared last so that it is destroyed first, while the clock and promises its callbacks
    // reach through this still exist.
    std::optional<update::ProbationWatch> watch_;
};

}  // namespace

TEST(ProbationWatch, AStartUpThatDoesNotCompleteWithinTheLimitTimesOut) {
    Watch watch;
    // Blocks until the timeout callback runs; the exact value shows that the pauses add up to the
    // limit without overshooting it.
    EXPECT_EQ(watch.timedOut_.get_future().get(), 120000u);
}

TEST(ProbationWatch, AStartUpThatCompletesInTimeEndsTheWatch) {
    // Holding from 119000 ms leaves one second before the limit. A pause has to begin inside that
    // second, or the wait for held_ below would never return.
    Watch watch(119000);
    std::future<std::uint32_t> timedOut = watch.timedOut_.get_future();
    watch.held_.get_future().wait();
    watch.watch_->Complete();
    // A zero wait only polls: timeout status means the callback has not set its promise.
    EXPECT_EQ(timedOut.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
}
