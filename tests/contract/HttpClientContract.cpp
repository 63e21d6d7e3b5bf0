// The system's HTTP client against a server of the test's own on 127.0.0.1: the same cases on
// every system.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "TestHttpServer.h"
#include "platform/Http.h"

#ifdef _WIN32
#include "platform/win32/HttpClient.h"
using SystemHttpClient = hxz::platform::win32::WinInetHttpClient;
#else
#include "platform/gtk/HttpClient.h"
using SystemHttpClient = hxz::platform::gtk::CurlHttpClient;
#endif

namespace {

using hxz::platform::HttpFailure;
using hxz::platform::HttpRequest;
using hxz::platform::HttpResponse;
using hxz::testing::HttpConnection;
using hxz::testing::TestHttpServer;

const std::string kUtf8Body =
    "Gr\xC3\xBC\xC3\x9F"
    "e, \xE4\xB8\x96\xE7\x95\x8C";
constexpr std::size_t kProgressBodySize = 300000;

std::string UnannouncedBody() {
    std::string body;
    for (int i = 0; body.size() < 9 * 1024 * 1024; ++i) {
        body += std::to_string(i) + ',';
    }
    return body;
}

// The server's side of a stalled transfer tells the test when it has gone quiet.
struct StallSignal {
    std::mutex lock;
    std::condition_variable changed;
    bool stalled = false;

    void Raise() {
        std::lock_guard guard(lock);
        stalled = true;
        changed.notify_all();
    }
    void Wait() {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return stalled; });
    }
};

class HttpClientContract : public ::testing::Test {
protected:
    void Route(const std::string& path, const std::string& head, HttpConnection& c) {
        if (path == "/ok") {
            {
                std::lock_guard guard(headLock_);
                lastHead_ = head;
            }
            c.Respond(200, "OK", kUtf8Body, "Content-Type: text/plain; charset=utf-8\r\n");
        } else if (path == "/missing") {
            c.Respond(404, "Not Found", "no such page");
        } else if (path == "/fail") {
            c.Respond(500, "Internal Server Error", "broken");
        } else if (path == "/moved") {
            c.Respond(302, "Found", "", "Location: /ok\r\n");
        } else if (path.rfind("/count/", 0) == 0) {
            // /count/N answers after N more redirects.
            const int left = std::stoi(path.substr(7));
            if (left == 0) {
                c.Respond(200, "OK", "arrived");
            } else {
                c.Respond(302, "Found", "",
                          "Location: /count/" + std::to_string(left - 1) + "\r\n");
            }
        } else if (path.rfind("/loop", 0) == 0) {
            c.Respond(302, "Found", "", "Location: /loop" + std::to_string(path.size()) + "\r\n");
        } else if (path == "/tofile") {
            c.Respond(302, "Found", "", "Location: file:///etc/hosts\r\n");
        } else if (path == "/big") {
            c.Respond(200, "OK", std::string(64 * 1024, 'b'));
        } else if (path == "/endless") {
            if (c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) {
                const std::string chunk(16 * 1024, 'e');
                while (c.Send(chunk)) {
                }
            }
        } else if (path == "/unannounced") {
            // Ended by closing the connection; large enough to grow the buffer several times.
            if (c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) {
                c.Send(UnannouncedBody());
            }
        } else if (path == "/stall") {
            if (c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n"
                       "0123456789")) {
                stall_.Raise();
                c.WaitForClose();
            }
        } else if (path == "/cut") {
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789");
        } else if (path == "/progress") {
            if (c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kProgressBodySize) +
                       "\r\nConnection: close\r\n\r\n")) {
                const std::string chunk(kProgressBodySize / 10, 'p');
                for (int i = 0; i < 10 && c.Send(chunk); ++i) {
                }
            }
        } else {
            c.Respond(404, "Not Found", "");
        }
    }

    HttpResponse Get(const std::string& path, std::uint64_t sizeLimit = 0) {
        HttpRequest request;
        request.url = server_.Url(path);
        request.sizeLimit = sizeLimit;
        return client_.Get(request);
    }

    std::mutex headLock_;
    std::string lastHead_;
    StallSignal stall_;
    TestHttpServer server_{[this](const std::string& path, const std::string& head,
                                  HttpConnection& c) { Route(path, head, c); }};
    SystemHttpClient client_;
};

TEST_F(HttpClientContract, StatusBodyAndFailureByRoute) {
    struct Case {
        std::string path;
        std::uint64_t limit;
        HttpFailure failure;
        int status;  // -1: not checked
        std::string statusText;
        std::string body;
        std::size_t requests;  // requests the server saw
    };
    const std::vector<Case> cases = {
        {"/ok", 0, HttpFailure::None, 200, "HTTP/1.1 200 OK", kUtf8Body, 1},
        {"/missing", 0, HttpFailure::None, 404, "HTTP/1.1 404 Not Found", "no such page", 1},
        {"/fail", 0, HttpFailure::None, 500, "HTTP/1.1 500 Internal Server Error", "broken", 1},
        {"/moved", 0, HttpFailure::None, 200, "HTTP/1.1 200 OK", kUtf8Body, 2},
        {"/count/5", 0, HttpFailure::None, 200, "HTTP/1.1 200 OK", "arrived", 6},
        {"/count/6", 0, HttpFailure::Redirects, -1, "", "", 6},
        {"/loop", 0, HttpFailure::Redirects, -1, "", "", 6},
        {"/tofile", 0, HttpFailure::Redirects, -1, "", "", 1},
        {"/big", 1000, HttpFailure::TooLarge, -1, "", "", 1},
        {"/big", 64 * 1024, HttpFailure::None, 200, "HTTP/1.1 200 OK", std::string(64 * 1024, 'b'),
         1},
        {"/endless", 100000, HttpFailure::TooLarge, -1, "", "", 1},
        {"/cut", 0, HttpFailure::Transfer, -1, "", "", 1},
        {"/unannounced", 0, HttpFailure::None, 200, "HTTP/1.1 200 OK", UnannouncedBody(), 1},
        {"/endless", 6 * 1024 * 1024, HttpFailure::TooLarge, -1, "", "", 1},
    };
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
        const HttpResponse response = Get(c.path, c.limit);
        EXPECT_EQ(response.failure, c.failure) << response.error;
        if (c.status >= 0) {
            EXPECT_EQ(response.status, c.status);
            EXPECT_EQ(response.statusText, c.statusText);
            EXPECT_EQ(response.body, c.body);
        }
        const bool ok = c.failure == HttpFailure::None && c.status >= 200 && c.status < 300;
        EXPECT_EQ(response.Ok(), ok);
        // Words for every failure and for every status outside 200-299; none on success.
        if (ok) {
            EXPECT_EQ(response.error, "");
        } else if (c.failure == HttpFailure::None) {
            EXPECT_EQ(response.error, c.statusText);
        } else {
            EXPECT_NE(response.error, "");
        }
        const std::size_t now = server_.Requests().size();
        EXPECT_EQ(now - seen, c.requests);
        seen = now;
    }
}

