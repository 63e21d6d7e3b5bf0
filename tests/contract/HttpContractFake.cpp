// The HTTP contract on the fake client the unit tests use: the fake plays the suite's answers
// through itself, so a promise it made that the system's clients do not keep fails here.
#include "FakePlatform.h"
#include "HttpContract.h"

namespace hxz::contract {
namespace {

constexpr char kOrigin[] = "http://127.0.0.1:8073";

class FakeBackend : public HttpBackend {
public:
    platform::HttpClient& Client() override { return client_; }
    void Serve(const std::string& path, const ServedAnswer& answer) override {
        client_.Serve(Url(path), answer);
    }
    std::string Url(const std::string& path) const override { return kOrigin + path; }
    // Nothing is served there.
    std::string RefusedUrl() const override { return "http://127.0.0.1:9/"; }
    std::vector<std::string> Requests() const override {
        std::vector<std::string> paths;
        for (const std::string& url : client_.RequestedUrls()) {
            paths.push_back(url.starts_with(kOrigin) ? url.substr(sizeof kOrigin - 1) : url);
        }
        return paths;
    }
    std::optional<std::string> LastHead(const std::string&, std::string& why) override {
        why = "the fake sends no request headers";
        return std::nullopt;
    }
    void WaitForStall() override { client_.WaitForStall(); }

private:
    fake::FakeHttpClient client_;
};

}  // namespace

std::unique_ptr<HttpBackend> NewHttpBackend() {
    return std::make_unique<FakeBackend>();
}

}  // namespace hxz::contract
