// HTTP GET through libcurl: one easy handle per request, so any thread may ask at once.
#pragma once

#include "platform/Http.h"

namespace hxz::platform::gtk {

class CurlHttpClient : public HttpClient {
public:
    // Initialises libcurl for the process; construct before other threads use libcurl.
    CurlHttpClient();
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    HttpResponse Get(const HttpRequest& request) override;
};

}  // namespace hxz::platform::gtk
