/*
 * Runs one check for a new program version on a worker thread and brings it as far as a verified,
 * stored download. Execute reads the version file, then either takes up a download stored by an
 * earlier run or fetches the release statement and the program, checks both and writes them to
 * disk. Progress, status text and state go through UpdateShared, which other threads poll, so the
 * values belonging to a state are set before the state itself. The swap is not done here: it is
 * announced through the state or handed to the interface thread. Failures in a step either set
 * Failed or throw, and Execute turns exceptions into Failed as well. One stop source ends both
 * transfers and pauses.
 */
#include "update/TThreadUpdateSelf.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "app/Log.h"
#include "app/Text.h"
#include "platform/Http.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "update/ReleaseStatement.h"
#include "update/Signature.h"
#include "update/UpdateParamFile.h"
#include "update/VersionFile.h"

namespace hxz::update {

namespace {

using app::Format;

}  // namespace

void StopAwarePause(std::uint32_t ms, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The mutex and condition are local, so nobody can notify them, and the predicate is
    // constantly false: the wait ends only when the time is up or the token is stopped. The
    // overload taking a stop token exists only on condition_variable_any.
    wake.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
}

void TThreadUpdateSelf::Log(const std::string& message) const {
    if (setup_.log != nullptr) {
        setup_.log->Write(message);
    }
}

// Fills in the replaceable parts that were left empty and puts the shared fields into their
// starting state. No thread runs yet, so setup_ can still be changed freely here; after Start the
// run itself modifies it.
TThreadUpdateSelf::TThreadUpdateSelf(UpdateShared& shared, WorkerSetup setup)
    : shared_(shared), setup_(std::move(setup)) {
    if (!setup_.pause) {
        setup_.pause = StopAwarePause;
    }
    if (!setup_.clock && setup_.sys != nullptr) {
        // The system pointer is copied into the lambda, so the clock does not refer to setup_, but
        // the System object must outlive each request that uses it.
        setup_.clock = [sys = setup_.sys] { return sys->TickCount(); };
    }
    // The parameter file lies in a folder of the user's, but its text is not trusted to point
    // the swap at a file of someone else's choosing.
    std::string& lastDownload = setup_.remembered.lastupdatetmp;
    if (!lastDownload.empty() &&
        (setup_.sys == nullptr ||
         !IsOwnDownloadPath(*setup_.sys, lastDownload, setup_.tempFolder, setup_.buildTag))) {
        // With the path empty, neither ReuseStoredDownload nor RemovePreviousDownload does
        // anything, so a foreign path is neither installed nor deleted. Only the copy in memory
        // changes; the parameter file keeps its text until the next write.
        lastDownload.clear();
    }
    shared_.CurrentUrl.Set("");
    shared_.StatusText.Set("启动版本检查");
    shared_.State = UpdateState::Starting;
    shared_.Started = false;
    shared_.CopyPending = false;
    shared_.UpdateTempPath.Set(setup_.tempPath);
    ResetProgress();
}

TThreadUpdateSelf::~TThreadUpdateSelf() {
    // Destroying a std::thread that is still joinable terminates the process, and the run uses
    // members of this object, so the thread has to be joined before they go.
    StopAndWait();
}

void TThreadUpdateSelf::Start() {
    if (startCalled_) {
        return;
    }
    // Set before either branch, so a call that went to startInstead also counts as the single
    // start. The flag is a plain bool: calls to Start must not overlap.
    startCalled_ = true;
    if (setup_.startInstead) {
        setup_.startInstead();
        return;
    }
    thread_ = std::thread([this] { Execute(); });
}

void TThreadUpdateSelf::StopAndWait() {
    // The stop must be requested before the join, otherwise the join would sit out the whole
    // transfer or pause. A stop source cannot be reset, so a stop holds for the rest of this
    // object's life. Not to be called from the worker's own thread, which cannot join itself.
    stop_.request_stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void TThreadUpdateSelf::ResetProgress() {
    // -1 stands for "nothing reported yet" and differs from 0, which Fetch sets once a transfer
    // has begun. Called before the version file and before the program, so that the figures of one
    // transfer do not show during the next.
    shared_.DownloadTotal = -1;
    shared_.DownloadDone = -1;
    shared_.DownloadBegun = false;
}

void TThreadUpdateSelf::SetState(UpdateState state, std::string statusText) {
    // The text first, so that a poller seeing the new state also sees its words.
    shared_.StatusText.Set(std::move(statusText));
    shared_.State = state;
}

void TThreadUpdateSelf::Pause(std::uint32_t ms) {
    setup_.pause(ms, stop_.get_token());
}

// Gets one address and returns its body, or throws: BodyTooLarge when the limit is passed, a plain
// runtime_error for other failures. FetchRelease depends on that difference, since it turns only
// the first into a refusal and lets the second travel up to Execute.
std::string TThreadUpdateSelf::Fetch(const std::string& url, std::uint64_t sizeLimit) {
    if (setup_.http == nullptr) {
        throw std::runtime_error("没有HTTP客户端");
    }
    bool begun = false;
    platform::HttpRequest request;
    request.url = url;
    request.sizeLimit = sizeLimit;
    request.stop = stop_.get_token();
    request.minimumRate = setup_.transferRate;
    request.clock = setup_.clock;
    // The first call only marks the beginning: it records the total and sets the done count to 0,
    // whatever count it was given. Later calls move the done count. The callback refers to the
    // local begun, so it may run only while Get is running.
    request.onProgress = [this, &begun](std::uint64_t done, std::uint64_t total) {
        if (!begun) {
            begun = true;
            shared_.DownloadTotal = static_cast<std::int64_t>(total);
            shared_.DownloadDone = 0;
            shared_.DownloadBegun = true;
            Log(Format("开始下载(IdHTTPWorkBegin):%d", {std::to_string(total)}));
            return;
        }
        shared_.DownloadDone = static_cast<std::int64_t>(done);
    };
    platform::HttpResponse response = setup_.http->Get(request);
    if (begun) {
        // Brings the done count to the total even when the last report came earlier: with a total
        // of 1000 and a last report of 900, it ends at 1000. If no progress was reported, both
        // figures stay as they were.
        shared_.DownloadDone = shared_.DownloadTotal.load();
        Log(Format("结束下载(IdHTTPWorkEnd):%d", {std::to_string(shared_.DownloadTotal.load())}));
    }
    const std::string overLimit = "下载内容超过" + std::to_string(sizeLimit) + "字节";
    if (response.failure == platform::HttpFailure::TooLarge) {
        throw BodyTooLarge(response.error.empty() ? overLimit : response.error);
    }
    if (!response.Ok()) {
        throw std::runtime_error(response.error.empty() ? response.statusText : response.error);
    }
    // Measures the body itself as well, independently of what the client reported. A limit of 0
    // switches this comparison off, which is why FetchRelease never passes 0.
    if (sizeLimit != 0 && response.body.size() > sizeLimit) {
        throw BodyTooLarge(overLimit);
    }
    return std::move(response.body);
}

// Gathers what a statement is measured against. Fresh and stored statements both get their rules
// from here, so a new rule added here applies to both.
ReleaseRules TThreadUpdateSelf::Rules(const std::string& announcedVersion) const {
    ReleaseRules rules;
    rules.verify = setup_.verify;
    rules.platform = setup_.platformId;
    rules.announcedVersion = announcedVersion;
    rules.ownVersion = setup_.ownVersion;
    rules.relver = setup_.remembered.relver;
    rules.sizeLimit = setup_.sizeLimit;
    return rules;
}

bool TThreadUpdateSelf::PreviousDownloadUsable(const std::string& serverChecksum,
                                               const std::string& announcedVersion) {
    // Cheap and decisive tests come first: the stored checksum must be the one now offered, the
    // program it was meant for must not already have it, and the file must exist and still hash to
    // it. If the server has moved from release A to B since the download, the first test fails and
    // no file is read.
    const UpdateParams& last = setup_.remembered;
    if (last.lastmd5 != serverChecksum ||
        app::calFileMd5(*setup_.log, last.lastsrcpath) == last.lastmd5 ||
        !setup_.sys->FileExists(last.lastupdatetmp) ||
        app::calFileMd5(*setup_.log, last.lastupdatetmp) != last.lastmd5) {
        return false;
    }
    // The statement stored beside it is held to the rules of a fresh one.
    const std::optional<std::string> statement =
        app::ReadWholeFile(last.lastupdatetmp + ".sig", kStatementLimit);
    ReleaseStatement release;
    if (!statement ||
        CheckReleaseStatement(*statement, Rules(announcedVersion), &release) != Refusal::None) {
        return false;
    }
    // The statement's digest check runs on the bytes read here, with the stated size as the limit
    // of the read. The checksum comparison above does not replace it, because that value comes
    // from the version file.
    const std::optional<std::string> bytes = app::ReadWholeFile(last.lastupdatetmp, release.size);
    return bytes && CheckReleaseProgram(*setup_.crypto, release, *bytes) == Refusal::None;
}

std::optional<TThreadUpdateSelf::VersionOffer> TThreadUpdateSelf::ReadVersionFile() {
    ResetProgress();
    shared_.CurrentUrl.Set(setup_.versionUrl);
    SetState(UpdateState::Fetching, "获得版本信息");
    Log(Format("启动自动升级:%s", {app::CutForLog(setup_.versionUrl)}));

    // A failed request throws out of this method, so the parameter file stays as it is when the
    // server cannot be reached.
    const std::string body = Fetch(setup_.versionUrl, kVersionFileLimit);
    Pause(10);
    Log(Format("获得版本信息:%s", {app::CutForLog(body)}));

    const std::string stripped = StripEnclosingQuotes(body);
    const std::vector<std::string> fields = SplitVersionFields(stripped);
    VersionOffer offer;
    // Four fields are the minimum because the download address is the fourth. Control characters
    // are refused in every field, since fields go on into the log, the parameter file and
    // requests.
    if (fields.size() < 4 || std::any_of(fields.begin(), fields.end(), HoldsControlCharacter)) {
        // The run goes on to look at a stored download, which an empty offer never matches.
        SetState(UpdateState::Failed, Format("版本检查异常:参数错误:%s", {stripped}));
        return offer;
    }
    offer.announcedVersion = fields[0];
    // From here programVersion is the announced version, which is what both writes of the
    // parameter file record. The build's own version stays in ownVersion, and Rules compares
    // against that one.
    setup_.programVersion = fields[0];
    shared_.ProgramVersion.Set(fields[0]);
    // Lower case on this side, as for badmd5 and swapfailed below, so that a checksum written in
    // capitals still matches.
    offer.serverChecksum = app::ToLowerAscii(fields[1]);
    if (offer.serverChecksum == shared_.OwnChecksum.Get(*setup_.log, setup_.programPath, true)) {
        SetState(UpdateState::UpToDate, "版本检查通过");
        setup_.remembered.forcecopy = 0;
        setup_.remembered.lastupdatetmp.clear();
        // Clears the pending copy (0 and an empty download path) but carries relver and badmd5
        // over, since the write would otherwise drop them.
        WriteUpdateParams(*setup_.profiles, setup_.paramPath,
                          {0, setup_.programVersion, offer.serverChecksum, setup_.programPath, "",
                           setup_.remembered.relver, setup_.remembered.badmd5});
        Log(Format("版本检查通过,并且修改配置文件:%s:%s",
                   {app::CutForLog(offer.serverChecksum),
                    shared_.OwnChecksum.Get(*setup_.log, setup_.programPath, false)}));
        return std::nullopt;
    }
    Log(Format("版本检查有差异:%s:%s",
               {app::CutForLog(offer.serverChecksum),
                shared_.OwnChecksum.Get(*setup_.log, setup_.programPath, false)}));
    // A release that could not start after its swap is neither fetched nor reused, and neither
    // is one whose swap failed on the last start; the run ends as for a current program, with
    // the parameter file as it is.
    if (!setup_.remembered.badmd5.empty() &&
        offer.serverChecksum == app::ToLowerAscii(setup_.remembered.badmd5)) {
        // The release stays skipped for as long as the server offers this checksum; a release with
        // another checksum passes this test.
        return SkipOffer(Format("bad release skipped:%s", {offer.serverChecksum}));
    }
    if (!setup_.remembered.swapfailed.empty() &&
        offer.serverChecksum == app::ToLowerAscii(setup_.remembered.swapfailed)) {
        // Compares with the value read at start-up, which ForgetSwapFailure leaves in memory
        // although it has already emptied the one in the file.
        return SkipOffer(Format("swap failed, release skipped:%s", {offer.serverChecksum}));
    }
    // Field 3, the restart policy, is not taken from the unsigned version file: the release
    // statement carries it.
    offer.downloadUrl = fields[3];
    if (fields.size() >= 6) {
        shared_.UpdateServerInfoUrl.Set(fields[5]);
    }
    // Placed after the comparison with the program's own checksum, so a build without a key can
    // still report that it is current and fails only when there is something to install.
    if (!setup_.verify || setup_.crypto == nullptr) {
        throw std::runtime_error("没有配置更新签名公钥,不能安装新版本");
    }
    // A download or a stored one leads to a swap, which would fail on a program that cannot be
    // replaced (a read-only mount, a folder of another user's, a read-only file on Windows).
    if (!setup_.sys->CanReplaceFile(setup_.programPath)) {
        std::string folder = platform::FolderOf(setup_.programPath, setup_.sys->PathDelimiter());
        // Drops the trailing delimiter for the log: "/opt/app/" becomes "/opt/app", while a bare
        // "/" is kept, as it would otherwise be empty.
        if (folder.size() > 1) {
            folder.pop_back();
        }
        return SkipOffer(Format("program folder not writable, update skipped:%s", {folder}));
    }
    return offer;
}

// Returning nullopt_t lets ReadVersionFile return this call directly as its empty result. The
// state is the same as for a current program, so the reason shows only in the log.
std::nullopt_t TThreadUpdateSelf::SkipOffer(const std::string& reason) {
    Log(reason);
    SetState(UpdateState::UpToDate, "版本检查通过");
    return std::nullopt;
}

void TThreadUpdateSelf::ForgetSwapFailure() {
    // The file is written only if there is a mark to clear. This happens before the first request,
    // so the mark is gone for the next start even if this run then fails.
    if (!setup_.remembered.swapfailed.empty()) {
        WriteSwapFailed(*setup_.profiles, setup_.paramPath, "");
    }
}

void TThreadUpdateSelf::RemovePreviousDownload() {
    const std::string& previous = setup_.remembered.lastupdatetmp;
    // The new download may have been written to the very path the remembered one had; removing it
    // then would delete the file the parameter file has just been made to name.
    if (previous.empty() || setup_.sys->SamePath(previous, setup_.tempPath) ||
        !IsOwnDownloadPath(*setup_.sys, previous, setup_.tempFolder, setup_.buildTag)) {
        return;
    }
    setup_.sys->RemoveFile(previous);
    setup_.sys->RemoveFile(previous + ".sig");
}

void TThreadUpdateSelf::ReuseStoredDownload(const VersionOffer& offer) {
    const UpdateParams& last = setup_.remembered;
    // StoreRelease writes forcecopy as 1 together with the path, and a run that finds the program
    // current writes 0, so 1 means a download is still waiting to be swapped in.
    if (last.forcecopy != 1 || last.lastupdatetmp.empty()) {
        return;
    }
    Log(Format("上次还没更新:%s", {last.lastupdatetmp}));
    if (PreviousDownloadUsable(offer.serverChecksum, offer.announcedVersion)) {
        Log("上次下载的是最新版本并且文件还存在,目标程序也不是最新版本");
        shared_.CopyPending = true;
        // Points this run and the shared path at the older file, so that the swap takes that one.
        // SwapNow is set last and also tells Execute to skip the download.
        setup_.tempPath = last.lastupdatetmp;
        shared_.UpdateTempPath.Set(setup_.tempPath);
        shared_.ReleaseChecksum.Set(offer.serverChecksum);
        SetState(UpdateState::SwapNow, "新版本更新完成,需要立即重启");
    }
}

std::optional<TThreadUpdateSelf::VerifiedRelease> TThreadUpdateSelf::FetchRelease(
    const VersionOffer& offer) {
    if (!IsWebAddress(offer.downloadUrl)) {
        throw std::runtime_error("下载地址不是http或https地址:" + offer.downloadUrl);
    }
    // The release statement first: nothing is downloaded for a release the key does not vouch
    // for.
    VerifiedRelease release;
    Refusal refusal = Refusal::None;
    try {
        release.statementText =
            Fetch(app::EncodeUri(SignatureAddress(offer.downloadUrl)), kStatementLimit);
        refusal = CheckReleaseStatement(release.statementText, Rules(offer.announcedVersion),
                                        &release.statement);
    } catch (const BodyTooLarge&) {
        // An oversized statement counts as a refusal like a badly formed one; no program is
        // requested after it.
        refusal = Refusal::Malformed;
    }
    if (refusal == Refusal::None) {
        ResetProgress();
        shared_.CurrentUrl.Set(offer.downloadUrl);
        SetState(UpdateState::Downloading, "下载新版本");
        Log(Format("开始下载:%s", {app::CutForLog(offer.downloadUrl)}));
        try {
            // The statement's size is the limit; a zero size still stops at one byte.
            release.program = Fetch(app::EncodeUri(offer.downloadUrl),
                                    std::max<std::uint64_t>(release.statement.size, 1));
        } catch (const BodyTooLarge&) {
            // A program longer than its statement says is reported as a wrong size, not as a
            // network error.
            refusal = Refusal::SizeMismatch;
        }
    }
    if (refusal == Refusal::None) {
        Log(Format("下载结束:%s", {app::CutForLog(offer.downloadUrl)}));
        Pause(10);
        SetState(UpdateState::Downloaded, "新版本下载完成");
        const std::string downloaded =
            app::calBufferMd5(*setup_.log, release.program.data(), release.program.size());
        Log(Format("新版本下载完成:%s:%s", {app::CutForLog(offer.serverChecksum), downloaded}));
        // This checksum comes from the version file and shows only that the two belong together.
        // The digest check against the statement, which follows, ties the program to the signed
        // release; both must pass.
        if (downloaded != offer.serverChecksum) {
            SetState(UpdateState::Failed, "版本更新异常:下载后文件校验失败");
            return std::nullopt;
        }
        refusal = CheckReleaseProgram(*setup_.crypto, release.statement, release.program);
    }
    // Refusals from the statement, the transfer and the digest check meet here. The log names the
    // exact reason, while the status text is the same for all.
    if (refusal != Refusal::None) {
        Log(Format("新版本签名校验失败:%s", {RefusalWord(refusal)}));
        SetState(UpdateState::Failed, "版本更新异常:下载后文件签名校验失败");
        return std::nullopt;
    }
    return release;
}

bool TThreadUpdateSelf::StoreRelease(const VersionOffer& offer, VerifiedRelease release) {
    Pause(10);
    // With any other mode nothing is written to disk, and the run ends as Failed with the
    // parameter file unchanged.
    const bool store = setup_.updateMode == 1 || setup_.updateMode == 2;
    if (store) {
        // Written whole beside its place and renamed: the stored path never holds half a
        // program. Its statement lies beside it for a later run and for the program it installs.
        setup_.sys->WriteBinaryFile(setup_.tempPath, release.program);
        setup_.sys->WriteBinaryFile(setup_.tempPath + ".sig", release.statementText);
    }
    // Swapping with an empty string gives the program's memory back now; the parameter would
    // otherwise hold it until the method returns, through the pauses below.
    std::string().swap(release.program);
    Pause(10);
    if (!store) {
        SetState(UpdateState::Failed, "版本更新异常:更新源文件不能覆盖");
        return false;
    }
    shared_.ReleaseChecksum.Set(offer.serverChecksum);
    shared_.CopyPending = true;
    SetState(UpdateState::Stored, "新版本更新完成,检查是否重启");
    Log(Format("getTmpFile:%s", {setup_.tempPath}));
    // Written after both files are in place and before the older download is removed. An
    // interruption between these steps leaves the parameter file naming a download that exists.
    WriteUpdateParams(*setup_.profiles, setup_.paramPath,
                      {1, setup_.programVersion, offer.serverChecksum, setup_.programPath,
                       setup_.tempPath, setup_.remembered.relver, setup_.remembered.badmd5});
    RemovePreviousDownload();
    if (release.statement.policy == 2) {
        SetState(UpdateState::Restarting, "新版本更新完成,立即重启");
        Pause(500);
        // The stop is asked for again after the half second, so a launcher that is closing does
        // not get a restart posted. If the task is not posted, the method returns false and
        // Execute logs the result itself.
        if (!stop_.stop_requested() && setup_.restartNow && setup_.post) {
            // The swap ends the process; the result is logged only when it returned.
            setup_.post([restart = setup_.restartNow, log = setup_.log, shared = &shared_] {
                restart();
                if (log != nullptr) {
                    log->Write(
                        Format("版本更新结果:%d:%s", {std::to_string(shared->StateCode()),
                                                      app::CutForLog(shared->StatusText.Get())}));
                }
            });
            return true;
        }
    } else if (release.statement.policy == 1) {
        SetState(UpdateState::SwapNow, "新版本更新完成,需要立即重启");
    } else {
        SetState(UpdateState::SwapOnExit, "新版本更新完成");
    }
    return false;
}

// The order matters: the failed swap is forgotten first, then the offer is read, and a usable
// stored download is preferred to a new one. Everything that can throw after the try must stay
// inside it, because an exception leaving a thread's function terminates the process.
void TThreadUpdateSelf::Execute() {
    Log("启动线程");
    setup_.sys->LowerCurrentThreadPriority();
    shared_.Started = true;
    bool failedForGood = false;
    try {
        ForgetSwapFailure();
        const std::optional<VersionOffer> offer = ReadVersionFile();
        if (offer) {
            ReuseStoredDownload(*offer);
        }
        const UpdateState reached = shared_.State;
        // Downloads only when there is an offer, the state's code is not negative and no stored
        // download was accepted, which would have set SwapNow.
        if (offer && Code(reached) >= 0 && reached != UpdateState::SwapNow) {
            std::optional<VerifiedRelease> release = FetchRelease(*offer);
            if (!release) {
                failedForGood = true;
            } else if (StoreRelease(*offer, std::move(*release))) {
                return;  // the restart was handed to the interface thread, which logs it
            }
        }
    } catch (const std::exception& error) {
        SetState(UpdateState::Failed, std::string("版本检查异常:") + error.what());
        failedForGood = true;
    }
    Log(Format("版本更新结果:%d:%s",
               {std::to_string(shared_.StateCode()), app::CutForLog(shared_.StatusText.Get())}));
    if (failedForGood) {
        // Set after the log line, so that the log shows the code of the failure and not that of
        // Finished. The status text is left alone and still tells what went wrong.
        shared_.State = UpdateState::Finished;
    }
}

}  // namespace hxz::update
