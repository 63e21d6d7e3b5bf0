// The cache dialog's Windows side against the real system: the WinINet cache walk and the
// cleaning script written in the ANSI code page and run hidden.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <wininet.h>
// clang-format on

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cache/CacheCleaning.h"
#include "platform/win32/BrowserData.h"
#include "platform/win32/System.h"
#include "platform/win32/WinText.h"

using namespace hxz;
using namespace hxz::platform::win32;

namespace {

// Puts one entry for url into the URL cache, as the browser would after a download.
bool AddCacheEntry(const std::wstring& url) {
    wchar_t file[MAX_PATH] = {};
    // This only reserves a file name in the cache; the URL has no entry until the file is written
    // and CommitUrlCacheEntryW ties the two together.
    if (!CreateUrlCacheEntryW(url.c_str(), 0, L"html", file, 0)) {
        return false;
    }
    HANDLE handle = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    WriteFile(handle, "<html></html>", 13, &written, nullptr);
    CloseHandle(handle);
    // Zero times tell WinINet that the expiry and last-modified dates are unknown.
    FILETIME none{};
    return CommitUrlCacheEntryW(url.c_str(), file, none, none, NORMAL_CACHE_ENTRY, nullptr, 0,
                                nullptr, nullptr) != FALSE;
}

bool InCache(const std::wstring& url) {
    DWORD size = 0;
    // With no buffer and a size of 0 the call can't deliver an entry, so the error code carries
    // the answer: a cached URL reports that the buffer is too small, a missing one gives a
    // different error.
    GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size);
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits up to about 20 s for done.
template <typename Done>
bool WaitFor(Done done) {
    for (int i = 0; i < 200; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // One last look after the final sleep, so a condition met during those 100 ms still counts.
    return done();
}

}  // namespace

TEST(Win32Cache, TheWalkDeletesEveryEntryAndCountsThem) {
    const std::vector<std::wstring> urls = {L"http://127.0.0.1:8072/hxz/a.html",
                                            L"http://127.0.0.1:8072/hxz/b.html",
                                            L"http://127.0.0.1:8072/hxz/c.html"};
    for (const auto& url : urls) {
        ASSERT_TRUE(AddCacheEntry(url)) << GetLastError();
        ASSERT_TRUE(InCache(url));
    }
    // At least, not exactly, three: the walk empties the real cache of the user running the test,
    // which may hold other entries too.
    EXPECT_GE(ClearUrlCache(), urls.size());
    for (const auto& url : urls) {
        EXPECT_FALSE(InCache(url));
    }

    WinInetBrowserData data;
    // Each callback adds one. The check for 2 follows the calls with no waiting in between, so it
    // fails if either answers later.
    int answers = 0;
    data.ClearCache([&](const hxz::platform::BrowserData::Cleared& cleared) {
        ++answers;
        EXPECT_EQ(cleared.error, "");
    });
    data.ClearPageData([&] { ++answers; });
    EXPECT_EQ(answers, 2) << "both answer before they return";
}

TEST(Win32Cache, TheScriptIsWrittenInTheAnsiCodePageAndRunsHidden) {
    Win32System sys;
    std::random_device random;
    // The random suffix keeps runs from sharing a folder, so leftovers of one can't affect
    // another.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (L"hxz-cache-" + std::to_wstring(random()));
    const std::filesystem::path home = folder / L"home";
    std::filesystem::create_directories(home / L"Flash" / L"#SharedObjects");
    const std::filesystem::path sol = home / L"Flash" / L"#SharedObjects" / L"game.sol";
    std::ofstream(sol) << "data";
    // The counterpart to game.sol: it lies in the same home but outside the Flash folder, and must
    // survive the script.
    std::ofstream(home / L"keep.txt") << "data";

    const std::string name = cache::CleanupScriptName(cache::ScriptKind::Batch, sys.TickCount(),
                                                      sys.Random(cache::kScriptRandomRange));
    cache::ScriptPlaces places;
    places.home = Narrow(home.wstring());
    places.systemDrive = sys.ExpandEnvironment("%SystemDrive%");
    places.scriptPath = Narrow(folder.wstring()) + "\\" + name;
    const std::string text = cache::CleanupScriptText(
        cache::ScriptKind::Batch,
        cache::CleanupScriptLines(cache::ScriptKind::Batch, false, true, places));
    sys.WriteTextFile(places.scriptPath, text);

    const std::string bytes = ReadBytes(Widen(places.scriptPath));
    // Going through UTF-16 to CP_ACP gives the bytes expected on disk. They can differ from text
    // only where a path holds characters outside ASCII, such as an accented user name.
    EXPECT_EQ(bytes, Narrow(Widen(text), CP_ACP));
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    EXPECT_EQ(bytes.find("\n\n"), std::string::npos);

    // Asserted because without a started script the wait below would only run out its 20 s.
    ASSERT_NE(sys.StartHidden(places.scriptPath, {}, places.systemDrive), 0u);
    // The script runs in its own process, and its file vanishing is the only sign used here that
    // it has finished, so game.sol is checked after this wait.
    EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(Widen(places.scriptPath)); }))
        << "the script did not delete itself";
    EXPECT_FALSE(std::filesystem::exists(sol));
    EXPECT_TRUE(std::filesystem::exists(home / L"keep.txt"));
    // Passing an error_code keeps remove_all from throwing, so a file still in use can't fail the
    // test during cleanup.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
