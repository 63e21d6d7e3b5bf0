// The HTTP seam's contract: one suite of tests, run against each client through a harness that
// serves the suite's answers to it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ServedAnswer.h"
#include "platform/Http.h"

namespace hxz::contract {

using fake::ServedAnswer;

class HttpBackend {
public:
    virtual ~HttpBackend() = default;
    virtual platform::HttpClient& Client() = 0;
    // From now on path answers with answer.
    virtual void Serve(const std::string& path, const ServedAnswer& answer) = 0;
    // The whole address of path.
    virtual std::string Url(const std::string& path) const = 0;
    // An address on which nothing answers.
    virtual std::string RefusedUrl() const = 0;
    // The paths asked for so far, in order.
    virtual std::vector<std::string> Requests() const = 0;
    // The header text of the last request for path; none where the client sends no headers
    // the harness could see, with the reason in why.
    virtual std::optional<std::string> LastHead(const std::string& path, std::string& why) = 0;
    // Blocks until a transfer has gone quiet on a stalled answer.
    virtual void WaitForStall() = 0;
};

// The client under test with its harness, made once per test.
std::unique_ptr<HttpBackend> NewHttpBackend();

}  // namespace hxz::contract
