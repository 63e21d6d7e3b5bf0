/*
 * Holds the state of one self-update run and controls the life of its worker. Remember and
 * SetTempPath must run before CreateWorker, which copies their values into the worker's setup;
 * StartWorker and StopWorker then bracket the run. The checksum cache has its own lock, so the
 * worker and other threads can share it.
 */
#include "update/UpdateSession.h"

#include <utility>

#include "app/Log.h"
#include "app/Text.h"

namespace hxz::update {

void SelfChecksum::Seed(std::string checksum) {
    std::lock_guard lock(mutex_);
    value_ = std::move(checksum);
}

std::string SelfChecksum::Get(const app::DiagnosticLog& log, const std::string& programPath,
                              bool force) {
    std::lock_guard lock(mutex_);
    // The lock is held during the reading, so a second caller waits and can reuse the result. An
    // empty result counts as not cached, and the next call reads again.
    if (force || value_.empty()) {
        value_ = app::calFileMd5(log, programPath);
        log.Write(app::Format("calSelfMd5:%s:%s", {value_, programPath}));
    }
    return value_;
}

std::string SelfChecksum::Cached() const {
    std::lock_guard lock(mutex_);
    return value_;
}

UpdateSession::~UpdateSession() {
    // Ends the run while shared_, which the worker was given by reference, still exists.
    StopWorker();
}

void UpdateSession::Remember(UpdateParams params) {
    remembered_ = std::move(params);
    if (!remembered_.lastver.empty()) {
        shared_.ProgramVersion.Set(remembered_.lastver);
    }
    if (!remembered_.lastmd5.empty()) {
        shared_.OwnChecksum.Seed(remembered_.lastmd5);
    }
}

void UpdateSession::SetTempPath(const std::string& tempFolder, std::uint32_t processId,
                                const std::string& buildTag) {
    tempPath_ = tempFolder + "aa_" + std::to_string(processId) + "." + buildTag + ".zelkor.tmp";
}

void UpdateSession::CreateWorker(WorkerSetup setup) {
    setup.tempPath = tempPath_;
    setup.remembered = remembered_;
    setup.programVersion = ProgramVersion();
    // Copied only when set, so that a function already in the caller's setup is kept.
    if (startInstead) {
        setup.startInstead = startInstead;
    }
    worker_ = std::make_unique<TThreadUpdateSelf>(shared_, std::move(setup));
}

void UpdateSession::StartWorker() {
    if (worker_) {
        worker_->Start();
    }
}

void UpdateSession::StopWorker() {
    // Requested before waiting, so that a pause in Sleep ends early instead of holding up the
    // wait. A stop request cannot be withdrawn.
    shared_.Quit.request_stop();
    if (worker_) {
        worker_->StopAndWait();
        worker_.reset();
    }
}

}  // namespace hxz::update
