// The self-update worker. Created suspended at start-up, started by the login window.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "app/BuildProfile.h"
#include "platform/Http.h"
#include "update/ReleaseStatement.h"
#include "update/Signature.h"
#include "update/UpdateShared.h"

namespace hxz::app {
class DiagnosticLog;
}

namespace hxz::platform {
class Crypto;
class ProfileFiles;
class System;
}  // namespace hxz::platform

namespace hxz::update {

inline constexpr std::uint64_t kDefaultUpdateSizeLimit = app::kUpdateSizeLimit;
// A version file is one short line; nothing near this.
inline constexpr std::uint64_t kVersionFileLimit = 64 * 1024;

// Everything the worker reads, handed over as copies at construction.
struct WorkerSetup {
    std::string versionUrl;
    std::int32_t updateMode = 1;
    std::string tempPath;     // where a download is stored
    std::string tempFolder;   // the temporary folder, with its trailing delimiter
    std::string buildTag;     // names this build's downloads
    std::string programPath;  // the running launcher's file
    std::string paramPath;    // the update parameter file
    // As start-up read the parameter file. A lastupdatetmp that names anything but one of this
    // build's downloads directly in tempFolder counts as empty.
    UpdateParams remembered;
    std::string programVersion = app::ProgramVersionText();
    // The build's own version and agent id: a release must be newer and name this platform.
    std::string ownVersion = app::ProgramVersionText();
    std::string platformId;
    std::uint64_t sizeLimit = kDefaultUpdateSizeLimit;
    // Every request ends as an error once fewer bytes than this arrive in its window, measured
    // with the system's tick count: a stalled or trickling host cannot hold the update forever.
    platform::MinimumRate transferRate{30 * 1024, 30000};
    // The milliseconds that rate is measured in; empty: the system's tick count.
    std::function<std::uint32_t()> clock;
    platform::HttpClient* http = nullptr;
    platform::ProfileFiles* profiles = nullptr;
    platform::System* sys = nullptr;  // files: the stored download
    // Empty when the build carries no update key: then no update is installed.
    SignatureVerifier verify;
    // The digests of release statements.
    platform::Crypto* crypto = nullptr;
    // Swaps and restarts at once (restart policy 2); does not return unless it failed. The
    // worker never calls it: it hands it to post, which runs it on the interface thread.
    std::function<void()> restartNow;
    // Runs a task on the interface thread.
    std::function<void(std::function<void()> task)> post;
    // The launcher's diagnostic log; it outlives the worker.
    const app::DiagnosticLog* log = nullptr;
    // Waits ms milliseconds or until the stop is requested.
    std::function<void(std::uint32_t ms, std::stop_token stop)> pause;
    // Replaces the worker's thread when set: Start calls it instead of running the check.
    std::function<void()> startInstead;
};

// A body over its request's size limit.
class BodyTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TThreadUpdateSelf {
public:
    TThreadUpdateSelf(UpdateShared& shared, WorkerSetup setup);
    ~TThreadUpdateSelf();
    TThreadUpdateSelf(const TThreadUpdateSelf&) = delete;
    TThreadUpdateSelf& operator=(const TThreadUpdateSelf&) = delete;

    // Starts the worker's single run on its own thread; a second call does nothing.
    void Start();
    // Cancels a running transfer and waits for the thread to end.
    void StopAndWait();
    // One run on the calling thread (the thread body).
    void Execute();

    UpdateShared& Shared() const { return shared_; }
    const std::string& VersionRequestUrl() const { return setup_.versionUrl; }
    std::int32_t UpdateMode() const { return setup_.updateMode; }
    const std::string& TempPath() const { return setup_.tempPath; }

private:
    void Log(const std::string& message) const;
    void ResetProgress();
    void SetState(UpdateState state, std::string statusText);
    void Pause(std::uint32_t ms);
    std::string Fetch(const std::string& url, std::uint64_t sizeLimit);
    ReleaseRules Rules(const std::string& announcedVersion) const;
    bool PreviousDownloadUsable(const std::string& serverChecksum,
                                const std::string& announcedVersion);

    // What the version file offers when the program is not current.
    struct VersionOffer {
        std::string announcedVersion;  // field 1
        std::string serverChecksum;    // field 2, lower case
        std::string downloadUrl;       // field 4
    };
    // A release whose statement and program passed every check.
    struct VerifiedRelease {
        std::string statementText;
        ReleaseStatement statement;
        std::string program;
    };
    // The steps of one run, in order. ForgetSwapFailure clears the remembered failed swap in
    // the parameter file: it holds its release back for this run only. ReadVersionFile gives
    // nothing when the program is current (the parameter file then settled), when the offer is
    // the bad release or the one whose swap failed, or when the program cannot be replaced; an
    // offer that could not be read is empty, with the state set to the parameter error.
    // FetchRelease gives nothing after a failed check, with the state set. StoreRelease is true
    // when it handed a restart to the interface thread; once the parameter file names its
    // download, the download an earlier run stored is removed.
    void ForgetSwapFailure();
    std::optional<VersionOffer> ReadVersionFile();
    // Logs why the offer is not taken and ends the run as for a current program.
    std::nullopt_t SkipOffer(const std::string& reason);
    void ReuseStoredDownload(const VersionOffer& offer);
    std::optional<VerifiedRelease> FetchRelease(const VersionOffer& offer);
    bool StoreRelease(const VersionOffer& offer, VerifiedRelease release);
    // The remembered download and its statement, when they are one of this build's downloads
    // and not the one this run writes: never by a name pattern, which would also take the
    // probation file.
    void RemovePreviousDownload();

    UpdateShared& shared_;
    WorkerSetup setup_;
    std::stop_source stop_;
    bool startCalled_ = false;
    std::thread thread_;
};

// Real waiting for the worker's pauses: ends early when the stop is requested.
void StopAwarePause(std::uint32_t ms, std::stop_token stop);

}  // namespace hxz::update
