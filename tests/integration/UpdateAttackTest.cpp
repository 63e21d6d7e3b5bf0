// The update worker with the system's HTTP client and cryptography against a hostile download
// host on 127.0.0.1: whatever the host sends, the running program stays untouched and nothing
// is stored unless the build's key signed exactly the bytes that arrived.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "../contract/TestHttpServer.h"
#include "TestSupport.h"
#include "app/Log.h"
#include "platform/Http.h"
#include "update/Signature.h"
#include "update/TThreadUpdateSelf.h"
#include "update/UpdateParamFile.h"

#ifdef _WIN32
#include "platform/win32/HttpClient.h"
using SystemHttpClient = hxz::platform::win32::WinInetHttpClient;
#else
#include "platform/gtk/HttpClient.h"
using SystemHttpClient = hxz::platform::gtk::CurlHttpClient;
#endif

using namespace hxz;
using hxz::testing::HttpConnection;
using hxz::testing::TestHttpServer;
using update::UpdateState;

namespace {

std::string ReadData(const std::string& name) {
    return fake::ReadFile(std::filesystem::path(HXZ_TEST_DATA) / "crypto" / name);
}

std::string Checksum(const std::string& bytes) {
    return app::ChecksumText(*app::Crc32OfBuffer(bytes.data(), bytes.size()));
}

// What the host answers; "/p" is the program, "/p.sig" its signature, whatever the query.
struct Offer {
    std::string version;  // the version line; empty: made from program
    std::string program;
    std::string signature;
    bool signaturePresent = true;
    // Stalled and Silent: part of the body, then silence (Silent with the test's clock running
    // on); Trickle: a byte now and then, for ever.
    enum class Body { Whole, Endless, CutShort, Stalled, Silent, Trickle } body = Body::Whole;
};

// Longer than the worker's whole window for the transfer rate.
constexpr std::uint32_t kPastTheWindow = 31000;

class UpdateAttack : public ::testing::Test {
protected:
    UpdateAttack()
        : server_([this](const std::string& path, const std::string&, HttpConnection& c) {
              Route(path, c);
          }) {}

    void SetUp() override {
        log.SetPath(tmp.Folder() + "log.txt");
        std::filesystem::create_directories(tmp.Path() / "prog");
        fp.sys.programPath = tmp.Folder() + "prog/app";
        std::ofstream(app::FsPath(fp.sys.programPath), std::ios::binary) << kRunning;
        paramPath = tmp.Folder() + "param.ini";
        tempPath = tmp.Folder() + "aa_4242.hxz_6072.zelkor.tmp";
    }

    void Route(const std::string& target, HttpConnection& c) {
        Offer offer;
        {
            std::lock_guard guard(lock_);
            offer = offer_;
        }
        const std::string path = target.substr(0, target.find('?'));
        if (path == "/p" &&
            (offer.body == Offer::Body::Silent || offer.body == Offer::Body::Trickle)) {
            // From the program's request on, every look at the clock finds a window gone by.
            clockStep_ = kPastTheWindow;
        }
        if (path == "/ver") {
            c.Respond(200, "OK",
                      offer.version.empty()
                          ? "1.0.8.1|" + Checksum(offer.program) + "|0|" + server_.Url("/p")
                          : offer.version);
        } else if (path == "/p.sig") {
            if (offer.signaturePresent) {
                c.Respond(200, "OK", offer.signature);
            } else {
                c.Respond(404, "Not Found", "");
            }
        } else if (path == "/p") {
            switch (offer.body) {
                case Offer::Body::Whole:
                    c.Respond(200, "OK", offer.program);
                    break;
                case Offer::Body::CutShort:
                    c.Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                           std::to_string(offer.program.size() * 2) +
                           "\r\nConnection: close\r\n\r\n" + offer.program);
                    break;
                case Offer::Body::Endless: {
                    c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
                    const std::string chunk(64 * 1024, 'x');
                    while (c.Send(chunk)) {
                    }
                    break;
                }
                case Offer::Body::Trickle:
                    c.Send(
                        "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: "
                        "close\r\n\r\n");
                    while (c.Send("x")) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    break;
                case Offer::Body::Stalled:
                case Offer::Body::Silent:
                    c.Send(
                        "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n" +
                        offer.program);
                    {
                        std::lock_guard guard(lock_);
                        stalled_ = true;
                    }
                    stalledChanged_.notify_all();
                    c.WaitForClose();
                    break;
            }
        } else {
            c.Respond(404, "Not Found", "");
        }
    }

