#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "app/Log.h"
#include "app/Text.h"
#include "launcher/Launcher.h"
#include "platform/Http.h"
#include "update/Signature.h"
#include "update/TThreadUpdateSelf.h"
#include "update/UpdateParamFile.h"
#include "update/VersionFile.h"

using namespace hxz;
using update::UpdateState;

namespace {

std::string Checksum(const std::string& bytes) {
    return app::ChecksumText(*app::Crc32OfBuffer(bytes.data(), bytes.size()));
}

// The tests' signature scheme: a signature names the checksum of what it signs.
std::string Sign(const std::string& bytes) {
    return "SIG:" + Checksum(bytes);
}
bool Verify(std::string_view data, std::string_view signature) {
    return signature == Sign(std::string(data));
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(app::FsPath(path), std::ios::binary) << bytes;
}

constexpr const char* kVersionUrl = "http://127.0.0.1:8073/hxzloginexeweb/6072/loginver.html?x=1";
constexpr const char* kProgramUrl = "http://127.0.0.1:8073/files/new app.exe";
constexpr const char* kProgramUrlEncoded = "http://127.0.0.1:8073/files/new%20app.exe";
constexpr const char* kSignatureUrlEncoded = "http://127.0.0.1:8073/files/new%20app.exe.sig";

class UpdateWorker : public ::testing::Test {
public:
    void SetUp() override {
        log.SetPath(tmp.Folder() + "log.txt");
        std::filesystem::create_directories(tmp.Path() / "prog");
        fp.sys.programPath = tmp.Folder() + "prog/app";
        WriteBytes(fp.sys.programPath, oldProgram);
        paramPath = tmp.Folder() + "param.ini";
        tempPath = tmp.Folder() + "aa_4242.hxz_6072.zelkor.tmp";
    }

    update::WorkerSetup MakeSetup() {
        update::WorkerSetup setup;
        setup.versionUrl = kVersionUrl;
        setup.tempPath = tempPath;
        setup.tempFolder = tmp.Folder();
        setup.buildTag = "hxz_6072";
        setup.programPath = fp.sys.programPath;
        setup.paramPath = paramPath;
        setup.remembered = update::ReadUpdateParams(fp.profiles, paramPath);
        setup.http = &http;
        setup.log = &log;
        setup.profiles = &fp.profiles;
        setup.sys = &fp.sys;
        setup.verify = Verify;
        setup.restartNow = [this] {
            ++restarts;
            log.Write("restarted");
        };
        setup.post = [this](std::function<void()> task) { posted.push_back(std::move(task)); };
        setup.pause = [](std::uint32_t, std::stop_token) {};
        return setup;
    }
    void Run(update::WorkerSetup setup) {
        update::TThreadUpdateSelf worker(shared, std::move(setup));
        worker.Execute();
    }
    void Run() { Run(MakeSetup()); }

    // Publishes newProgram with its signature under a version line of that policy.
    void Publish(const std::string& policy = "0") {
        http.Serve(kVersionUrl, "1.0.9.0|" + Checksum(newProgram) + "|" + policy + "|" +
                                    kProgramUrl + "|x|http://127.0.0.1:8073/info");
        http.Serve(kProgramUrlEncoded, newProgram);
        http.Serve(kSignatureUrlEncoded, Sign(newProgram));
    }
    std::string Param(const char* key) {
        return fp.profiles.ReadString(paramPath, "setup", key, "<none>");
    }
    bool Logged(const std::string& line) {
        return fake::ReadFile(app::FsPath(log.Path())).find(line) != std::string::npos;
    }
    bool Stored() { return std::filesystem::exists(app::FsPath(tempPath)); }
    // The state of a run that stored a download, as the parameter file then says.
    void LeaveStoredDownload(const std::string& bytes, const std::string& signature) {
        WriteBytes(tempPath, bytes);
        update::WriteUpdateParams(fp.profiles, paramPath,
                                  {1, "1.0.9.0", Checksum(newProgram), fp.sys.programPath, tempPath,
                                   update::HexEncode(signature)});
    }

