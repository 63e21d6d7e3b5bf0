// HTTP GET through WinINet: one session for the process, a connection and request per call,
// redirects followed here so that their count and schemes are checked as on every system.
#pragma once

#include "platform/Http.h"

namespace hxz::platform::win32 {

class WinInetHttpClient : public HttpClient {
public:
    WinInetHttpClient();
    ~WinInetHttpClient() override;
    WinInetHttpClient(const WinInetHttpClient&) = delete;
    WinInetHttpClient& operator=(const WinInetHttpClient&) = delete;

    HttpResponse Get(const HttpRequest& request) override;

private:
    void* session_;  // HINTERNET
};

}  // namespace hxz::platform::win32
