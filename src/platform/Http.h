// HTTP seam: one GET into memory, usable from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace hxz::platform {

enum class HttpFailure {
    None,       // the transfer completed; look at the status
    Scheme,     // not an http or https address; nothing was sent
    Connect,    // name resolution or connection failed
    Transfer,   // the connection broke or the body was cut short
    TooLarge,   // the body passed the size limit
    Cancelled,  // the stop token was triggered
    Redirects,  // more than five redirects, or a redirect to another scheme
};

struct HttpRequest {
    std::string url;
    // The transfer stops with TooLarge once more bytes arrive than this (0: no limit).
    std::uint64_t sizeLimit = 0;
    // Called on the calling thread: once with done 0 when the headers of the final response
    // (after redirects) are in, then with the bytes so far as they arrive, the last call with
    // the whole body. total is that response's announced length, 0 when none was announced,
    // the same in every call. No call before the final response, nor for a response refused
    // by its announced length.
    std::function<void(std::uint64_t done, std::uint64_t total)> onProgress;
    // A request from another thread to stop; the transfer ends with Cancelled within a second.
    std::stop_token stop;
};

struct HttpResponse {
    HttpFailure failure = HttpFailure::None;
    int status = 0;          // the final response's status code; 0 when none arrived
    std::string statusText;  // "HTTP/1.1 404 Not Found" style line of the final response
    std::string body;
    std::string finalUrl;  // after redirects
    // Words for the failure, or for a status outside 200-299; empty on success.
    std::string error;

    bool Ok() const { return failure == HttpFailure::None && status >= 200 && status < 300; }
};

// Whether the address begins with "http://" or "https://", the scheme's letters in either
// case (ASCII only).
bool IsHttpUrl(std::string_view url);

// Fresh from the server every time: no cache is read or written. Redirects are followed (at
// most five, http and https only). Thread-safe: any number of threads may call Get at once.
class HttpClient {
public:
    virtual ~HttpClient();
    virtual HttpResponse Get(const HttpRequest& request) = 0;
};

}  // namespace hxz::platform
