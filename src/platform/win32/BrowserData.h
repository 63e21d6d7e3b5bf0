// The browser's stored data on Windows: the WinINet URL cache that the browser control shares.
#pragma once

#include <cstdint>

#include "platform/BrowserData.h"

namespace hxz::platform::win32 {

// Walks the URL cache and deletes every entry; returns the number of entries visited.
// Throws std::bad_alloc when an entry's buffer cannot be had.
std::uint32_t ClearUrlCache();

class WinInetBrowserData : public BrowserData {
public:
    // The walk is synchronous: answers before it returns.
    void ClearCache(ClearedAnswer done) override;
    // The browser control keeps no page data of its own apart from the files the cleaning
    // script deletes: answers at once.
    void ClearPageData(std::function<void()> done) override;
};

}  // namespace hxz::platform::win32
