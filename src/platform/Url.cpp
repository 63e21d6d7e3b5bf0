#include "platform/Url.h"

#include <cctype>
#include <string_view>

namespace hxz::platform {

std::string WithDefaultScheme(const std::string& url) {
    static constexpr std::string_view kHostless[] = {
        "about", "data", "javascript", "vbscript", "mailto", "blob", "file", "res", "mk"};
    std::size_t end = 0;
    while (end < url.size() && (std::isalnum(static_cast<unsigned char>(url[end])) != 0 ||
                                url[end] == '+' || url[end] == '-' || url[end] == '.')) {
        ++end;
    }
    if (end > 0 && end < url.size() && url[end] == ':' &&
        std::isalpha(static_cast<unsigned char>(url[0])) != 0) {
        if (url.compare(end + 1, 2, "//") == 0) {
            return url;
        }
        std::string scheme = url.substr(0, end);
        for (char& c : scheme) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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