    fake::TempDir tmp;
    fake::FakePlatform fp;
    app::DiagnosticLog log{fp.sys};
    fake::FakeHttpClient http;
    update::UpdateShared shared;
    std::string paramPath;
    std::string tempPath;
    const std::string oldProgram = "old program";
    const std::string newProgram = "new program bytes";
    int restarts = 0;
    // Tasks handed to the interface thread, run by the test.
    std::vector<std::function<void()>> posted;
};

}  // namespace

TEST(VersionFile, FieldsAreCutAtBarsAndLineBreaksOutsideQuotes) {
    const struct {
        std::string body;
        std::vector<std::string> fields;
    } cases[] = {
        {"1.0.9.0|ABCDEF01|1|http://h/p.exe", {"1.0.9.0", "ABCDEF01", "1", "http://h/p.exe"}},
        {"\"1|2|3|4\"", {"1", "2", "3", "4"}},
        {"a||b|c", {"a", "b", "c"}},  // the empty piece is dropped
        {"a\r\nb\nc|d", {"a", "b", "c", "d"}},
        // A line break cuts inside quotes too, and ends the quoted stretch.
        {"'a\r\nb|c'|d", {"'a", "b", "c'|d"}},
        {"\"1.0\r\n[setup]\"|x", {"\"1.0", "[setup]\"|x"}},
        {" a | b", {" a ", " b"}},  // nothing is trimmed
        {"a|'b|c'|d", {"a", "'b|c'", "d"}},
        {"a|\"b|c\"x|d", {"a", "\"b|c\"x", "d"}},
        {"\"\"", {"\"\""}},  // two quotes only are not stripped
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(update::SplitVersionFields(update::StripEnclosingQuotes(c.body)), c.fields)
            << c.body;
    }
    EXPECT_TRUE(update::HoldsControlCharacter("1.0\t9"));
    EXPECT_TRUE(update::HoldsControlCharacter(std::string("a\0b", 3)));
    EXPECT_FALSE(update::HoldsControlCharacter("星澜录 1.0|'x'"));
    EXPECT_EQ(update::RestartPolicy("2"), 2);
    EXPECT_EQ(update::RestartPolicy("x"), 0);
    EXPECT_EQ(update::RestartPolicy(" 1"), 0);
}

TEST(UpdateParams, OnlyThisBuildsDownloadsDirectlyInTheTemporaryFolderCount) {
    fake::FakePlatform fp;
    const std::string folder = "/tmp/hxzlogin-1000/";
    const std::pair<std::string, bool> cases[] = {
        {folder + "aa_4242.hxz_6072.zelkor.tmp", true},
        {folder + "aa_0.hxz_6072.zelkor.tmp", true},
        {folder + "aa_.hxz_6072.zelkor.tmp", false},
        {folder + "aa_42x.hxz_6072.zelkor.tmp", false},
        {folder + "aa_42.hxz_7000.zelkor.tmp", false},
        {folder + "aa_42.hxz_6072.zelkor.tmp.exe", false},
        {folder + "sub/aa_42.hxz_6072.zelkor.tmp", false},
        {folder + "../aa_42.hxz_6072.zelkor.tmp", false},
        {"/home/u/aa_42.hxz_6072.zelkor.tmp", false},
        {"aa_42.hxz_6072.zelkor.tmp", false},
        {"", false},
    };
    for (const auto& [path, own] : cases) {
        EXPECT_EQ(update::IsOwnDownloadPath(fp.sys, path, folder, "hxz_6072"), own) << path;
    }
    EXPECT_FALSE(
        update::IsOwnDownloadPath(fp.sys, folder + "aa_1.hxz_6072.zelkor.tmp", "", "hxz_6072"));
}