    void Offer_(Offer offer) {
        std::lock_guard guard(lock_);
        offer_ = std::move(offer);
        clockStep_ = 0;
    }

    update::WorkerSetup MakeSetup() {
        update::WorkerSetup setup;
        setup.versionUrl = server_.Url("/ver?cldver=1_2");
        setup.tempPath = tempPath;
        setup.programPath = fp.sys.programPath;
        setup.paramPath = paramPath;
        setup.remembered = update::ReadUpdateParams(fp.profiles, paramPath);
        setup.http = &http;
        setup.log = &log;
        setup.profiles = &fp.profiles;
        setup.sys = &fp.sys;
        setup.verify = update::KeyVerifier(*fp.crypto, ReadData("key-a.pub.pem"));
        setup.sizeLimit = 1024 * 1024;
        setup.restartNow = [this] { ++restarts_; };
        setup.tempFolder = tmp.Folder();
        setup.buildTag = "hxz_6072";
        // The rate is measured on a clock of the test's; WinINet's wait for a silent server
        // is real time, shortened here.
        setup.clock = [this] { return clockNow_ += clockStep_; };
        setup.transferRate.windowMs = 5000;
        return setup;
    }

    // The run failed and left everything as it was.
    void ExpectUntouched() {
        EXPECT_EQ(shared.State, UpdateState::Finished) << shared.StatusText.Get();
        EXPECT_FALSE(shared.CopyPending);
        EXPECT_EQ(fake::ReadFile(app::FsPath(fp.sys.programPath)), kRunning);
        EXPECT_FALSE(std::filesystem::exists(app::FsPath(paramPath)));
    }

    static constexpr const char* kRunning = "the running program";
    fake::TempDir tmp;
    fake::FakePlatform fp;
    app::DiagnosticLog log{fp.sys};
    SystemHttpClient http;
    update::UpdateShared shared;
    std::string paramPath;
    std::string tempPath;
    std::mutex lock_;
    std::condition_variable stalledChanged_;
    bool stalled_ = false;
    std::atomic<std::uint32_t> clockNow_{1000};
    std::atomic<std::uint32_t> clockStep_{0};
    std::atomic<int> restarts_{0};
    Offer offer_;
    TestHttpServer server_;
};

}  // namespace

