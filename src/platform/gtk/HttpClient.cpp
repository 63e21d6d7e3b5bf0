#include "platform/gtk/HttpClient.h"

#include <curl/curl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <memory>
#include <stdexcept>

namespace hxz::platform::gtk {
namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Receive buffer per read; larger than the default so that a big body takes fewer calls.
constexpr long kBufferSize = 256 * 1024;

struct Transfer {
    Transfer(const HttpRequest& r, CURL* e) : request(r), easy(e), rate(r) {}

    const HttpRequest& request;
    CURL* easy;
    std::string body;
    std::string statusLine;
    // Of the response whose headers are arriving.
    int status = 0;
    bool hasLocation = false;
    std::uint64_t announced = 0;
    bool tooLarge = false;
    bool reserved = false;
    TransferRateWatch rate;
    bool stalled = false;
    // What a callback threw; it may not pass through libcurl, so it waits here for Get.
    std::exception_ptr thrown;
};

// Bodies from this size on ask for transparent huge pages: first touching fresh memory a
// 4 KiB page at a time costs more than receiving the bytes on some virtual machines.
constexpr std::size_t kLargeBody = 4 * 1024 * 1024;
// An announced length is reserved up to this; a larger body grows as it arrives, so that a
// wrong announcement alone cannot exhaust memory.
constexpr std::uint64_t kMostReserved = 512ull * 1024 * 1024;

// Advice only: where the system declines, the buffer works as before.
void PreferLargePages(char* data, std::size_t size) {
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + pageSize - 1) / pageSize * pageSize;
    const std::uintptr_t end = (begin + size) / pageSize * pageSize;
    if (end > first) {
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
}

// The statuses libcurl follows when the answer names a Location.
bool IsFollowedRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::uint64_t AnnouncedLength(CURL* easy) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(length);
}

std::size_t TakeBody(Transfer& transfer, const char* data, std::size_t bytes) {
    const std::uint64_t limit = transfer.request.sizeLimit;
    if (limit != 0 && transfer.body.size() + bytes > limit) {
        transfer.tooLarge = true;
        return 0;  // anything but `bytes` ends the transfer
    }
    const std::uint64_t total = AnnouncedLength(transfer.easy);
    if (!transfer.reserved) {
        transfer.reserved = true;
        if (total != 0 && (limit == 0 || total <= limit)) {
            transfer.body.reserve(static_cast<std::size_t>(std::min(total, kMostReserved)));
            if (total >= kLargeBody) {
                PreferLargePages(transfer.body.data(), transfer.body.capacity());
            }
        }
    }
    const std::size_t needed = transfer.body.size() + bytes;
    if (needed > transfer.body.capacity() && needed >= kLargeBody) {
        // Growing by hand, fourfold, so that every larger block gets the advice before the
        // bytes so far are copied into it, and fewer copies are made.
        std::string larger;
        larger.reserve(std::max(needed, transfer.body.capacity() * 4));
        PreferLargePages(larger.data(), larger.capacity());
        larger.append(transfer.body);
        transfer.body.swap(larger);
    }
    transfer.body.append(data, bytes);
    if (transfer.request.onProgress) {
        transfer.request.onProgress(transfer.body.size(), transfer.announced);
    }
    return bytes;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    try {
        return TakeBody(transfer, data, size * count);
    } catch (...) {
        transfer.thrown = std::current_exception();
        return 0;  // anything but the byte count ends the transfer
    }
}

// prefix in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
               return std::tolower(static_cast<unsigned char>(c)) == lower;
           });
}

std::uint64_t ParseLength(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    return error == std::errc() && end != value.data() ? length : 0;
}

