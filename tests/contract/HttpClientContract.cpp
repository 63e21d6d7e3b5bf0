// One behaviour of the HTTP seam, held against every client: the system's (libcurl, WinINet)
// and the fake the unit tests use.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HttpContract.h"

namespace hxz::contract {
namespace {

using platform::HttpFailure;
using platform::HttpRequest;
using platform::HttpResponse;

// The literal is split before "e" because a hex escape takes every hex digit that follows it:
// joined up, \x9F and "e" would be read as one escape. The text is 15 bytes long, and since
// lengths here count bytes and not characters, 15 is also the progress total expected for /moved.
const std::string kUtf8Body =
    "Gr\xC3\xBC\xC3\x9F"
    "e, \xE4\xB8\x96\xE7\x95\x8C";
constexpr std::size_t kProgressBodySize = 300000;

// Large enough to grow the receive buffer several times.
const std::string& UnannouncedBody() {
    // Built once, on the first call, and shared by reference, so the served body and the expected
    // one are the same string. The running numbers "0,1,2,..." make the content differ along its
    // length, so a lost, repeated or swapped block shows up in a comparison.
    static const std::string body = [] {
        std::string text;
        // The loop ends at the first size that reaches 9 MiB (9437184 bytes), which may overshoot
        // by part of a number. Compare with UnannouncedBody().size(), not with the constant.
        for (int i = 0; text.size() < 9 * 1024 * 1024; ++i) {
            text += std::to_string(i) + ',';
        }
        return text;
    }();
    return body;
}

ServedAnswer Redirect(const std::string& location, std::string body = "") {
    return {.status = 302, .reason = "Found", .body = std::move(body), .location = location};
}

using Calls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Holds one backend and the set of routes that the tests ask for. GoogleTest builds a new fixture
// for each test, so backend_ is made first, then SetUp registers the routes, then the test body
// runs. SetUp itself sends no request, which the tests expecting an empty Requests() depend on.
class HttpClientContract : public ::testing::Test {
protected:
    void SetUp() override {
        Serve("/ok", {.body = kUtf8Body});
        Serve("/missing", {.status = 404, .reason = "Not Found", .body = "no such page"});
        Serve("/fail", {.status = 500, .reason = "Internal Server Error", .body = "broken"});
        Serve("/moved", Redirect("/ok"));
        Serve("/movedwithbody", Redirect("/progress", "this page has moved"));
        // /count/N answers after N more redirects; /loopN never ends.
        Serve("/count/0", {.body = "arrived"});
        // /count/5 takes five redirects and six requests to arrive, the longest chain that must
        // succeed. /count/6 needs one redirect more and must fail, so these two routes pin the
        // limit from both sides.
        for (int i = 1; i <= 6; ++i) {
            Serve("/count/" + std::to_string(i), Redirect("/count/" + std::to_string(i - 1)));
        }
        Serve("/loop", Redirect("/loop1"));
        // Each hop has an address of its own, so a client has to stop by counting redirects and
        // not by noticing a repeated address. Six requests reach only /loop5, well before /loop10
        // points to the unregistered /loop11.
        for (int i = 1; i <= 10; ++i) {
            Serve("/loop" + std::to_string(i), Redirect("/loop" + std::to_string(i + 1)));
        }
        Serve("/tofile", Redirect("file:///etc/hosts"));
        Serve("/big", {.body = std::string(64 * 1024, 'b')});
        Serve("/empty", {});
        Serve("/endless", {.body = std::string(16 * 1024, 'e'), .endless = true});
        Serve("/unannounced", {.body = UnannouncedBody(), .announced = false, .pieces = 40});
        // Ten of the 1000 bytes are sent and then the transfer hangs, so only a stop request can
        // end it in the test that uses it.
        Serve("/stall", {.body = std::string(1000, 's'), .cutAfter = 10, .stall = true});
        // The length announced is 100 but only 10 bytes arrive. The client must report this as a
        // Transfer failure and not hand over a short body as a success.
        Serve("/cut", {.body = std::string(100, 'c'), .cutAfter = 10});
        Serve("/progress", {.body = std::string(kProgressBodySize, 'p'), .pieces = 10});
    }

    void Serve(const std::string& path, const ServedAnswer& answer) {
        backend_->Serve(path, answer);
    }
    // A sizeLimit of 0 means no limit: the body of over 9 MiB at /unannounced must arrive whole
    // with it.
    HttpResponse Get(const std::string& path, std::uint64_t sizeLimit = 0) {
        HttpRequest request;
        request.url = backend_->Url(path);
        request.sizeLimit = sizeLimit;
        return backend_->Client().Get(request);
    }
    // Takes a whole address, unlike Get, so that a test can also pass the refused port or a file:
    // address. The callback appends to calls without a lock and holds it by reference, so calls
    // must outlive the request.
    HttpResponse GetWithProgress(const std::string& url, Calls& calls,
                                 std::uint64_t sizeLimit = 0) {
        HttpRequest request;
        request.url = url;
        request.sizeLimit = sizeLimit;
        request.onProgress = [&calls](std::uint64_t done, std::uint64_t total) {
            calls.emplace_back(done, total);
        };
        return backend_->Client().Get(request);
    }

