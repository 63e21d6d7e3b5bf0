// The HTTP contract on the system's client, against a server of the test's own on 127.0.0.1.
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string_view>

#include "HttpContract.h"
#include "TestHttpServer.h"

#ifdef _WIN32
#include "platform/win32/HttpClient.h"
using SystemHttpClient = hxz::platform::win32::WinInetHttpClient;
#else
#include "platform/gtk/HttpClient.h"
using SystemHttpClient = hxz::platform::gtk::CurlHttpClient;
#endif

namespace hxz::contract {
namespace {

using testing::HttpConnection;
using testing::TestHttpServer;

// Plays the suite's answers over real sockets to the system's client. The test stores an answer by
// path, the client asks the local server, and the server calls Answer on a thread of its own to
// look the path up and write status line, headers and body. lock_ guards the answers, the heads
// and the stall count, which both sides use. An answer must be stored before its path is asked
// for, or the request gets a 404.
class SystemBackend : public HttpBackend {
public:
    platform::HttpClient& Client() override { return client_; }
    void Serve(const std::string& path, const ServedAnswer& answer) override {
        std::lock_guard guard(lock_);
        answers_[path] = answer;
    }
    std::string Url(const std::string& path) const override { return server_.Url(path); }
    std::string RefusedUrl() const override {
        return "http://127.0.0.1:" + std::to_string(TestHttpServer::RefusingPort()) + "/";
    }
    std::vector<std::string> Requests() const override { return server_.Requests(); }
    // An empty result means the path has not been asked for yet; why is left as it was.
    std::optional<std::string> LastHead(const std::string& path, std::string&) override {
        std::lock_guard guard(lock_);
        const auto found = heads_.find(path);
        return found == heads_.end() ? std::nullopt : std::optional(found->second);
    }
    void WaitForStall() override {
        std::unique_lock guard(lock_);
        // The count never goes down, so a stall that began before this call ends the wait at once.
        stallSeen_.wait(guard, [this] { return stalls_ > 0; });
    }

private:
    void Answer(const std::string& path, const std::string& head, HttpConnection& c) {
        ServedAnswer answer;
        {
            std::lock_guard guard(lock_);
            heads_[path] = head;
            const auto found = answers_.find(path);
            if (found == answers_.end()) {
                c.Respond(404, "Not Found", "");
                return;
            }
            // Copied so that sending runs without the lock: an endless or stalled answer would
            // otherwise block Serve and WaitForStall, and the stall branch below locks again.
            answer = found->second;
        }
        std::string start = "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason +
                            "\r\nConnection: close\r\n";
        // Without a length, the closing of the connection marks the end of the body.
        if (answer.announced && !answer.endless) {
            start += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
        }
        if (!answer.location.empty()) {
            start += "Location: " + answer.location + "\r\n";
        }
        if (!c.Send(start + "\r\n")) {
            return;
        }
        if (answer.endless) {
            // Ends when Send fails; an empty body would loop without sending anything.
            while (!answer.body.empty() && c.Send(answer.body)) {
            }
            return;
        }
        // The length announced is that of the whole body: 10 bytes with cutAfter 4 announce 10 and
        // send 4.
        const std::string_view body =
            std::string_view(answer.body)
                .substr(0, answer.cutAfter ? *answer.cutAfter : answer.body.size());
        // Rounded down, so 10 bytes in 3 pieces go out as 3, 3, 3 and 1. The outer minimum keeps
        // the loop moving when pieces exceeds the size.
        const std::size_t piece =
            std::max<std::size_t>(1, answer.body.size() / std::max<std::size_t>(1, answer.pieces));
        for (std::size_t done = 0; done < body.size(); done += piece) {
            if (!c.Send(body.substr(done, piece))) {
                return;
            }
        }
        if (answer.stall) {
            {
                std::lock_guard guard(lock_);
                ++stalls_;
            }
            stallSeen_.notify_all();
            c.WaitForClose();
        }
    }

    std::mutex lock_;
    std::condition_variable stallSeen_;
    int stalls_ = 0;
    std::map<std::string, ServedAnswer> answers_;
    std::map<std::string, std::string> heads_;
    SystemHttpClient client_;
    // Last, so that its threads end before the fields they use.
    TestHttpServer server_{[this](const std::string& path, const std::string& head,
                                  HttpConnection& c) { Answer(path, head, c); }};
};

}  // namespace

std::unique_ptr<HttpBackend> NewHttpBackend() {
    return std::make_unique<SystemBackend>();
}

}  // namespace hxz::contract