// Every response's first line is its status line; after redirects the last one stays. The end
// of the headers of the response that is not followed further starts the transfer.
void TakeHeader(Transfer& transfer, std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
        transfer.statusLine = line;
        const std::size_t space = line.find(' ');
        int status = 0;
        if (space != std::string_view::npos) {
            std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
        }
        transfer.status = status;
        transfer.hasLocation = false;
        transfer.announced = 0;
        // A redirect's body is not kept, but a size check must count only the final body.
        transfer.body.clear();
        transfer.reserved = false;
    } else if (StartsWithNoCase(line, "location:")) {
        transfer.hasLocation = true;
    } else if (StartsWithNoCase(line, "content-length:")) {
        transfer.announced = ParseLength(line.substr(15));
    } else if (line.empty()) {
        const bool interim = transfer.status >= 100 && transfer.status < 200;
        const bool followed = IsFollowedRedirect(transfer.status) && transfer.hasLocation;
        if (!interim && !followed && transfer.request.onProgress) {
            transfer.request.onProgress(0, transfer.announced);
        }
    }
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    try {
        TakeHeader(transfer, std::string_view(data, bytes));
    } catch (...) {
        transfer.thrown = std::current_exception();
        return 0;
    }
    return bytes;
}

// libcurl calls this at least once a second, also while nothing arrives.
int OnTick(void* context, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (!transfer.rate.Keep(static_cast<std::uint64_t>(std::max<curl_off_t>(received, 0)))) {
        transfer.stalled = true;
        return 1;
    }
    return transfer.request.stop.stop_requested() ? 1 : 0;
}

HttpFailure FailureOf(CURLcode code, const Transfer& transfer, long redirects) {
    switch (code) {
        case CURLE_OK:
            return HttpFailure::None;
        case CURLE_ABORTED_BY_CALLBACK:
            return transfer.stalled ? HttpFailure::Stalled : HttpFailure::Cancelled;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpFailure::TooLarge;
        case CURLE_WRITE_ERROR:
            return transfer.tooLarge ? HttpFailure::TooLarge : HttpFailure::Transfer;
        case CURLE_TOO_MANY_REDIRECTS:
            return HttpFailure::Redirects;
        case CURLE_UNSUPPORTED_PROTOCOL:
            // The address itself was checked: only a redirect can lead to another scheme.
            return redirects > 0 || !transfer.statusLine.empty() ? HttpFailure::Redirects
                                                                 : HttpFailure::Scheme;
        case CURLE_URL_MALFORMAT:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            return HttpFailure::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return transfer.statusLine.empty() ? HttpFailure::Connect : HttpFailure::Transfer;
        default:
            return HttpFailure::Transfer;
    }
}

}  // namespace

CurlHttpClient::CurlHttpClient() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        throw std::runtime_error("libcurl cannot start");
    }
}

CurlHttpClient::~CurlHttpClient() {
    curl_global_cleanup();
}

HttpResponse CurlHttpClient::Get(const HttpRequest& request) {
    HttpResponse response;
    if (!IsHttpUrl(request.url)) {
        response.failure = HttpFailure::Scheme;
        response.error = "not an http or https address: " + request.url;
        return response;
    }
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        throw std::runtime_error("libcurl cannot make a transfer");
    }
    std::unique_ptr<curl_slist, ListDeleter> headers(
        curl_slist_append(nullptr, "Cache-Control: no-cache"));
    if (headers) {
        if (curl_slist* more = curl_slist_append(headers.get(), "Pragma: no-cache")) {
            headers.release();
            headers.reset(more);
        }
    }
    Transfer transfer(request, easy.get());
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &OnTick);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    if (request.sizeLimit != 0) {
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(request.sizeLimit));
    }

    const CURLcode code =
        request.stop.stop_requested() ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(handle);
    if (transfer.thrown) {
        std::rethrow_exception(transfer.thrown);
    }

    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    long redirects = 0;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);
    const char* finalUrl = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &finalUrl);

    response.failure = FailureOf(code, transfer, redirects);
    response.status = static_cast<int>(status);
    response.statusText = transfer.statusLine;
    response.finalUrl = finalUrl != nullptr ? finalUrl : request.url;
    if (response.failure != HttpFailure::None) {
        response.error = response.failure == HttpFailure::TooLarge
                             ? "the body passed the size limit"
                         : response.failure == HttpFailure::Stalled ? transfer.rate.Describe()
                         : errorText[0] != '\0'                     ? errorText
                                                                    : curl_easy_strerror(code);
        return response;
    }
    response.body = std::move(transfer.body);
    if (!response.Ok()) {
        response.error = response.statusText.empty() ? "HTTP status " + std::to_string(status)
                                                     : response.statusText;
    }
    return response;
}

}  // namespace hxz::platform::gtk
