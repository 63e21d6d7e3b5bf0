// The update worker with the system's HTTP client and cryptography against a hostile download
// host on 127.0.0.1: whatever the host sends, the running program stays untouched and nothing
// is stored unless the build's key signed exactly the bytes that arrived.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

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

// What the host answers; "/p" is the program, "/p.sig" its signature.
struct Offer {
    std::string version;  // the version line; empty: made from program
    std::string program;
    std::string signature;
    bool signaturePresent = true;
    enum class Body { Whole, Endless, CutShort, Stalled } body = Body::Whole;
};

class UpdateAttack : public ::testing::Test {
protected:
    UpdateAttack()
        : server_([this](const std::string& path, const std::string&, HttpConnection& c) {
              Route(path, c);
          }) {}

    void SetUp() override {
        fake::ResetProcessState(fp.sys);
        log.SetPath(tmp.Folder() + "log.txt");
        std::filesystem::create_directories(tmp.Path() / "prog");
        fp.sys.programPath = tmp.Folder() + "prog/app";
        std::ofstream(app::FsPath(fp.sys.programPath), std::ios::binary) << kRunning;
        paramPath = tmp.Folder() + "param.ini";
        tempPath = tmp.Folder() + "aa_4242.hxz_6072.zelkor.tmp";
    }

    void Route(const std::string& path, HttpConnection& c) {
        Offer offer;
        {
            std::lock_guard guard(lock_);
            offer = offer_;
        }
        if (path.rfind("/ver", 0) == 0) {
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
                case Offer::Body::Stalled:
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
        setup.restartNow = [] {};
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