    std::unique_ptr<HttpBackend> backend_ = NewHttpBackend();
};

TEST_F(HttpClientContract, StatusBodyAndFailureByRoute) {
    struct Case {
        std::string path;
        std::uint64_t limit;
        HttpFailure failure;
        int status;  // -1: not checked
        std::string statusText;
        std::string body;
        // Redirect hops count too: /moved costs 2, one for itself and one for /ok.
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
        {"/empty", 0, HttpFailure::None, 200, "HTTP/1.1 200 OK", "", 1},
        {"/endless", 100000, HttpFailure::TooLarge, -1, "", "", 1},
        {"/cut", 0, HttpFailure::Transfer, -1, "", "", 1},
        {"/unannounced", 0, HttpFailure::None, 200, "HTTP/1.1 200 OK", UnannouncedBody(), 1},
        {"/endless", 6 * 1024 * 1024, HttpFailure::TooLarge, -1, "", "", 1},
    };
    // The backend's request list keeps growing over the whole table, so each row is checked by the
    // difference. After the first three rows seen is 3; /moved brings the list to 5, which gives
    // its 2 requests.
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
        const HttpResponse response = Get(c.path, c.limit);
        EXPECT_EQ(response.failure, c.failure) << response.error;
        // A row with status -1 leaves the status text and the body unchecked as well, so nothing
        // is promised about them after a failure.
        if (c.status >= 0) {
            EXPECT_EQ(response.status, c.status);
            EXPECT_EQ(response.statusText, c.statusText);
            EXPECT_EQ(response.body, c.body);
        }
        // An HTTP error status is not a transfer failure: /missing has HttpFailure::None and yet
        // Ok() must be false, with the status line as its error.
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
        const std::size_t now = backend_->Requests().size();
        EXPECT_EQ(now - seen, c.requests);
        seen = now;
    }
}

TEST_F(HttpClientContract, RedirectEndsAtTheFinalAddress) {
    const HttpResponse response = Get("/moved");
    EXPECT_TRUE(response.Ok()) << response.error;
    EXPECT_EQ(response.finalUrl, backend_->Url("/ok"));
}

TEST_F(HttpClientContract, RequestsAskForNoCache) {
    EXPECT_TRUE(Get("/moved").Ok());
    std::string why;
    // The request went to /moved but the headers are read from the one for /ok, so they must be
    // sent again after a redirect. A backend that can't show the head gives the reason in why, and
    // the test is skipped.
    const auto head = backend_->LastHead("/ok", why);
    if (!head) {
        GTEST_SKIP() << why;
    }
    EXPECT_NE(head->find("Cache-Control: no-cache\r\n"), std::string::npos) << *head;
    EXPECT_NE(head->find("Pragma: no-cache\r\n"), std::string::npos) << *head;
}

TEST_F(HttpClientContract, OtherSchemesAreRefusedBeforeAnythingIsSent) {
    for (const std::string url : {"file:///etc/hosts", "FILE:C:/boot.ini", "ftp://127.0.0.1/",
                                  "httpx://127.0.0.1/", "http:/127.0.0.1/", "", "127.0.0.1/ok"}) {
        SCOPED_TRACE(url);
        HttpRequest request;
        request.url = url;
        const HttpResponse response = backend_->Client().Get(request);
        EXPECT_EQ(response.failure, HttpFailure::Scheme);
        EXPECT_NE(response.error, "");
    }
    // Checked once after the loop, so it covers all the refused addresses together.
    EXPECT_TRUE(backend_->Requests().empty());
    // The scheme must match in any letter case. Only the predicate is called here, so the made-up
    // host is not contacted.
    for (const std::string url : {"HTTP://x", "Https://x", "hTtP://x"}) {
        EXPECT_TRUE(platform::IsHttpUrl(url)) << url;
    }
}

TEST_F(HttpClientContract, RefusedPortIsConnect) {
    HttpRequest request;
    request.url = backend_->RefusedUrl();
    const HttpResponse response = backend_->Client().Get(request);
    EXPECT_EQ(response.failure, HttpFailure::Connect);
    // No response came, so there is no status to report and it stays 0.
    EXPECT_EQ(response.status, 0);
    EXPECT_NE(response.error, "");
}

TEST_F(HttpClientContract, StalledTransferEndsWhenAnotherThreadStops) {
    std::stop_source stop;
    HttpResponse response;
    std::thread worker([&] {
        HttpRequest request;
        request.url = backend_->Url("/stall");
        request.stop = stop.get_token();
        response = backend_->Client().Get(request);
    });
    // The stop must come in the middle of the transfer. Without this wait it could arrive before
    // the request starts, and the test would repeat StopBeforeStartSendsNothing.
    backend_->WaitForStall();
    stop.request_stop();
    // The worker writes response, so it may be read only after the join. A client that ignored the
    // stop would hang here.
    worker.join();
    EXPECT_EQ(response.failure, HttpFailure::Cancelled) << response.error;
    EXPECT_FALSE(response.Ok());
}

TEST_F(HttpClientContract, StopBeforeStartSendsNothing) {
    std::stop_source stop;
    stop.request_stop();
    HttpRequest request;
    request.url = backend_->Url("/ok");
    request.stop = stop.get_token();
    EXPECT_EQ(backend_->Client().Get(request).failure, HttpFailure::Cancelled);
    EXPECT_TRUE(backend_->Requests().empty());
}

// The first call says the final response has come and how long its body is; the later ones
// count its bytes up to the whole body. The update worker takes the first call as the start of
// the download and its total as the progress bar's maximum.
TEST_F(HttpClientContract, ProgressStartsAtTheFinalResponseWithItsLengthAndCountsUp) {
    const struct {
        std::string path;
        // The announced length, or 0 when none was given, as for /unannounced; size is what really
        // arrives. For /missing both are 12, the length of "no such page".
        std::uint64_t total;
        std::size_t size;
    } cases[] = {
        {"/progress", kProgressBodySize, kProgressBodySize},
        // The redirect's own body and length never show.
        {"/movedwithbody", kProgressBodySize, kProgressBodySize},
        {"/moved", kUtf8Body.size(), kUtf8Body.size()},
        {"/missing", 12, 12},
        {"/unannounced", 0, UnannouncedBody().size()},
        {"/empty", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Calls calls;
        const HttpResponse response = GetWithProgress(backend_->Url(c.path), calls);
        ASSERT_EQ(response.failure, HttpFailure::None) << response.error;
        ASSERT_EQ(response.body.size(), c.size);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), std::make_pair(std::uint64_t{0}, c.total));
        // The count must grow strictly from 0, so no call may repeat a value. For /empty, where
        // the last call must also say 0, this leaves exactly one call.
        for (std::size_t i = 1; i < calls.size(); ++i) {
            EXPECT_GT(calls[i].first, calls[i - 1].first) << "call " << i;
            EXPECT_EQ(calls[i].second, c.total) << "call " << i;
        }
        EXPECT_EQ(calls.back().first, c.size);
        if (c.size > 0) {
            EXPECT_GE(calls.size(), 2u);
        }
    }
}

