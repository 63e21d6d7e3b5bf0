// One answer as a server sends it: the contract's test server puts it on the wire, the fake
// HTTP client plays it through the way the real clients take it in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace hxz::fake {

struct ServedAnswer {
    int status = 200;
    std::string reason = "OK";
    std::string body{};
    // The body's length goes out ahead of it; without it, the end of the connection ends the
    // body.
    bool announced = true;
    // Where a 3xx answer sends the client: a whole address, or a path on the same host.
    std::string location{};
    // The body goes out in this many parts of about equal size.
    std::size_t pieces = 1;
    // The connection closes after this many bytes of the body, whatever was announced ...
    std::optional<std::size_t> cutAfter{};
    // ... or, with stall, goes quiet there until the client hangs up.
    bool stall = false;
    // The body is sent again and again, unannounced, until the client hangs up.
    bool endless = false;
};

}  // namespace hxz::fake
