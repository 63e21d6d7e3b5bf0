// The update worker with the system's HTTP client and cryptography against a hostile download
// host on 127.0.0.1: whatever the host sends, the running program stays untouched and nothing
// is stored unless the build's key signed a statement of a newer release for this platform that
// names exactly the bytes that arrived.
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

// What the host answers; "/p" is the program, "/p.sig" its release statement, whatever the query.
struct Offer {
    std::string version;  // the version line; empty: made from program
    std::string program;
    std::string statement;
    bool statementPresent = true;
    // Stalled and Silent: half the body, then silence (Silent with the test's clock running
    // on); Trickle: a byte every half second.
    enum class Body { Whole, Endless, CutShort, Stalled, Silent, Trickle } body = Body::Whole;
};

// The head of a response announcing the whole body, and the first half of that body: a host
// that stops or crawls within the length the release statement allows.
std::string LengthHeader(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n";
}
std::string Half(const std::string& body) {
    return body.substr(0, body.size() / 2);
}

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
        if (path == "/p") {
            programAsked_ = true;
        }
        if (path == "/p" &&
            (offer.body == Offer::Body::Silent || offer.body == Offer::Body::Trickle)) {
            // From the program's request on, every look at the clock finds a window gone by.
            clockStep_ = kPastTheWindow;
        }
        if (path == "/ver") {
            c.Respond(200, "OK",
                      offer.version.empty()
                          ? "1.0.9.0|" + Checksum(offer.program) + "|0|" + server_.Url("/p")
                          : offer.version);
        } else if (path == "/p.sig") {
            if (offer.statementPresent) {
                c.Respond(200, "OK", offer.statement);
            } else {
                c.Respond(404, "Not Found", "");
            }
        } else if (path == "/p") {
            switch (offer.body) {
                case Offer::Body::Whole:
                    c.Respond(200, "OK", offer.program);
                    break;
                case Offer::Body::CutShort:
                    c.Send(LengthHeader(offer.program) + Half(offer.program));
                    break;
                case Offer::Body::Endless: {
                    c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
                    const std::string chunk(64 * 1024, 'x');
                    while (c.Send(chunk)) {
                    }
                    break;
                }
                case Offer::Body::Trickle:
                    c.Send(LengthHeader(offer.program));
                    for (const char byte : offer.program) {
                        if (!c.Send(std::string(1, byte))) {
                            break;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    }
                    break;
                case Offer::Body::Stalled:
                case Offer::Body::Silent:
                    c.Send(LengthHeader(offer.program) + Half(offer.program));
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
        setup.verify = update::KeyVerifier(*fp.crypto, ReadData("demo.pub.pem"));
        setup.crypto = fp.crypto.get();
        setup.platformId = "6072";
        setup.ownVersion = "1.0.8.0";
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
    std::atomic<bool> programAsked_{false};
    Offer offer_;
    TestHttpServer server_;
};

}  // namespace

TEST_F(UpdateAttack, NothingButANewerReleaseSignedForTheArrivedBytesIsStored) {
    const std::string program = ReadData("program-1.bin");
    const std::string statement = ReadData("release-1.genuine.statement");
    const std::string line = "|" + Checksum(program) + "|0|" + server_.Url("/p");
    std::string withCr = statement;
    withCr.insert(withCr.find("\nplatform"), "\r");
    using Body = Offer::Body;
    const struct {
        const char* name;
        Offer offer;
        const char* status;   // start of the final status text
        const char* refusal;  // the log's word; nullptr: none
        bool programAsked;
    } cases[] = {
        {"tampered bytes, genuine statement",
         {"", program.substr(0, program.size() - 1) + "!", statement},
         "版本更新异常:下载后文件签名校验失败",
         "digest mismatch",
         true},
        {"another key's statement",
         {"", program, ReadData("release-1.other-key.statement")},
         "版本更新异常:下载后文件签名校验失败",
         "bad signature",
         false},
        {"an older signed release",
         {"1.0.7.0" + line, program, ReadData("release-1.older.statement")},
         "版本更新异常:下载后文件签名校验失败",
         "not newer",
         false},
        {"the same release for another platform",
         {"", program, ReadData("release-1.other-platform.statement")},
         "版本更新异常:下载后文件签名校验失败",
         "other platform",
         false},
        {"a statement of another version than the version file's",
         {"1.0.9.1" + line, program, statement},
         "版本更新异常:下载后文件签名校验失败",
         "version mismatch",
         false},
        {"a statement with a wrong size",
         {"", program, ReadData("release-1.wrong-size.statement")},
         "版本更新异常:下载后文件签名校验失败",
         "size mismatch",
         true},
        {"a statement with a wrong digest",
         {"", program, ReadData("release-1.wrong-digest.statement")},
         "版本更新异常:下载后文件签名校验失败",
         "digest mismatch",
         true},
        {"a statement with a CR",
         {"", program, withCr},
         "版本更新异常:下载后文件签名校验失败",
         "malformed",
         false},
        {"no statement", {"", program, "", false}, "版本检查异常:", nullptr, false},
        {"empty statement",
         {"", program, ""},
         "版本更新异常:下载后文件签名校验失败",
         "malformed",
         false},
        {"a program file's bare signature",
         {"", program, ReadData("program-1.demo.sig")},
         "版本更新异常:下载后文件签名校验失败",
         "malformed",
         false},
        {"endless statement",
         {"", program, std::string(64 * 1024, 's')},
         "版本更新异常:下载后文件签名校验失败",
         "malformed",
         false},
        {"body over the stated size",
         {"", program + "more", statement},
         "版本更新异常:下载后文件签名校验失败",
         "size mismatch",
         true},
        {"endless body",
         {"", program, statement, true, Body::Endless},
         "版本更新异常:下载后文件签名校验失败",
         "size mismatch",
         true},
        {"body cut before its length",
         {"", program, statement, true, Body::CutShort},
         "版本检查异常:",
         nullptr,
         true},
        {"a host that falls silent",
         {"", program, statement, true, Body::Silent},
         "版本检查异常:fewer than 30720 bytes arrived",
         nullptr,
         true},
        {"a host that trickles",
         {"", program, statement, true, Body::Trickle},
         "版本检查异常:fewer than 30720 bytes arrived",
         nullptr,
         true},
        {"a file: address",
         {"1.0.9.0|" + Checksum(program) + "|2|file:///etc/passwd", program, statement},
         "版本检查异常:下载地址不是http或https地址",
         nullptr,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Offer_(c.offer);
        programAsked_ = false;
        update::TThreadUpdateSelf(shared, MakeSetup()).Execute();
        ExpectUntouched();
        EXPECT_FALSE(std::filesystem::exists(app::FsPath(tempPath)));
        EXPECT_EQ(shared.StatusText.Get().rfind(c.status, 0), 0u) << shared.StatusText.Get();
        if (c.refusal != nullptr) {
            EXPECT_NE(fake::ReadFile(app::FsPath(log.Path()))
                          .find(std::string("新版本签名校验失败:") + c.refusal + "\r\n"),
                      std::string::npos);
        }
        EXPECT_EQ(programAsked_, c.programAsked);
    }

    // The genuine offer is stored with its statement, for comparison; the signed policy 0
    // holds although the version file's third field says 2.
    Offer_({"1.0.9.0|" + Checksum(program) + "|2|" + server_.Url("/p"), program, statement});
    update::TThreadUpdateSelf(shared, MakeSetup()).Execute();
    EXPECT_EQ(shared.State, UpdateState::SwapOnExit) << shared.StatusText.Get();
    EXPECT_EQ(fake::ReadFile(app::FsPath(tempPath)), program);
    EXPECT_EQ(fake::ReadFile(app::FsPath(tempPath + ".sig")), statement);
    EXPECT_EQ(restarts_, 0);
}

TEST_F(UpdateAttack, ARecordedReleaseStopsTheSameOrAnOlderOne) {
    // The program a swap installed recorded release 1.0.9.0; serving that release again, even
    // signed, changes nothing.
    const std::string program = ReadData("program-1.bin");
    update::WriteReleaseVersion(fp.profiles, paramPath, "1.0.9.0");
    const std::string before = fake::ReadFile(app::FsPath(paramPath));
    Offer_({"", program, ReadData("release-1.genuine.statement")});
    programAsked_ = false;
    update::TThreadUpdateSelf(shared, MakeSetup()).Execute();
    EXPECT_EQ(shared.State, UpdateState::Finished);
    EXPECT_FALSE(programAsked_);
    EXPECT_EQ(fake::ReadFile(app::FsPath(paramPath)), before);
    EXPECT_FALSE(std::filesystem::exists(app::FsPath(tempPath)));
}

TEST_F(UpdateAttack, AStoredDownloadThatChangedIsNeitherReusedNorReplacedByForgery) {
    // Someone replaced the stored download and offers the same forged bytes with the genuine
    // statement of the earlier download.
    const std::string forged = "forged program bytes, 31 bytes.";
    const std::string statement = ReadData("release-1.genuine.statement");
    std::ofstream(app::FsPath(tempPath), std::ios::binary) << forged;
    std::ofstream(app::FsPath(tempPath + ".sig"), std::ios::binary) << statement;
    update::WriteUpdateParams(
        fp.profiles, paramPath,
        {1, "1.0.9.0", Checksum(forged), fp.sys.programPath, tempPath, "", ""});
    const std::string before = fake::ReadFile(app::FsPath(paramPath));
    Offer_({"", forged, statement});
    update::TThreadUpdateSelf(shared, MakeSetup()).Execute();
    EXPECT_EQ(shared.State, UpdateState::Finished);
    EXPECT_FALSE(shared.CopyPending);
    EXPECT_EQ(fake::ReadFile(app::FsPath(fp.sys.programPath)), kRunning);
    EXPECT_EQ(fake::ReadFile(app::FsPath(paramPath)), before);
}

TEST_F(UpdateAttack, QuittingDuringAStalledDownloadEndsTheWorker) {
    Offer_({"", ReadData("program-1.bin"), ReadData("release-1.genuine.statement"), true,
            Offer::Body::Stalled});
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

TEST_F(UpdateAttack, TheStatementOfAnAddressWithAQueryIsAskedForBesideTheProgram) {
    // Before the query, not after it: "/p?build=7.sig" would fetch the program itself again.
    const std::string program = ReadData("program-1.bin");
    Offer_({"1.0.9.0|" + Checksum(program) + "|0|" + server_.Url("/p?build=7"), program,
            ReadData("release-1.genuine.statement")});
    update::TThreadUpdateSelf(shared, MakeSetup()).Execute();
    EXPECT_EQ(shared.State, UpdateState::SwapOnExit) << shared.StatusText.Get();
    EXPECT_EQ(fake::ReadFile(app::FsPath(tempPath)), program);
}

TEST_F(UpdateAttack, ALineBreakInAQuotedVersionFieldWritesNoLinesOfItsOwn) {
    // A quote in field 1 once kept the line breaks up to the next quote: the version text went
    // into the parameter file with lines of the host's choosing.
    update::WriteUpdateParams(fp.profiles, paramPath,
                              {0, "1.0.8.0", Checksum(kRunning), fp.sys.programPath, "", "", ""});
    update::WriteReleaseVersion(fp.profiles, paramPath, "1.0.8.0");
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
        Offer_({version, ReadData("program-1.bin"), ReadData("release-1.genuine.statement")});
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
    const std::string statement = ReadData("release-1.genuine.statement");
    std::filesystem::create_directories(tmp.Path() / "elsewhere");
    for (const std::string& planted :
         {tmp.Folder() + "elsewhere/aa_1.hxz_6072.zelkor.tmp", tmp.Folder() + "planted.exe",
          tmp.Folder() + "aa_1.hxz_9999.zelkor.tmp", tmp.Folder() + "aa_.hxz_6072.zelkor.tmp"}) {
        SCOPED_TRACE(planted);
        std::filesystem::remove(app::FsPath(tempPath));
        std::ofstream(app::FsPath(planted), std::ios::binary) << program;
        std::ofstream(app::FsPath(planted + ".sig"), std::ios::binary) << statement;
        update::WriteUpdateParams(
            fp.profiles, paramPath,
            {1, "1.0.9.0", Checksum(program), fp.sys.programPath, planted, "", ""});
        Offer_({"", program, statement});
        update::TThreadUpdateSelf(shared, MakeSetup()).Execute();
        EXPECT_EQ(shared.State, UpdateState::SwapOnExit) << shared.StatusText.Get();
        EXPECT_EQ(shared.UpdateTempPath.Get(), tempPath);
        EXPECT_EQ(fake::ReadFile(app::FsPath(tempPath)), program);
        EXPECT_EQ(fp.profiles.ReadString(paramPath, "setup", "lastupdatetmp", ""), tempPath);
    }
    // The same file in the temporary folder under this build's name is reused.
    update::WriteUpdateParams(fp.profiles, paramPath,
                              {1, "1.0.9.0", Checksum(program), fp.sys.programPath,
                               tmp.Folder() + "aa_1.hxz_6072.zelkor.tmp", "", ""});
    std::ofstream(app::FsPath(tmp.Folder() + "aa_1.hxz_6072.zelkor.tmp"), std::ios::binary)
        << program;
    std::ofstream(app::FsPath(tmp.Folder() + "aa_1.hxz_6072.zelkor.tmp.sig"), std::ios::binary)
        << statement;
    update::TThreadUpdateSelf(shared, MakeSetup()).Execute();
    EXPECT_EQ(shared.State, UpdateState::SwapNow) << shared.StatusText.Get();
    EXPECT_EQ(shared.UpdateTempPath.Get(), tmp.Folder() + "aa_1.hxz_6072.zelkor.tmp");
}

TEST_F(UpdateAttack, QuittingDuringTheRestartPauseLeavesTheSwapToTheExit) {
    const std::string program = ReadData("program-1.bin");
    Offer_({"1.0.9.0|" + Checksum(program) + "|0|" + server_.Url("/p"), program,
            ReadData("release-1.policy-2.statement")});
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
