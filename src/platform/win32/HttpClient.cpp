/*
 * Fetches a URL with a blocking WinINet GET and returns the result or the reason it failed as an
 * HttpResponse. Get makes one pass of its loop per address: it opens a connection and a request,
 * follows a redirect by starting the next pass, or reads the body piece by piece. StoppableRequest
 * ties the request handle to the caller's stop token, so a stop from another thread breaks a
 * blocking call, and errors are checked against Stopped() before they are reported as network
 * faults. One TransferRateWatch covers all the passes.
 */
#include "platform/win32/HttpClient.h"

// clang-format off
#include <windows.h>
#include <wininet.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/win32/WinText.h"

namespace hxz::platform::win32 {
namespace {

// Five redirects are followed, which makes six requests at most; the sixth redirect is reported as
// a failure.
constexpr int kMaxRedirects = 5;
constexpr DWORD kReadSize = 256 * 1024;
constexpr std::uint64_t kMostReserved = 512ull * 1024 * 1024;
constexpr wchar_t kNoCacheHeaders[] = L"Cache-Control: no-cache\r\nPragma: no-cache\r\n";

// Owns one WinINet handle and closes it once; a null handle is allowed and is not closed. Release
// hands the handle to the caller, who then has to close it.
class Internet {
public:
    explicit Internet(HINTERNET handle = nullptr) : handle_(handle) {}
    ~Internet() { Reset(); }
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    HINTERNET Get() const { return handle_; }
    HINTERNET Release() { return std::exchange(handle_, nullptr); }
    void Reset() {
        if (handle_ != nullptr) {
            InternetCloseHandle(std::exchange(handle_, nullptr));
        }
    }

private:
    HINTERNET handle_;
};

// WinINet's own codes (12000 and up) have their words in wininet.dll, the rest in the system.
std::string ErrorText(DWORD code) {
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes FormatMessageW allocate the text and store its address
    // here, which is why the pointer's own address is passed in a cast. LocalFree frees it and
    // accepts null if the call failed.
    wchar_t* buffer = nullptr;
    DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    HMODULE module = nullptr;
    if (code >= INTERNET_ERROR_BASE && code <= INTERNET_ERROR_LAST) {
        module = GetModuleHandleW(L"wininet.dll");
        if (module != nullptr) {
            // With both sources set, the module is searched first and the system's table after it.
            flags |= FORMAT_MESSAGE_FROM_HMODULE;
        }
    }
    const DWORD length =
        FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length != 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
    LocalFree(buffer);
    // System messages end in a line break, which would split the error text.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "WinINet error " + std::to_string(code);
    }
    return Narrow(text);
}

std::wstring QueryText(HINTERNET request, DWORD what) {
    DWORD bytes = 0;
    // The first call has no buffer and only asks for the size. A header that is absent gives a
    // different error and ends as an empty string, so callers cannot tell a missing header from an
    // empty one.
    HttpQueryInfoW(request, what, nullptr, &bytes, nullptr);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) {
        return {};
    }
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (!HttpQueryInfoW(request, what, text.data(), &bytes, nullptr)) {
        return {};
    }
    // On success the count leaves out the terminating zero: "Not Found" comes back as 18 bytes and
    // is cut to 9 characters.
    text.resize(bytes / sizeof(wchar_t));
    return text;
}

// The announced length; 0 when none was announced.
std::uint64_t ContentLength(HINTERNET request) {
    const std::string text = Narrow(QueryText(request, HTTP_QUERY_CONTENT_LENGTH));
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    // The whole text must be one number that fits. An empty value, "12x" or an overflow counts as
    // not announced, and then the length cannot be checked at the end.
    return error == std::errc() && end == text.data() + text.size() ? length : 0;
}

