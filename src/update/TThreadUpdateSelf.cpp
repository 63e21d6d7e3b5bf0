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
#include "platform/System.h"
#include "update/Signature.h"
#include "update/UpdateParamFile.h"
#include "update/VersionFile.h"

namespace hxz::update {

namespace {

using app::Format;

std::optional<std::string> ReadWholeFile(const std::string& path, std::uint64_t limit) {
    std::error_code error;
    const auto size = std::filesystem::file_size(app::FsPath(path), error);
    if (error || size > limit) {
        return std::nullopt;
    }
    std::ifstream in(app::FsPath(path), std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!in) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

SignatureVerifier KeyVerifier(platform::Crypto& crypto, std::string publicKeyPem) {
    if (publicKeyPem.empty()) {
        return {};
    }
    return [&crypto, key = std::move(publicKeyPem)](std::string_view data,
                                                    std::string_view signatureFile) {
        return CheckSignature(crypto, data, signatureFile, key) == SignatureCheck::Valid;
    };
}

void StopAwarePause(std::uint32_t ms, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
}

void TThreadUpdateSelf::Log(const std::string& message) const {
    if (setup_.log != nullptr) {
        setup_.log->Write(message);
    }
}

TThreadUpdateSelf::TThreadUpdateSelf(UpdateShared& shared, WorkerSetup setup)
    : shared_(shared), setup_(std::move(setup)) {
    if (!setup_.pause) {
        setup_.pause = StopAwarePause;
    }
    if (!setup_.clock && setup_.sys != nullptr) {
        setup_.clock = [sys = setup_.sys] { return sys->TickCount(); };
    }
    // The parameter file lies in a folder of the user's, but its text is not trusted to point
    // the swap at a file of someone else's choosing.
    std::string& lastDownload = setup_.remembered.lastupdatetmp;
    if (!lastDownload.empty() &&
        (setup_.sys == nullptr ||
         !IsOwnDownloadPath(*setup_.sys, lastDownload, setup_.tempFolder, setup_.buildTag))) {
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
    StopAndWait();
}

void TThreadUpdateSelf::Start() {
    if (startCalled_) {
        return;
    }
    startCalled_ = true;
    if (setup_.startInstead) {
        setup_.startInstead();
        return;
    }
    thread_ = std::thread([this] { Execute(); });
}

void TThreadUpdateSelf::StopAndWait() {
    stop_.request_stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void TThreadUpdateSelf::ResetProgress() {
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
        shared_.DownloadDone = shared_.DownloadTotal.load();
        Log(Format("结束下载(IdHTTPWorkEnd):%d", {std::to_string(shared_.DownloadTotal.load())}));
    }
    if (!response.Ok()) {
        throw std::runtime_error(response.error.empty() ? response.statusText : response.error);
    }
    if (sizeLimit != 0 && response.body.size() > sizeLimit) {
        throw std::runtime_error("下载内容超过" + std::to_string(sizeLimit) + "字节");
    }
    return std::move(response.body);
}

std::optional<std::string> TThreadUpdateSelf::FetchSignature(const std::string& url) {
    try {
        return Fetch(url, kSignatureFileLimit);
    } catch (const std::exception&) {
        if (stop_.stop_requested()) {
            throw;
        }
        return std::nullopt;
    }
}

bool TThreadUpdateSelf::PreviousDownloadUsable(const std::string& serverChecksum) {
    const UpdateParams& last = setup_.remembered;
    if (last.lastmd5 != serverChecksum ||
        app::calFileMd5(*setup_.log, last.lastsrcpath) == last.lastmd5 ||
        !setup_.sys->FileExists(last.lastupdatetmp) ||
        app::calFileMd5(*setup_.log, last.lastupdatetmp) != last.lastmd5) {
        return false;
    }
    const std::optional<std::string> signature = HexDecode(last.lastsig);
    if (!setup_.verify || !signature || signature->empty()) {
        return false;
    }
    const std::optional<std::string> bytes = ReadWholeFile(last.lastupdatetmp, setup_.sizeLimit);
    return bytes && setup_.verify(*bytes, *signature);
}

void TThreadUpdateSelf::Execute() {
    Log("启动线程");
    setup_.sys->LowerCurrentThreadPriority();
    shared_.Started = true;
    bool failedForGood = false;
    try {
        ResetProgress();
        shared_.CurrentUrl.Set(setup_.versionUrl);
        SetState(UpdateState::Fetching, "获得版本信息");
        Log(Format("启动自动升级:%s", {setup_.versionUrl}));

        const std::string body = Fetch(setup_.versionUrl, kVersionFileLimit);
        Pause(10);
        Log(Format("获得版本信息:%s", {body}));

        const std::string stripped = StripEnclosingQuotes(body);
        const std::vector<std::string> fields = SplitVersionFields(stripped);
        std::string serverChecksum;
        std::int64_t policy = 0;
        std::string downloadUrl;
        const bool controlCharacter =
            std::any_of(fields.begin(), fields.end(), HoldsControlCharacter);
        if (fields.size() < 4 || controlCharacter) {
            SetState(UpdateState::Failed, Format("版本检查异常:参数错误:%s", {stripped}));
        } else {
            setup_.programVersion = fields[0];
            shared_.ProgramVersion.Set(fields[0]);
            serverChecksum = app::ToLowerAscii(fields[1]);
            if (serverChecksum == shared_.OwnChecksum.Get(*setup_.log, setup_.programPath, true)) {
                SetState(UpdateState::UpToDate, "版本检查通过");
                setup_.remembered.forcecopy = 0;
                setup_.remembered.lastupdatetmp.clear();
                WriteUpdateParams(
                    *setup_.profiles, setup_.paramPath,
                    {0, setup_.programVersion, serverChecksum, setup_.programPath, "", ""});
                Log(Format("版本检查通过,并且修改配置文件:%s:%s",
                           {serverChecksum,
                            shared_.OwnChecksum.Get(*setup_.log, setup_.programPath, false)}));
                Log(Format("版本更新结果:%d:%s",
                           {std::to_string(shared_.StateCode()), shared_.StatusText.Get()}));
                return;
            }
            Log(Format(
                "版本检查有差异:%s:%s",
                {serverChecksum, shared_.OwnChecksum.Get(*setup_.log, setup_.programPath, false)}));
            policy = RestartPolicy(fields[2]);
            downloadUrl = fields[3];
            if (fields.size() >= 6) {
                shared_.UpdateServerInfoUrl.Set(fields[5]);
            }
            if (!setup_.verify) {
                throw std::runtime_error("没有配置更新签名公钥,不能安装新版本");
            }
        }

        const UpdateParams& last = setup_.remembered;
        if (last.forcecopy == 1 && !last.lastupdatetmp.empty()) {
            Log(Format("上次还没更新:%s", {last.lastupdatetmp}));
            if (PreviousDownloadUsable(serverChecksum)) {
                Log("上次下载的是最新版本并且文件还存在,目标程序也不是最新版本");
                shared_.CopyPending = true;
                setup_.tempPath = last.lastupdatetmp;
                shared_.UpdateTempPath.Set(setup_.tempPath);
                SetState(UpdateState::SwapNow, "新版本更新完成,需要立即重启");
            }
        }

        const UpdateState reached = shared_.State;
        if (Code(reached) < 0 || reached == UpdateState::SwapNow) {
            Log(Format("版本更新结果:%d:%s",
                       {std::to_string(shared_.StateCode()), shared_.StatusText.Get()}));
            return;
        }

        if (!IsWebAddress(downloadUrl)) {
            throw std::runtime_error("下载地址不是http或https地址:" + downloadUrl);
        }
        ResetProgress();
        shared_.CurrentUrl.Set(downloadUrl);
        SetState(UpdateState::Downloading, "下载新版本");
        Log(Format("开始下载:%s", {downloadUrl}));
        std::string data = Fetch(app::EncodeUri(downloadUrl), setup_.sizeLimit);
        Log(Format("下载结束:%s", {downloadUrl}));
        Pause(10);
        SetState(UpdateState::Downloaded, "新版本下载完成");

        const std::string downloaded = app::calBufferMd5(*setup_.log, data.data(), data.size());
        Log(Format("新版本下载完成:%s:%s", {serverChecksum, downloaded}));
        std::optional<std::string> signature;
        if (downloaded != serverChecksum) {
            SetState(UpdateState::Failed, "版本更新异常:下载后文件校验失败");
            failedForGood = true;
        } else {
            signature = FetchSignature(app::EncodeUri(SignatureAddress(downloadUrl)));
            if (!signature || !setup_.verify(data, *signature)) {
                Log(Format("新版本签名校验失败:%s", {downloadUrl}));
                SetState(UpdateState::Failed, "版本更新异常:下载后文件签名校验失败");
                failedForGood = true;
            }
        }

        if (!failedForGood) {
            Pause(10);
            const bool store = setup_.updateMode == 1 || setup_.updateMode == 2;
            if (store) {
                // Written whole beside its place and renamed: the stored path never holds half a
                // program.
                setup_.sys->WriteBinaryFile(setup_.tempPath, data);
            }
            std::string().swap(data);
            Pause(10);
            if (store) {
                shared_.CopyPending = true;
                SetState(UpdateState::Stored, "新版本更新完成,检查是否重启");
                Log(Format("getTmpFile:%s", {setup_.tempPath}));
                WriteUpdateParams(*setup_.profiles, setup_.paramPath,
                                  {1, setup_.programVersion, serverChecksum, setup_.programPath,
                                   setup_.tempPath, HexEncode(*signature)});
                if (policy == 2) {
                    SetState(UpdateState::Restarting, "新版本更新完成,立即重启");
                    Pause(500);
                    if (!stop_.stop_requested() && setup_.restartNow && setup_.post) {
                        // The swap ends the process; the result is logged only when it
                        // returned.
                        setup_.post(
                            [restart = setup_.restartNow, log = setup_.log, shared = &shared_] {
                                restart();
                                if (log != nullptr) {
                                    log->Write(Format("版本更新结果:%d:%s",
                                                      {std::to_string(shared->StateCode()),
                                                       shared->StatusText.Get()}));
                                }
                            });
                        return;
                    }
                } else if (policy == 1) {
                    SetState(UpdateState::SwapNow, "新版本更新完成,需要立即重启");
                } else {
                    SetState(UpdateState::SwapOnExit, "新版本更新完成");
                }
            } else {
                SetState(UpdateState::Failed, "版本更新异常:更新源文件不能覆盖");
            }
        }
    } catch (const std::exception& error) {
        SetState(UpdateState::Failed, std::string("版本检查异常:") + error.what());
        failedForGood = true;
    }
    Log(Format("版本更新结果:%d:%s",
               {std::to_string(shared_.StateCode()), shared_.StatusText.Get()}));
    if (failedForGood) {
        shared_.State = UpdateState::Finished;
    }
}

}  // namespace hxz::update
