// What the update worker shares with the interface thread and the rest of the process.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

#include "app/BuildProfile.h"

namespace hxz::app {
class DiagnosticLog;
}

namespace hxz::update {

// The worker's state; the numbers are the codes the log and the progress window show.
enum class UpdateState : std::int32_t {
    Starting = 0,
    Fetching = 1,
    UpToDate = 2,
    Downloading = 3,
    Downloaded = 4,
    Stored = 5,
    SwapOnExit = 6,  // the user may swap now; otherwise the swap happens at exit
    SwapNow = 7,     // the user is asked to swap now
    Restarting = 8,  // the worker swaps and restarts without asking
    Failed = -1,
    Finished = -2,  // failed by an error or a failed check, and the run has ended
};

constexpr std::int32_t Code(UpdateState state) {
    return static_cast<std::int32_t>(state);
}

// The update parameter file's values as start-up read them.
struct UpdateParams {
    std::int64_t forcecopy = 0;
    std::string lastver;
    std::string lastmd5;
    std::string lastsrcpath;
    std::string lastupdatetmp;
    // The newest release this machine ran after a swap: no older or equal release is taken.
    std::string relver;
    // The checksum of a release that could not start after its swap and was rolled back: it
    // is not downloaded again.
    std::string badmd5;
    // The checksum of a release whose swap failed: the next run skips it, once. (Initialized
    // here, so that a list of the fields above still initializes the whole struct.)
    std::string swapfailed{};
};

// A text that one thread replaces while another reads it.
class SharedText {
public:
    explicit SharedText(std::string initial = {}) : text_(std::move(initial)) {}
    std::string Get() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void Set(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// The running program's own checksum, read from its file once and reused until a check asks
// for a fresh reading. Any thread may use it.
class SelfChecksum {
public:
    // Start-up: the checksum the parameter file remembers stands in until the first reading.
    void Seed(std::string checksum);
    // The cached checksum, or a fresh reading of programPath when forced or none is cached;
    // a reading logs "calFileMd5" and "calSelfMd5" lines.
    std::string Get(const app::DiagnosticLog& log, const std::string& programPath, bool force);
    std::string Cached() const;

private:
    mutable std::mutex mutex_;
    std::string value_;
};

// Fields the worker writes and the interface thread polls. Owned by the update session, so that
// what the worker left (a pending swap, the program version) outlives the worker itself.
struct UpdateShared {
    std::atomic<UpdateState> State{UpdateState::Starting};
    std::atomic<bool> Started{false};
    std::atomic<std::int64_t> DownloadTotal{-1};
    std::atomic<std::int64_t> DownloadDone{-1};
    std::atomic<bool> DownloadBegun{false};
    // A verified new program file waits in UpdateTempPath.
    std::atomic<bool> CopyPending{false};
    SharedText StatusText{"启动版本检查"};
    SharedText CurrentUrl;
    // The version the launcher shows: the build's own until the parameter file (start-up) or
    // the version file (the worker) names another.
    SharedText ProgramVersion{app::ProgramVersionText()};
    // The download the swap copies: this run's own, or an earlier run's that is still current.
    SharedText UpdateTempPath;
    // The checksum of the release in UpdateTempPath, which its swap's probation names.
    SharedText ReleaseChecksum;
    SharedText UpdateServerInfoUrl;
    SelfChecksum OwnChecksum;

    // Requested when the user quits: a restart still pausing on the worker then gives way to
    // the swap at exit, and the new program is not started.
    std::stop_source Quit;
    // How the swap script's pause waits (it ends early when quitting); tests replace it.
    std::function<void(std::uint32_t ms)> Sleep = [this](std::uint32_t ms) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, Quit.get_token(), std::chrono::milliseconds(ms), [] { return false; });
    };

    std::int32_t StateCode() const { return Code(State.load()); }
    // Updating is off: the worker counts as started and current, and never runs.
    void MarkUpdatingOff() {
        State = UpdateState::UpToDate;
        Started = true;
    }
};

}  // namespace hxz::update