bool IsRedirect(DWORD status) {
    // Other 3xx codes, such as 304, are handled as final responses.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The place a redirect points to, resolved against the address that answered.
std::string Resolve(const std::string& base, const std::wstring& location) {
    // The length goes in as the buffer's size in characters and comes out without the terminator.
    // A base path of /a/b with the location "c" gives /a/c.
    std::wstring out(INTERNET_MAX_URL_LENGTH + 1, L'\0');
    DWORD length = static_cast<DWORD>(out.size());
    if (!InternetCombineUrlW(Widen(base).c_str(), location.c_str(), out.data(), &length,
                             ICU_NO_ENCODE)) {
        // The raw location still has to pass IsHttpUrl in Get before it is used.
        return Narrow(location);
    }
    out.resize(length);
    return Narrow(out);
}

// Owns a request handle and closes it exactly once: from the thread that asks to stop, which
// makes the blocking call on it fail, or when the transfer is over.
class StoppableRequest {
public:
    StoppableRequest(HINTERNET request, const std::stop_token& stop) : request_(request) {
        // If the stop was requested already, the callback runs right here and closes the handle.
        // The first call on the request then fails, and Stopped() turns that into a cancellation.
        callback_.emplace(stop, Close{this});
    }
    ~StoppableRequest() {
        // Waits for a callback running on another thread; after it the flag stays as it is.
        callback_.reset();
        if (!fired_) {
            InternetCloseHandle(request_);
        }
    }
    StoppableRequest(const StoppableRequest&) = delete;
    StoppableRequest& operator=(const StoppableRequest&) = delete;
    HINTERNET Get() const { return request_; }
    bool Stopped() const { return fired_; }

private:
    struct Close {
        StoppableRequest* self;
        void operator()() const {
            // Set before the handle is closed: closing it wakes the blocked thread, which looks at
            // the flag at once and would otherwise report a network error.
            self->fired_ = true;
            InternetCloseHandle(self->request_);
        }
    };
    HINTERNET request_;
    // Atomic because the stopping thread writes it while the transfer thread reads it.
    std::atomic<bool> fired_{false};
    std::optional<std::stop_callback<Close>> callback_;
};

HttpResponse Failed(HttpFailure failure, std::string error) {
    HttpResponse response;
    response.failure = failure;
    response.error = std::move(error);
    return response;
}

}  // namespace

WinInetHttpClient::WinInetHttpClient()
    : session_(InternetOpenW(L"hxzlogin", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)) {
    if (session_ == nullptr) {
        throw std::runtime_error("WinINet cannot start: " + ErrorText(GetLastError()));
    }
}

WinInetHttpClient::~WinInetHttpClient() {
    // Requests made from the session depend on it, so no Get may still be running.
    InternetCloseHandle(session_);
}