TEST_F(UpdateAttack, NothingButTheKeysSignatureOverTheArrivedBytesIsStored) {
    const std::string program = ReadData("program-1.bin");
    const std::string signature = ReadData("program-1.sig");
    using Body = Offer::Body;
    const struct {
        const char* name;
        Offer offer;
        const char* status;  // start of the final status text
    } cases[] = {
        {"tampered bytes, original signature",
         {"", program + "!", signature},
         "版本更新异常:下载后文件签名校验失败"},
        {"another key's signature",
         {"", program, ReadData("program-1.by-b.sig")},
         "版本更新异常:下载后文件签名校验失败"},
        {"no signature", {"", program, "", false}, "版本更新异常:下载后文件签名校验失败"},
        {"empty signature", {"", program, ""}, "版本更新异常:下载后文件签名校验失败"},
        {"truncated signature",
         {"", program, signature.substr(0, 40)},
         "版本更新异常:下载后文件签名校验失败"},
        {"another file's signature",
         {"", program, ReadData("program-2.sig")},
         "版本更新异常:下载后文件签名校验失败"},
        {"body over the limit",
         {"", std::string(2 * 1024 * 1024, 'p'), signature},
         "版本检查异常:"},
        {"endless body", {"", program, signature, true, Body::Endless}, "版本检查异常:"},
        {"body cut before its length",
         {"", program, signature, true, Body::CutShort},
         "版本检查异常:"},
        {"a host that falls silent",
         {"", program, signature, true, Body::Silent},
         "版本检查异常:fewer than 30720 bytes arrived"},
        {"a host that trickles",
         {"", program, signature, true, Body::Trickle},
         "版本检查异常:fewer than 30720 bytes arrived"},
        {"a file: address",
         {"1.0.8.1|" + Checksum(program) + "|2|file:///etc/passwd", program, signature},
         "版本检查异常:下载地址不是http或https地址"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Offer_(c.offer);
        update::TThreadUpdateSelf(shared, MakeSetup()).Execute();
        ExpectUntouched();
        EXPECT_FALSE(std::filesystem::exists(app::FsPath(tempPath)));
        EXPECT_EQ(shared.StatusText.Get().rfind(c.status, 0), 0u) << shared.StatusText.Get();
    }

    // The genuine offer is stored, for comparison.
    Offer_({"", program, signature});
    update::TThreadUpdateSelf(shared, MakeSetup()).Execute();
    EXPECT_EQ(shared.State, UpdateState::SwapOnExit) << shared.StatusText.Get();
    EXPECT_EQ(fake::ReadFile(app::FsPath(tempPath)), program);
}

TEST_F(UpdateAttack, AStoredDownloadThatChangedIsNeitherReusedNorReplacedByForgery) {
    // Someone replaced the stored download and offers the same forged bytes with the genuine
    // signature of the earlier download.
    const std::string forged = "forged program bytes";
    const std::string signature = ReadData("program-1.sig");
    std::ofstream(app::FsPath(tempPath), std::ios::binary) << forged;
    update::WriteUpdateParams(fp.profiles, paramPath,
                              {1, "1.0.8.1", Checksum(forged), fp.sys.programPath, tempPath,
                               update::HexEncode(signature)});
    const std::string before = fake::ReadFile(app::FsPath(paramPath));
    Offer_({"", forged, signature});
    update::TThreadUpdateSelf(shared, MakeSetup()).Execute();
    EXPECT_EQ(shared.State, UpdateState::Finished);
    EXPECT_FALSE(shared.CopyPending);
    EXPECT_EQ(fake::ReadFile(app::FsPath(fp.sys.programPath)), kRunning);
    EXPECT_EQ(fake::ReadFile(app::FsPath(paramPath)), before);
}

TEST_F(UpdateAttack, QuittingDuringAStalledDownloadEndsTheWorker) {
    Offer_({"", ReadData("program-1.bin"), ReadData("program-1.sig"), true, Offer::Body::Stalled});
    update::TThreadUpdateSelf worker(shared, MakeSetup());
    worker.Start();
    {
        std::unique_lock guard(lock_);
        stalledChanged_.wait(guard, [this] { return stalled_; });
    }
    worker.StopAndWait();
    ExpectUntouched();
    EXPECT_FALSE(std::filesystem::exists(app::FsPath(tempPath)));
}

TEST_F(UpdateAttack, TheSignatureOfAnAddressWithAQueryIsAskedForBesideTheProgram) {
    // Before the query, not after it: "/p?build=7.sig" would fetch the program itself again.
    const std::string program = ReadData("program-1.bin");
    Offer_({"1.0.8.1|" + Checksum(program) + "|0|" + server_.Url("/p?build=7"), program,
            ReadData("program-1.sig")});
    update::TThreadUpdateSelf(shared, MakeSetup()).Execute();
    EXPECT_EQ(shared.State, UpdateState::SwapOnExit) << shared.StatusText.Get();
    EXPECT_EQ(fake::ReadFile(app::FsPath(tempPath)), program);
}

TEST_F(UpdateAttack, ALineBreakInAQuotedVersionFieldWritesNoLinesOfItsOwn) {
    // A quote in field 1 once kept the line breaks up to the next quote: the version text went
    // into the parameter file with lines of the host's choosing.
    update::WriteUpdateParams(fp.profiles, paramPath,
                              {0, "1.0.8.0", Checksum(kRunning), fp.sys.programPath, "", ""});
    fp.profiles.WriteString(paramPath, "param", "gx", "10");
    const std::string before = fake::ReadFile(app::FsPath(paramPath));
    const std::string running = Checksum(kRunning);
    const std::string wrongAddress = "版本检查异常:下载地址不是http或https地址";
    const std::pair<std::string, std::string> cases[] = {
        // Cut at the line breaks, the pieces are no address: nothing is written.
        {"1.0.8.1'\r\nforcecopy=1\r\nlastupdatetmp=/home/u/evil\r\n'|" + running + "|0|" +
             server_.Url("/p"),
         wrongAddress},
        {"\"1.0.8.1\"x\"\r\n[param]\r\ngx=-9999\r\n\"|" + running + "|0|" + server_.Url("/p"),
         wrongAddress},
        // Any other control character makes the line a parameter error.
        {"1.0.8.1\t|" + running + "|0|" + server_.Url("/p"), "版本检查异常:参数错误:"},
    };
    for (const auto& [version, status] : cases) {
        SCOPED_TRACE(version);
        Offer_({version, ReadData("program-1.bin"), ReadData("program-1.sig")});
        update::TThreadUpdateSelf(shared, MakeSetup()).Execute();
        EXPECT_LT(shared.StateCode(), 0);
        EXPECT_EQ(shared.StatusText.Get().rfind(status, 0), 0u) << shared.StatusText.Get();
        const std::string shown = shared.ProgramVersion.Get();
        EXPECT_EQ(shown.find_first_of("\r\n\t"), std::string::npos) << shown;
        EXPECT_EQ(fake::ReadFile(app::FsPath(paramPath)), before);
        EXPECT_FALSE(std::filesystem::exists(app::FsPath(tempPath)));
    }
}

TEST_F(UpdateAttack, AStoredDownloadNamedOutsideTheTemporaryFolderIsNotReused) {
    // A signed program left where someone else put it (or may replace it later) is not the
    // swap's source: the genuine offer is downloaded afresh into the temporary folder.
    const std::string program = ReadData("program-1.bin");
    const std::string signature = ReadData("program-1.sig");
    std::filesystem::create_directories(tmp.Path() / "elsewhere");
    for (const std::string& planted :
         {tmp.Folder() + "elsewhere/aa_1.hxz_6072.zelkor.tmp", tmp.Folder() + "planted.exe",
          tmp.Folder() + "aa_1.hxz_9999.zelkor.tmp", tmp.Folder() + "aa_.hxz_6072.zelkor.tmp"}) {
        SCOPED_TRACE(planted);
        std::filesystem::remove(app::FsPath(tempPath));
        std::ofstream(app::FsPath(planted), std::ios::binary) << program;
        update::WriteUpdateParams(fp.profiles, paramPath,
                                  {1, "1.0.8.1", Checksum(program), fp.sys.programPath, planted,
                                   update::HexEncode(signature)});
        Offer_({"", program, signature});
        update::TThreadUpdateSelf(shared, MakeSetup()).Execute();
        EXPECT_EQ(shared.State, UpdateState::SwapOnExit) << shared.StatusText.Get();
        EXPECT_EQ(shared.UpdateTempPath.Get(), tempPath);
        EXPECT_EQ(fake::ReadFile(app::FsPath(tempPath)), program);
        EXPECT_EQ(fp.profiles.ReadString(paramPath, "setup", "lastupdatetmp", ""), tempPath);
    }
    // The same file in the temporary folder under this build's name is reused.
    update::WriteUpdateParams(
        fp.profiles, paramPath,
        {1, "1.0.8.1", Checksum(program), fp.sys.programPath,
         tmp.Folder() + "aa_1.hxz_6072.zelkor.tmp", update::HexEncode(signature)});
    std::ofstream(app::FsPath(tmp.Folder() + "aa_1.hxz_6072.zelkor.tmp"), std::ios::binary)
        << program;
    update::TThreadUpdateSelf(shared, MakeSetup()).Execute();
    EXPECT_EQ(shared.State, UpdateState::SwapNow) << shared.StatusText.Get();
    EXPECT_EQ(shared.UpdateTempPath.Get(), tmp.Folder() + "aa_1.hxz_6072.zelkor.tmp");
}

TEST_F(UpdateAttack, QuittingDuringTheRestartPauseLeavesTheSwapToTheExit) {
    const std::string program = ReadData("program-1.bin");
    Offer_({"1.0.8.1|" + Checksum(program) + "|2|" + server_.Url("/p"), program,
            ReadData("program-1.sig")});
    update::WorkerSetup setup = MakeSetup();
    std::promise<void> restartPause;
    setup.pause = [&restartPause](std::uint32_t ms, std::stop_token stop) {
        if (ms == 500) {
            // The user quits while the worker waits before its restart.
            restartPause.set_value();
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock guard(mutex);
            wake.wait(guard, stop, [] { return false; });
        }
    };
    update::TThreadUpdateSelf worker(shared, std::move(setup));
    worker.Start();
    restartPause.get_future().wait();
    worker.StopAndWait();
    EXPECT_EQ(restarts_, 0);
    EXPECT_EQ(shared.State, UpdateState::Restarting);
    // The verified download waits for the swap at exit, without a restart.
    EXPECT_TRUE(shared.CopyPending);
    EXPECT_EQ(fake::ReadFile(app::FsPath(tempPath)), program);
    EXPECT_EQ(fake::ReadFile(app::FsPath(fp.sys.programPath)), kRunning);
}
