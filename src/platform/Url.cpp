/*
 * Reads a leading run of scheme characters up to a colon, then decides whether it really is a
 * scheme or http must be put in front.
 */
#include "platform/Url.h"

#include <string_view>

#include "platform/Ascii.h"

namespace hxz::platform {

std::string WithDefaultScheme(const std::string& url) {
    static constexpr std::string_view kHostless[] = {
        "about", "data", "javascript", "vbscript", "mailto", "blob", "file", "res", "mk"};
    std::size_t end = 0;
    while (end < url.size() &&
           (ascii::IsAlnum(url[end]) || url[end] == '+' || url[end] == '-' || url[end] == '.')) {
        ++end;
    }
    if (end > 0 && end < url.size() && url[end] == ':' && ascii::IsAlpha(url[0])) {
        // The colon is at end, so end + 1 is at most the size, which compare accepts even for
        // "about:".
        if (url.compare(end + 1, 2, "//") == 0) {
            return url;
        }
        std::string scheme = url.substr(0, end);
        for (char& c : scheme) {
            c = ascii::ToLower(c);
        }
        for (std::string_view hostless : kHostless) {
            if (scheme == hostless) {
                return url;
            }
        }
    }
    return url.empty() ? url : "http://" + url;
}

}  // namespace hxz::platform