TEST(TransferRate, TooFewBytesInAnyWindowEndTheTransfer) {
    std::uint32_t now = 0xFFFFF000u;  // the tick wraps during the transfer
    platform::HttpRequest request;
    request.minimumRate = {1000, 30000};
    request.clock = [&now] { return now; };
    // Each step: milliseconds later, bytes received so far, whether the transfer goes on.
    const struct {
        const char* name;
        std::vector<std::tuple<std::uint32_t, std::uint64_t, bool>> steps;
    } cases[] = {
        {"silent from the start", {{29999, 0, true}, {1, 0, false}}},
        {"steady",
         {{10000, 400, true},
          {10000, 800, true},
          {10000, 1200, true},
          {10000, 2400, true},
          {30000, 3400, true}}},
        {"fast, then a trickle",
         {{1000, 50000, true}, {20000, 50100, true}, {20000, 50200, false}}},
        {"a burst now and then", {{29000, 999, true}, {2000, 999, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TransferRateWatch watch(request);
        for (const auto& [later, received, goesOn] : c.steps) {
            now += later;
            EXPECT_EQ(watch.Keep(received), goesOn) << later << " " << received;
        }
    }
    request.minimumRate = {};
    platform::TransferRateWatch off(request);
    now += 3600000;
    EXPECT_TRUE(off.Keep(0));
}

TEST(VersionFile, OnlyWebAddressesAreFetched) {
    EXPECT_TRUE(update::IsWebAddress("http://h/a.exe"));
    EXPECT_TRUE(update::IsWebAddress("HTTPS://h/a.exe"));
    for (const char* other : {"file:///etc/passwd", "ftp://h/a", "\\\\host\\share\\a.exe",
                              "C:\\a.exe", "http://", "javascript:x", ""}) {
        EXPECT_FALSE(update::IsWebAddress(other)) << other;
    }
}

TEST_F(UpdateWorker, ACurrentProgramEndsUpToDateAndResetsTheParameterFile) {
    LeaveStoredDownload(newProgram, Sign(newProgram));
    // Upper-case digits match; the policy does not matter when current.
    http.Serve(kVersionUrl,
               "\"1.0.9.0|" + app::ToUpperAscii(Checksum(oldProgram)) + "|2|" + kProgramUrl + "\"");
    Run();
    EXPECT_EQ(shared.State, UpdateState::UpToDate);
    EXPECT_EQ(shared.StatusText.Get(), "版本检查通过");
    EXPECT_EQ(shared.ProgramVersion.Get(), "1.0.9.0");
    EXPECT_EQ(Param("forcecopy"), "0");
    EXPECT_EQ(Param("lastmd5"), Checksum(oldProgram));
    EXPECT_EQ(Param("lastupdatetmp"), "");
    EXPECT_EQ(Param("lastsig"), "");
    EXPECT_EQ(Param("lastsrcpath"), fp.sys.programPath);
    EXPECT_EQ(http.RequestedUrls(), std::vector<std::string>{kVersionUrl});
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(Logged("版本更新结果:2:版本检查通过"));
}

TEST_F(UpdateWorker, AVerifiedDownloadIsStoredAndThePolicyChoosesTheState) {
    const struct {
        std::string policy;
        UpdateState state;
        std::string text;
        int restarts;
    } cases[] = {
        {"0", UpdateState::SwapOnExit, "新版本更新完成", 0},
        {"x", UpdateState::SwapOnExit, "新版本更新完成", 0},
        {"1", UpdateState::SwapNow, "新版本更新完成,需要立即重启", 0},
        {"2", UpdateState::Restarting, "新版本更新完成,立即重启", 1},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(app::FsPath(tempPath));
        std::filesystem::remove(app::FsPath(paramPath));
        restarts = 0;
        Publish(c.policy);
        Run();
        EXPECT_EQ(shared.State, c.state) << c.policy;
        EXPECT_EQ(shared.StatusText.Get(), c.text);
        // The restart never runs on the worker: it is handed to the interface thread.
        EXPECT_EQ(restarts, 0);
        ASSERT_EQ(static_cast<int>(posted.size()), c.restarts);
        for (const auto& task : posted) {
            task();
        }
        posted.clear();
        EXPECT_EQ(restarts, c.restarts);
        EXPECT_TRUE(shared.CopyPending);
        EXPECT_EQ(fake::ReadFile(app::FsPath(tempPath)), newProgram);
        EXPECT_EQ(Param("forcecopy"), "1");
        EXPECT_EQ(Param("lastver"), "1.0.9.0");
        EXPECT_EQ(Param("lastmd5"), Checksum(newProgram));
        EXPECT_EQ(Param("lastupdatetmp"), tempPath);
        EXPECT_EQ(Param("lastsig"), update::HexEncode(Sign(newProgram)));
        EXPECT_EQ(shared.UpdateServerInfoUrl.Get(), "http://127.0.0.1:8073/info");
    }
    EXPECT_EQ(shared.DownloadTotal, static_cast<std::int64_t>(Sign(newProgram).size()));
    EXPECT_TRUE(Logged("开始下载:" + std::string(kProgramUrl)));
    EXPECT_EQ(http.RequestedLimits().at(1), update::kDefaultUpdateSizeLimit);
}

TEST_F(UpdateWorker, AnImmediateRestartLogsItsResultOnlyWhenTheSwapReturns) {
    Publish("2");
    Run();
    EXPECT_FALSE(Logged("版本更新结果:"));
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
    // A swap that ends the process leaves no result line; one that returned is followed by it.
    const std::string text = fake::ReadFile(app::FsPath(log.Path()));
    const std::size_t restarted = text.find("restarted\r\n");
    const std::size_t result = text.find("版本更新结果:8:新版本更新完成,立即重启\r\n");
    ASSERT_NE(restarted, std::string::npos);
    ASSERT_NE(result, std::string::npos);
    EXPECT_LT(restarted, result);
}

TEST_F(UpdateWorker, FailedChecksStoreNothingAndLeaveTheParameterFile) {
    const std::string forged = "forged program";
    const struct {
        const char* name;
        std::function<void(UpdateWorker&)> arrange;
        UpdateState state;
        std::string text;  // prefix of the final status text
        bool downloaded;
    } cases[] = {
        {"fewer than four fields",
         [](UpdateWorker& t) { t.http.Serve(kVersionUrl, "1.0.9.0||0|x"); }, UpdateState::Failed,
         "版本检查异常:参数错误:1.0.9.0||0|x", false},
        {"version file missing",
         [](UpdateWorker& t) {
             t.http.Serve(kVersionUrl, fake::ServedAnswer{.status = 404, .reason = "Not Found"});
         },
         UpdateState::Finished, "版本检查异常:HTTP/1.1 404 Not Found", false},
        {"bytes differ from the checksum",
         [&](UpdateWorker& t) {
             t.Publish();
             t.http.Serve(kProgramUrlEncoded, forged);
         },
         UpdateState::Finished, "版本更新异常:下载后文件校验失败", true},
        {"tampered bytes with the original signature",
         [&](UpdateWorker& t) {
             t.http.Serve(kVersionUrl, "1|" + Checksum(forged) + "|0|" + kProgramUrl);
             t.http.Serve(kProgramUrlEncoded, forged);
             t.http.Serve(kSignatureUrlEncoded, Sign(t.newProgram));
         },
         UpdateState::Finished, "版本更新异常:下载后文件签名校验失败", true},
        {"no signature",
         [](UpdateWorker& t) {
             t.Publish();
             t.http.Forget(kSignatureUrlEncoded);
         },
         UpdateState::Finished, "版本更新异常:下载后文件签名校验失败", true},
        {"empty signature",
         [](UpdateWorker& t) {
             t.Publish();
             t.http.Serve(kSignatureUrlEncoded, "");
         },
         UpdateState::Finished, "版本更新异常:下载后文件签名校验失败", true},
        {"a file: address",
         [&](UpdateWorker& t) {
             t.http.Serve(kVersionUrl, "1|" + Checksum(forged) + "|2|file:///etc/passwd");
         },
         UpdateState::Finished, "版本检查异常:下载地址不是http或https地址:file:///etc/passwd",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http.ForgetAll();
        http.ClearRequests();
        shared.CopyPending = false;
        c.arrange(*this);
        Run();
        EXPECT_EQ(shared.State, c.state);
        EXPECT_EQ(shared.StatusText.Get().rfind(c.text, 0), 0u) << shared.StatusText.Get();
        EXPECT_FALSE(Stored());
        EXPECT_FALSE(std::filesystem::exists(app::FsPath(paramPath)));
        EXPECT_FALSE(shared.CopyPending);
        EXPECT_EQ(fake::ReadFile(app::FsPath(fp.sys.programPath)), oldProgram);
        EXPECT_EQ(http.RequestedUrls().size() > 1, c.downloaded);
    }
    EXPECT_TRUE(Logged("新版本签名校验失败:" + std::string(kProgramUrl)));
}

TEST_F(UpdateWorker, WithoutAnUpdateKeyNothingIsDownloaded) {
    Publish();
    update::WorkerSetup setup = MakeSetup();
    setup.verify = nullptr;
    Run(std::move(setup));
    EXPECT_EQ(shared.State, UpdateState::Finished);
    EXPECT_EQ(shared.StatusText.Get(), "版本检查异常:没有配置更新签名公钥,不能安装新版本");
    EXPECT_EQ(http.RequestedUrls(), std::vector<std::string>{kVersionUrl});
    EXPECT_FALSE(Stored());
}

TEST_F(UpdateWorker, TransferFailuresEndAsErrors) {
    Publish();
    update::WorkerSetup setup = MakeSetup();
    setup.sizeLimit = 10;
    Run(std::move(setup));
    EXPECT_EQ(http.RequestedLimits().at(1), 10u);
    EXPECT_EQ(shared.State, UpdateState::Finished);
    EXPECT_EQ(shared.StatusText.Get(), "版本检查异常:the body passed the size limit");
    EXPECT_FALSE(Stored());
    EXPECT_TRUE(Logged("版本更新结果:-1:版本检查异常:the body passed the size limit"));
}

TEST_F(UpdateWorker, AStoredDownloadIsReusedOnlyWhenItStillVerifies) {
    const struct {
        const char* name;
        std::string storedBytes;
        std::string storedSignature;
        bool reused;
    } cases[] = {
        {"intact", newProgram, Sign(newProgram), true},
        {"bytes changed", "new program bytez", Sign(newProgram), false},
        {"signature of other bytes", newProgram, Sign("other"), false},
        {"no signature kept", newProgram, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LeaveStoredDownload(c.storedBytes, c.storedSignature);
        Publish("0");
        http.ClearRequests();
        Run();
        if (c.reused) {
            EXPECT_EQ(shared.State, UpdateState::SwapNow);
            EXPECT_EQ(http.RequestedUrls().size(), 1u);
            EXPECT_TRUE(shared.CopyPending);
            EXPECT_EQ(shared.UpdateTempPath.Get(), tempPath);
            EXPECT_TRUE(Logged("上次下载的是最新版本并且文件还存在,目标程序也不是最新版本"));
        } else {
            // Downloaded afresh and stored over the changed file.
            EXPECT_EQ(shared.State, UpdateState::SwapOnExit);
            EXPECT_EQ(http.RequestedUrls().size(), 3u);
            EXPECT_EQ(fake::ReadFile(app::FsPath(tempPath)), newProgram);
        }
    }
}

TEST_F(UpdateWorker, QuittingCancelsAStalledTransfer) {
    http.Serve(kVersionUrl, fake::ServedAnswer{.stall = true});
    auto worker = std::make_unique<update::TThreadUpdateSelf>(shared, MakeSetup());
    worker->Start();
    worker->StopAndWait();
    EXPECT_EQ(shared.State, UpdateState::Finished);
    EXPECT_EQ(shared.StatusText.Get(), "版本检查异常:cancelled");
    // The worker lowered its own thread, never the interface thread that started it.
    ASSERT_EQ(fp.sys.loweredThreads.size(), 1u);
    EXPECT_NE(fp.sys.loweredThreads[0], std::this_thread::get_id());
}

TEST_F(UpdateWorker, TheParameterFileIsReadAtStartUp) {
    const app::BuildProfile profile = fake::TestProfile();
    app::Launcher launcher(fp.platform, profile);
    launcher.log.SetPath(log.Path());
    launcher.start.UpdateParamPath = paramPath;
    update::initloaclparam(launcher, launcher.update);
    EXPECT_EQ(launcher.update.ProgramVersion(), "1.0.8.0");
    EXPECT_TRUE(Logged("======================================================\r\n"));
    EXPECT_TRUE(Logged("initloaclparam(0)::1.0.8.0::::"));

    fp.profiles.WriteString(paramPath, "setup", "forcecopy", "yes");
    fp.profiles.WriteString(paramPath, "setup", "lastver", "1.0.9.1");
    fp.profiles.WriteString(paramPath, "setup", "lastmd5", "0badf00d");
    update::initloaclparam(launcher, launcher.update);
    EXPECT_EQ(launcher.update.Remembered().forcecopy, 0);
    EXPECT_EQ(launcher.update.ProgramVersion(), "1.0.9.1");
    EXPECT_EQ(launcher.update.Shared().ProgramVersion.Get(), "1.0.9.1");
    EXPECT_EQ(launcher.update.Shared().OwnChecksum.Cached(), "0badf00d");
}

namespace {

std::string ReadData(const std::string& name) {
    return fake::ReadFile(std::filesystem::path(HXZ_TEST_DATA) / "crypto" / name);
}

}  // namespace

// Real signatures made with the stock command line, checked by the build's own cryptography.
TEST_F(UpdateWorker, OnlyTheKeysSignatureOverTheseBytesIsAccepted) {
    const std::string program = ReadData("program-1.bin");
    const std::string signature = ReadData("program-1.sig");
    const struct {
        const char* name;
        std::string bytes;
        std::string signature;
        bool stored;
    } cases[] = {
        {"genuine", program, signature, true},
        {"tampered bytes, original signature", program + " ", signature, false},
        {"another key's signature", program, ReadData("program-1.by-b.sig"), false},
        {"another file's signature", program, ReadData("program-2.sig"), false},
        {"truncated signature", program, signature.substr(0, signature.size() - 1), false},
        {"not DER at all", program, "garbage", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(app::FsPath(tempPath));
        std::filesystem::remove(app::FsPath(paramPath));
        http.Serve(kVersionUrl, "1.0.8.1|" + Checksum(c.bytes) + "|0|" + kProgramUrl);
        http.Serve(kProgramUrlEncoded, c.bytes);
        http.Serve(kSignatureUrlEncoded, c.signature);
        update::WorkerSetup setup = MakeSetup();
        setup.verify = update::KeyVerifier(*fp.crypto, ReadData("key-a.pub.pem"));
        Run(std::move(setup));
        EXPECT_EQ(Stored(), c.stored);
        EXPECT_EQ(shared.State, c.stored ? UpdateState::SwapOnExit : UpdateState::Finished);
        if (!c.stored) {
            EXPECT_EQ(shared.StatusText.Get(), "版本更新异常:下载后文件签名校验失败");
            EXPECT_FALSE(std::filesystem::exists(app::FsPath(paramPath)));
        }
    }
    EXPECT_FALSE(update::KeyVerifier(*fp.crypto, ""));
}
