// The browsers' stored data on Linux: the website data of the web context the launcher's views
// use, cleared through WebKit's website data manager.
#pragma once

#include <memory>

#include "platform/BrowserData.h"

namespace hxz::platform {
class Application;
}

namespace hxz::platform::gtk {

class WebKitBrowserData : public BrowserData {
public:
    // Answers run through app's dispatcher.
    explicit WebKitBrowserData(Application& app);
    ~WebKitBrowserData() override;
    WebKitBrowserData(const WebKitBrowserData&) = delete;
    WebKitBrowserData& operator=(const WebKitBrowserData&) = delete;

    // The disk and memory caches; the count is the number of website-data records cleared.
    void ClearCache(ClearedAnswer done) override;
    // Local storage and IndexedDB databases.
    void ClearPageData(std::function<void()> done) override;

    struct Owner {
        Application* app = nullptr;
    };

private:
    std::shared_ptr<Owner> owner_;
};

}  // namespace hxz::platform::gtk
