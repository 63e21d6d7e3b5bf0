/*
 * Empties the WinINet URL cache one entry at a time and reports the number through a callback.
 * Each entry varies in length, so the walk asks for its size first, makes a buffer of that size
 * and only then fetches it.
 */
#include "platform/win32/BrowserData.h"

// clang-format off
#include <windows.h>
#include <wininet.h>
// clang-format on

#include <exception>
#include <memory>
#include <utility>

namespace hxz::platform::win32 {
namespace {

// One cache entry as the system hands it out: a structure followed by its texts.
struct EntryBuffer {
    std::unique_ptr<unsigned char[]> bytes;
    // Doubles as the in and out length argument of the WinINet calls.
    DWORD size = 0;

    explicit EntryBuffer(DWORD wanted) : size(wanted) {
        if (size > 0) {
            bytes = std::make_unique<unsigned char[]>(size);
            // dwStructSize is the first field, a DWORD, so a shorter buffer has no room for it.
            if (size >= sizeof(DWORD)) {
                Entry()->dwStructSize = size;
            }
        }
    }
    INTERNET_CACHE_ENTRY_INFOW* Entry() const {
        return reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(bytes.get());
    }
};

class CacheSearch {
public:
    CacheSearch() = default;
    // Also closes the search when a buffer allocation throws halfway through the walk.
    ~CacheSearch() { FindCloseUrlCache(handle); }
    CacheSearch(const CacheSearch&) = delete;
    CacheSearch& operator=(const CacheSearch&) = delete;
    HANDLE handle = nullptr;
};

}  // namespace

std::uint32_t ClearUrlCache() {
    DWORD size = 0;
    // This call only measures: with no buffer it fails and leaves the needed byte count in size.
    FindFirstUrlCacheEntryW(nullptr, nullptr, &size);
    EntryBuffer buffer(size);
    CacheSearch search;
    search.handle = FindFirstUrlCacheEntryW(nullptr, buffer.Entry(), &buffer.size);
    std::uint32_t count = 0;
    if (search.handle == nullptr) {
        return count;
    }
    bool more = true;
    while (more) {
        // Counts visits, so an entry whose deletion fails is included.
        ++count;
        if (buffer.Entry() != nullptr && buffer.Entry()->lpszSourceUrlName != nullptr) {
            DeleteUrlCacheEntryW(buffer.Entry()->lpszSourceUrlName);
        }
        size = 0;
        FindNextUrlCacheEntryW(search.handle, nullptr, &size);
        buffer = EntryBuffer(size);
        more = FindNextUrlCacheEntryW(search.handle, buffer.Entry(), &buffer.size) != FALSE;
    }
    return count;
}

void WinInetBrowserData::ClearCache(ClearedAnswer done) {
    Cleared cleared;
    try {
        cleared.count = ClearUrlCache();
    } catch (const std::exception& error) {
        cleared.error = error.what();
    }
    // Called outside the try, so an exception from the callback is not reported as a cache error.
    done(std::move(cleared));
}

void WinInetBrowserData::ClearPageData(std::function<void()> done) {
    done();
}

}  // namespace hxz::platform::win32
