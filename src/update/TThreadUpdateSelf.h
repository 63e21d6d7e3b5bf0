// The self-update worker. Created suspended at start-up, started by the login window.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace hxz::update {

// The worker's state codes, as its log lines and the update window show them.
enum class UpdateState : std::int32_t {
    Failed = -2,          // final: the run ended by an error or a failed verification
    Error = -1,           // the check or the update went wrong
    Starting = 0,         // created, not yet running
    CheckingVersion = 1,  // fetching the version file
    UpToDate = 2,         // final: nothing to do (also when updating is off)
    Downloading = 3,      // fetching the new program
    Downloaded = 4,       // the download is in memory
    Stored = 5,           // the new program is stored beside the old one
    Updated = 6,          // final: stored, no restart asked for
    RestartPending = 7,   // final: stored, a restart is needed
    RestartingNow = 8,    // the process restarts into the new program
};

class TThreadUpdateSelf {
public:
    TThreadUpdateSelf(std::string versionRequestUrl, std::int32_t updateMode, std::string tempPath);
    ~TThreadUpdateSelf();
    TThreadUpdateSelf(const TThreadUpdateSelf&) = delete;
    TThreadUpdateSelf& operator=(const TThreadUpdateSelf&) = delete;

    // Starts the worker's single run; a second call does nothing.
    void Start();
    // Asks the run to stop and waits for the thread to end.
    void StopAndWait();

    // Written by the worker thread, read whole by the interface thread.
    std::atomic<UpdateState> State{UpdateState::Starting};
    std::atomic<bool> Started{false};

    const std::string& VersionRequestUrl() const { return versionRequestUrl_; }
    std::int32_t UpdateMode() const { return updateMode_; }
    const std::string& TempPath() const { return tempPath_; }

private:
    void Execute();

    std::string versionRequestUrl_;
    std::int32_t updateMode_;
    std::string tempPath_;
    std::atomic<bool> stopRequested_{false};
    std::thread thread_;
};

}  // namespace hxz::update
