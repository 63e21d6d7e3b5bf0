// Browser-data seam: what the cache dialog clears of the data the launcher's browsers keep.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace hxz::platform {

// The browsers' stored data: the cache of pages and files, and the data pages keep locally.
// Each call answers exactly once on the interface thread, either before it returns (a system
// whose clearing is synchronous) or later from the message loop; never from a nested loop and
// not at all once the object is gone.
class BrowserData {
public:
    virtual ~BrowserData() = default;

    // How a cache clearing ended: the entries cleared, or the system's message when it failed
    // (count then 0).
    struct Cleared {
        std::uint32_t count = 0;
        std::string error;
    };
    using ClearedAnswer = std::function<void(Cleared)>;

    // Clears the cache of pages and files of the launcher's browsers.
    virtual void ClearCache(ClearedAnswer done) = 0;
    // Clears what pages store locally (local storage, databases). Where the system keeps no
    // such data apart from the files the cleaning script removes, answers at once.
    virtual void ClearPageData(std::function<void()> done) = 0;
};

}  // namespace hxz::platform
