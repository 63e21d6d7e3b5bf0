// The self-update worker. Created suspended at start-up, started by the login window.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace hxz::update {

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

    std::atomic<std::int32_t> State{0};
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
