// One run's self-update: the worker, what it shares with the interface thread, where this run
// stores a download, the program's own checksum and the version the launcher shows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "update/TThreadUpdateSelf.h"
#include "update/UpdateShared.h"

namespace hxz::update {

// Owned by the launcher and used on the interface thread; the worker it makes writes only the
// shared fields. Start-up sets each value once, before the worker exists.
class UpdateSession {
public:
    UpdateSession() = default;
    ~UpdateSession();
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;

    // The parameter file as start-up read it; its version and checksum, when it has them,
    // stand in for the build's until the worker learns better.
    void Remember(UpdateParams params);
    const UpdateParams& Remembered() const { return remembered_; }

    // Where this run stores a download: "<tempFolder>aa_<processId>.<buildTag>.zelkor.tmp".
    void SetTempPath(const std::string& tempFolder, std::uint32_t processId,
                     const std::string& buildTag);
    const std::string& TempPath() const { return tempPath_; }

    // Makes the worker, suspended; the session fills in the temporary path, the remembered
    // parameters, the version and, when set, startInstead.
    void CreateWorker(WorkerSetup setup);
    const TThreadUpdateSelf* Worker() const { return worker_.get(); }
    // Starts the worker's run; nothing without a worker or on a second call.
    void StartWorker();
    // Asks a pausing restart to give way, ends the worker's run and releases the worker.
    void StopWorker();

    UpdateShared& Shared() { return shared_; }
    const UpdateShared& Shared() const { return shared_; }
    // The version the launcher shows.
    std::string ProgramVersion() const { return shared_.ProgramVersion.Get(); }

    // When set, starting the worker calls this instead of running the check (window tests).
    std::function<void()> startInstead;

private:
    UpdateShared shared_;
    UpdateParams remembered_;
    std::string tempPath_;
    std::unique_ptr<TThreadUpdateSelf> worker_;
};

}  // namespace hxz::update