TEST_F(HttpClientContract, RedirectEndsAtTheFinalAddressAndAsksForNoCache) {
    const HttpResponse response = Get("/moved");
    EXPECT_TRUE(response.Ok()) << response.error;
    EXPECT_EQ(response.finalUrl, server_.Url("/ok"));
    std::lock_guard guard(headLock_);
    EXPECT_NE(lastHead_.find("Cache-Control: no-cache\r\n"), std::string::npos) << lastHead_;
    EXPECT_NE(lastHead_.find("Pragma: no-cache\r\n"), std::string::npos) << lastHead_;
}

TEST_F(HttpClientContract, OtherSchemesAreRefusedBeforeAnythingIsSent) {
    for (const std::string url : {"file:///etc/hosts", "FILE:C:/boot.ini", "ftp://127.0.0.1/",
                                  "httpx://127.0.0.1/", "http:/127.0.0.1/", "", "127.0.0.1/ok"}) {
        SCOPED_TRACE(url);
        HttpRequest request;
        request.url = url;
        const HttpResponse response = client_.Get(request);
        EXPECT_EQ(response.failure, HttpFailure::Scheme);
        EXPECT_NE(response.error, "");
    }
    EXPECT_TRUE(server_.Requests().empty());
    for (const std::string url : {"HTTP://x", "Https://x", "hTtP://x"}) {
        EXPECT_TRUE(hxz::platform::IsHttpUrl(url)) << url;
    }
}

TEST_F(HttpClientContract, RefusedPortIsConnect) {
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(TestHttpServer::RefusingPort()) + "/";
    const HttpResponse response = client_.Get(request);
    EXPECT_EQ(response.failure, HttpFailure::Connect);
    EXPECT_EQ(response.status, 0);
    EXPECT_NE(response.error, "");
}

TEST_F(HttpClientContract, StalledTransferEndsWhenAnotherThreadStops) {
    std::stop_source stop;
    HttpResponse response;
    std::thread worker([&] {
        HttpRequest request;
        request.url = server_.Url("/stall");
        request.stop = stop.get_token();
        response = client_.Get(request);
    });
    stall_.Wait();
    stop.request_stop();
    worker.join();
    EXPECT_EQ(response.failure, HttpFailure::Cancelled) << response.error;
    EXPECT_FALSE(response.Ok());
}

TEST_F(HttpClientContract, StopBeforeStartSendsNothing) {
    std::stop_source stop;
    stop.request_stop();
    HttpRequest request;
    request.url = server_.Url("/ok");
    request.stop = stop.get_token();
    EXPECT_EQ(client_.Get(request).failure, HttpFailure::Cancelled);
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpClientContract, ProgressStartsAtZeroRisesAndEndsAtTheSize) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    HttpRequest request;
    request.url = server_.Url("/progress");
    request.onProgress = [&](std::uint64_t done, std::uint64_t total) {
        calls.emplace_back(done, total);
    };
    const HttpResponse response = client_.Get(request);
    ASSERT_TRUE(response.Ok()) << response.error;
    ASSERT_EQ(response.body.size(), kProgressBodySize);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front().first, 0u);
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_GE(calls[i].first, calls[i - 1].first);
        EXPECT_LE(calls[i].first, kProgressBodySize);
    }
    EXPECT_EQ(calls.back(),
              std::make_pair(std::uint64_t{kProgressBodySize}, std::uint64_t{kProgressBodySize}));
}

TEST_F(HttpClientContract, AnErrorInTheProgressCallbackReachesTheCaller) {
    HttpRequest request;
    request.url = server_.Url("/progress");
    request.onProgress = [](std::uint64_t done, std::uint64_t) {
        if (done > 0) {
            throw std::runtime_error("progress refused");
        }
    };
    EXPECT_THROW(client_.Get(request), std::runtime_error);
    // The client is still usable afterwards.
    EXPECT_TRUE(Get("/ok").Ok());
}

TEST_F(HttpClientContract, ThreadsMayAskAtOnce) {
    std::vector<HttpResponse> responses(4);
    std::vector<std::thread> workers;
    for (HttpResponse& response : responses) {
        workers.emplace_back([&] { response = Get("/ok"); });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (const HttpResponse& response : responses) {
        EXPECT_TRUE(response.Ok()) << response.error;
        EXPECT_EQ(response.body, kUtf8Body);
    }
}

}  // namespace
