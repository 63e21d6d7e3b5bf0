// HTTP seam: one GET into memory, usable from any thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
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
    Stalled,    // fewer bytes than the request's minimum arrived within its window
};

// The least a transfer must deliver: `bytes` in any `windowMs` milliseconds, counted from the
// request's start (so waiting for the connection and the headers counts). Zero: no minimum.
struct MinimumRate {
    std::uint64_t bytes = 0;
    std::uint32_t windowMs = 0;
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
    // Below this rate the transfer ends with Stalled.
    MinimumRate minimumRate;
    // Milliseconds (wrapping) for the rate; empty: the system's monotonic clock.
    std::function<std::uint32_t()> clock;
};

// Watches one transfer's rate against its request's minimum. The clients feed it the bytes
// received so far, at least once a second while the transfer runs and after every read.
class TransferRateWatch {
public:
    explicit TransferRateWatch(const HttpRequest& request)
        : rate_(request.minimumRate), clock_(request.clock) {
        if (Active()) {
            samples_.push_back({Now(), 0});
        }
    }
    bool Active() const { return rate_.bytes != 0 && rate_.windowMs != 0; }
    // False once fewer than the minimum arrived in a stretch of at least one window.
    bool Keep(std::uint64_t received) {
        if (!Active()) {
            return true;
        }
        const std::uint32_t now = Now();
        // The oldest sample kept is the newest that is at least a window old.
        while (samples_.size() >= 2 && Elapsed(samples_[1].at, now) >= rate_.windowMs) {
            samples_.pop_front();
        }
        if (Elapsed(samples_.front().at, now) >= rate_.windowMs &&
            received - samples_.front().received < rate_.bytes) {
            return false;
        }
        // One sample per thirtieth of the window bounds the list, whatever the read rate.
        if (Elapsed(samples_.back().at, now) >= std::max<std::uint32_t>(rate_.windowMs / 30, 1)) {
            samples_.push_back({now, received});
        }
        return true;
    }
    std::string Describe() const {
        return "fewer than " + std::to_string(rate_.bytes) + " bytes arrived in " +
               std::to_string(rate_.windowMs / 1000) + " s";
    }

private:
    struct Sample {
        std::uint32_t at;
        std::uint64_t received;
    };
    static std::int64_t Elapsed(std::uint32_t from, std::uint32_t to) {
        // A signed difference, so the wrap of the clock is harmless.
        return static_cast<std::int32_t>(to - from);
    }
    std::uint32_t Now() const {
        if (clock_) {
            return clock_();
        }
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }

    MinimumRate rate_;
    std::function<std::uint32_t()> clock_;
    std::deque<Sample> samples_;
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
