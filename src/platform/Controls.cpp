#include "platform/Controls.h"

#include "platform/Url.h"

namespace hxz::platform {

void WebBrowser::Navigate(const std::string& url) {
    Open(WithDefaultScheme(url));
}

void WebBrowser::Refresh() {
    const std::string address = PageAddress();
    if (!PageCommitted() && !address.empty()) {
        Open(address);
    } else {
        Reload();
    }
}

}  // namespace hxz::platform