TEST_F(HttpClientContract, ProgressOfFailedTransfers) {
    // No final response, or one refused by its announced length: no call at all.
    for (const auto& [url, limit] :
         std::vector<std::pair<std::string, std::uint64_t>>{{backend_->Url("/count/6"), 0},
                                                            {backend_->Url("/tofile"), 0},
                                                            {backend_->Url("/big"), 1000},
                                                            {backend_->RefusedUrl(), 0},
                                                            {"file:///etc/hosts", 0}}) {
        SCOPED_TRACE(url);
        Calls calls;
        EXPECT_FALSE(GetWithProgress(url, calls, limit).Ok());
        // The message after << is evaluated only when the expectation fails, so calls[0] is not
        // touched while the list is empty.
        EXPECT_TRUE(calls.empty()) << calls.size() << " calls, first " << calls[0].first;
    }
    // Broken off after the start: it was reported, and no more bytes than arrived or were
    // allowed.
    const struct {
        std::string path;
        std::uint64_t limit;
        std::uint64_t total;
        std::uint64_t most;
    } started[] = {{"/endless", 100000, 0, 100000}, {"/cut", 0, 100, 10}};
    for (const auto& c : started) {
        SCOPED_TRACE(c.path);
        Calls calls;
        EXPECT_FALSE(GetWithProgress(backend_->Url(c.path), calls, c.limit).Ok());
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), std::make_pair(std::uint64_t{0}, c.total));
        for (const auto& [done, total] : calls) {
            EXPECT_LE(done, c.most);
            EXPECT_EQ(total, c.total);
        }
    }
}

TEST_F(HttpClientContract, AnErrorInTheProgressCallbackReachesTheCaller) {
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "at the start" : "as bytes arrive");
        HttpRequest request;
        request.url = backend_->Url("/progress");
        request.onProgress = [atStart](std::uint64_t done, std::uint64_t) {
            // With atStart false the opening call, where done is 0, passes, and the error is
            // thrown only once bytes are counted. The two rounds thus interrupt the client at
            // different stages.
            if (atStart || done > 0) {
                throw std::runtime_error("progress refused");
            }
        };
        EXPECT_THROW(backend_->Client().Get(request), std::runtime_error);
        // The client is still usable afterwards.
        EXPECT_TRUE(Get("/ok").Ok());
    }
}

TEST_F(HttpClientContract, ThreadsMayAskAtOnce) {
    // Sized before the threads start, so the vector does not reallocate and each worker writes to
    // an element of its own.
    std::vector<HttpResponse> responses(4);
    std::vector<std::thread> workers;
    for (HttpResponse& response : responses) {
        // Capturing the loop's reference by reference binds to the vector element itself, so it
        // stays valid after the loop moves on. All the workers go through the same
        // backend_->Client().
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
}  // namespace hxz::contract