HttpResponse WinInetHttpClient::Get(const HttpRequest& request) {
    if (!IsHttpUrl(request.url)) {
        return Failed(HttpFailure::Scheme, "not an http or https address: " + request.url);
    }
    // WinINet knows per-receive timeouts only: the rate is measured here after every read,
    // and a silent server ends the wait for one read after one window.
    TransferRateWatch rate(request);
    // Changes with each redirect, while request.url keeps the address first asked for.
    std::string url = request.url;
    for (int hop = 0;; ++hop) {
        if (request.stop.stop_requested()) {
            return Failed(HttpFailure::Cancelled, "cancelled");
        }
        const std::wstring wideUrl = Widen(url);
        URL_COMPONENTSW parts{};
        parts.dwStructSize = sizeof parts;
        // A null pointer with a non-zero length asks InternetCrackUrlW to point into wideUrl
        // instead of copying. The parts are not zero-terminated, so they are read with their
        // lengths, and wideUrl must outlive them.
        parts.dwHostNameLength = 1;
        parts.dwUrlPathLength = 1;
        parts.dwExtraInfoLength = 1;
        if (!InternetCrackUrlW(wideUrl.c_str(), 0, 0, &parts)) {
            return Failed(HttpFailure::Connect, ErrorText(GetLastError()));
        }
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
        // The query is split off as extra info and has to be put back: "/get" and "?id=7" become
        // "/get?id=7".
        path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (path.empty()) {
            path = L"/";
        }
        const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

        // Declared before the request's guard, so on every way out the request is closed first and
        // its connection after it.
        const Internet connection(InternetConnectW(static_cast<HINTERNET>(session_), host.c_str(),
                                                   parts.nPort, nullptr, nullptr,
                                                   INTERNET_SERVICE_HTTP, 0, 0));
        if (connection.Get() == nullptr) {
            return Failed(HttpFailure::Connect, ErrorText(GetLastError()));
        }
        // Automatic redirects are off so that the loop can count each one, check its scheme and
        // notice a stop in between. The cache is neither read nor written, and WinINet shows no
        // dialogs.
        const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                            INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_AUTO_REDIRECT |
                            INTERNET_FLAG_NO_UI | (secure ? INTERNET_FLAG_SECURE : 0);
        const HINTERNET requestHandle = HttpOpenRequestW(connection.Get(), L"GET", path.c_str(),
                                                         nullptr, nullptr, nullptr, flags, 0);
        if (requestHandle == nullptr) {
            return Failed(HttpFailure::Connect, ErrorText(GetLastError()));
        }
        if (rate.Active()) {
            DWORD timeout = request.minimumRate.windowMs;
            InternetSetOptionW(requestHandle, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout,
                               sizeof timeout);
        }
        HttpResponse response;
        std::uint64_t announced = 0;
        {
            const StoppableRequest canceller(requestHandle, request.stop);
            // The error code is passed in because the caller must read GetLastError straight after
            // the failed call. A stop outranks the other causes, and a timeout counts as a stall
            // only when a minimum rate was asked for.
            const auto failure = [&](HttpFailure kind, DWORD code) {
                if (canceller.Stopped()) {
                    return Failed(HttpFailure::Cancelled, "cancelled");
                }
                if (code == ERROR_INTERNET_TIMEOUT && rate.Active()) {
                    return Failed(HttpFailure::Stalled, rate.Describe());
                }
                return Failed(kind, ErrorText(code));
            };
            // A length of -1 tells WinINet that the headers are zero-terminated.
            if (!HttpSendRequestW(requestHandle, kNoCacheHeaders, static_cast<DWORD>(-1), nullptr,
                                  0)) {
                const DWORD code = GetLastError();
                return failure(HttpFailure::Connect, code);
            }
            // No body has arrived, but the time spent waiting for the headers counts towards the
            // rate.
            if (!rate.Keep(0)) {
                return Failed(HttpFailure::Stalled, rate.Describe());
            }
            DWORD status = 0;
            DWORD size = sizeof status;
            if (!HttpQueryInfoW(requestHandle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                                &status, &size, nullptr)) {
                const DWORD code = GetLastError();
                return failure(HttpFailure::Transfer, code);
            }
            response.status = static_cast<int>(status);
            // Builds a line such as "HTTP/1.1 404 Not Found"; the reason is added only if the
            // server sent one.
            response.statusText =
                Narrow(QueryText(requestHandle, HTTP_QUERY_VERSION)) + " " + std::to_string(status);
            if (const std::wstring reason = QueryText(requestHandle, HTTP_QUERY_STATUS_TEXT);
                !reason.empty()) {
                response.statusText += " " + Narrow(reason);
            }
            response.finalUrl = url;

            if (IsRedirect(status)) {
                const std::wstring location = QueryText(requestHandle, HTTP_QUERY_LOCATION);
                // A stop closes the handle and leaves the location empty. Without this check it
                // would pass for a redirect with no target and be read as the final response.
                if (canceller.Stopped()) {
                    return Failed(HttpFailure::Cancelled, "cancelled");
                }
                // A redirect without a location is kept as the final response, body included.
                if (!location.empty()) {
                    const std::string next = Resolve(url, location);
                    // hop is 0 for the first address, so this is true at the sixth redirect. The
                    // response keeps the status and address of the last hop.
                    if (hop >= kMaxRedirects) {
                        response.failure = HttpFailure::Redirects;
                        response.error = "more than five redirects";
                        return response;
                    }
                    if (!IsHttpUrl(next)) {
                        response.failure = HttpFailure::Redirects;
                        response.error = "a redirect to another scheme: " + next;
                        return response;
                    }
                    url = next;
                    // Leaves the block, which closes this request and its connection before the
                    // next address is opened.
                    continue;
                }
            }

            announced = ContentLength(requestHandle);
            // A limit of 0 means none. A body without an announced length passes here and is
            // measured in the read loop.
            if (request.sizeLimit != 0 && announced > request.sizeLimit) {
                response.failure = HttpFailure::TooLarge;
                response.error = "the body passed the size limit";
                return response;
            }
            // The final response's headers are in: the transfer starts.
            if (request.onProgress) {
                request.onProgress(0, announced);
            }
            // A wrong announcement alone must not exhaust memory: larger bodies grow as they
            // arrive.
            response.body.reserve(static_cast<std::size_t>(std::min(announced, kMostReserved)));
            std::vector<char> buffer(kReadSize);
            for (;;) {
                // Reading what has arrived, rather than a full buffer, lets progress and a
                // short body show as soon as the bytes do.
                DWORD available = 0;
                DWORD read = 0;
                // Waits until some bytes are there or the body ends. At the end available is 0,
                // the read is skipped and read stays 0, which ends the loop below.
                if (!InternetQueryDataAvailable(requestHandle, &available, 0, 0) ||
                    (available != 0 &&
                     !InternetReadFile(requestHandle, buffer.data(),
                                       std::min<DWORD>(available, kReadSize), &read))) {
                    const DWORD code = GetLastError();
                    // The status and address are copied over because the headers did arrive; the
                    // part of the body read so far is dropped.
                    HttpResponse broken = failure(HttpFailure::Transfer, code);
                    broken.status = response.status;
                    broken.statusText = response.statusText;
                    broken.finalUrl = url;
                    return broken;
                }
                if (canceller.Stopped()) {
                    return Failed(HttpFailure::Cancelled, "cancelled");
                }
                if (read == 0) {
                    break;
                }
                // Counts the bytes just read, before they are appended.
                if (!rate.Keep(response.body.size() + read)) {
                    // Leaving the block closes the request handle.
                    return Failed(HttpFailure::Stalled, rate.Describe());
                }
                // Checked before appending, so the stored body does not pass the limit: with a
                // limit of 1000 and 900 bytes held, a read of 200 is refused.
                if (request.sizeLimit != 0 && response.body.size() + read > request.sizeLimit) {
                    response.failure = HttpFailure::TooLarge;
                    response.error = "the body passed the size limit";
                    response.body.clear();
                    return response;
                }
                response.body.append(buffer.data(), read);
                if (request.onProgress) {
                    request.onProgress(response.body.size(), announced);
                }
            }
            // Catches a stop that came just after the last read; the caller gets a cancellation
            // rather than a finished body.
            if (canceller.Stopped()) {
                return Failed(HttpFailure::Cancelled, "cancelled");
            }
        }
        // A connection closed early can look like an ordinary end of the body. With 1000 bytes
        // announced and 600 received this is a failure, and the partial body is cleared so that it
        // cannot be taken for the whole.
        if (announced != 0 && response.body.size() < announced) {
            response.failure = HttpFailure::Transfer;
            response.error = "the connection closed before the whole body arrived";
            response.body.clear();
            return response;
        }
        // The server did answer, so the body is kept and the status line serves as the error text.
        if (!response.Ok()) {
            response.error = response.statusText;
        }
        return response;
    }
}

}  // namespace hxz::platform::win32
