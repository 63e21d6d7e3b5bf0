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
#include "platform/Controls.h"
#include "platform/win32/Application.h"
#include "platform/win32/BrowserData.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Shell.h"
#include "platform/win32/System.h"
#include "platform/win32/WinText.h"

using namespace hxz;
using namespace hxz::platform::win32;

namespace {

// Puts one entry for url into the URL cache, as the browser would after a download.
bool AddCacheEntry(const std::wstring& url) {
    wchar_t file[MAX_PATH] = {};
    // This only reserves a file name under the cache and writes its path into file. The URL isn't
    // in the cache index until the commit below, so the body has to be written in between. The
    // size argument 0 means the size isn't known in advance.
    if (!CreateUrlCacheEntryW(url.c_str(), 0, L"html", file, 0)) {
        return false;
    }
    HANDLE handle = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    // 13 is the length of the body without its terminating zero: 6 characters for the opening tag
    // and 7 for the closing one.
    WriteFile(handle, "<html></html>", 13, &written, nullptr);
    // The handle was opened with share mode 0, so it must be closed before WinINet or the deletion
    // can open the file.
    CloseHandle(handle);
    FILETIME none{};
    return CommitUrlCacheEntryW(url.c_str(), file, none, none, NORMAL_CACHE_ENTRY, nullptr, 0,
                                nullptr, nullptr) != FALSE;
}

bool InCache(const std::wstring& url) {
    DWORD size = 0;
    // With no buffer and size 0 the call can't succeed, so the error code is the answer: an
    // existing entry reports that the buffer is too small, a missing one reports another error.
    // Nothing may run between this call and GetLastError.
    GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size);
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

std::string ReadBytes(const std::filesystem::path& path) {
    // Binary mode keeps CR LF as two bytes, which the line ending checks depend on. A file that
    // can't be opened reads as an empty string.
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
    // 200 rounds of 100 ms make the 20 s; this last look catches a condition that came true during
    // the final sleep.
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
    // The walk covers the real cache of the current user, which may hold other entries too, so the
    // count is only bounded from below by the three added here.
    EXPECT_GE(ClearUrlCache(), urls.size());
    for (const auto& url : urls) {
        EXPECT_FALSE(InCache(url));
    }

    WinInetBrowserData data;
    // Both callbacks capture this local by reference, so they have to run before the test ends.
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
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (L"hxz-cache-" + std::to_wstring(random()));
    const std::filesystem::path home = folder / L"home";
    std::filesystem::create_directories(home / L"Flash" / L"#SharedObjects");
    const std::filesystem::path sol = home / L"Flash" / L"#SharedObjects" / L"game.sol";
    // Each temporary stream closes at the end of its statement, so no open handle keeps the script
    // from deleting the file.
    std::ofstream(sol) << "data";
    std::ofstream(home / L"keep.txt") << "data";

    const std::string name = cache::CleanupScriptName(cache::ScriptKind::Batch, sys.TickCount(),
                                                      sys.Random(cache::kScriptRandomRange));
    cache::ScriptPlaces places;
    places.home = Narrow(home.wstring());
    places.systemDrive = sys.ExpandEnvironment("%SystemDrive%");
    places.scriptPath = Narrow(folder.wstring()) + "\\" + name;
    Win32Registry registry;
    Win32Shell shell(sys, registry);
    ASSERT_EQ(shell.Scripts(), cache::ScriptKind::Batch);
    const std::vector<std::string> lines =
        cache::CleanupScriptLines(cache::ScriptKind::Batch, false, true, places);
    shell.WriteScript(places.scriptPath, lines);
    const std::string text = platform::ScriptText(cache::ScriptKind::Batch, lines);

    const std::string bytes = ReadBytes(Widen(places.scriptPath));
    // The script text is widened first and then narrowed with CP_ACP, giving the bytes expected on
    // disk whatever the system's ANSI code page is.
    EXPECT_EQ(bytes, Narrow(Widen(text), CP_ACP));
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    // An empty line is CR LF CR LF and passes; two adjacent line feeds would mean a bare LF got
    // into the file.
    EXPECT_EQ(bytes.find("\n\n"), std::string::npos);

    ASSERT_NE(shell.StartScript(places.scriptPath, {}, places.systemDrive), 0u);
    // The script's disappearance is the signal that it has finished, so the checks on the data
    // files come after this wait.
    EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(Widen(places.scriptPath)); }))
        << "the script did not delete itself";
    EXPECT_FALSE(std::filesystem::exists(sol));
    EXPECT_TRUE(std::filesystem::exists(home / L"keep.txt"));
    // With an error code remove_all doesn't throw, so a leftover folder can't fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The dialog's controls as drawn: a label breaks its lines at CR, CR LF and LF (the dialog's
// hint has three lines), and the system's controls use the dialog's font, Tahoma 8 pt.
TEST(Win32Dialog, LabelsBreakLinesAndControlsUseTheDialogsFont) {
    Win32Application app;
    auto form = app.CreateForm({"THxzDialogTest", "dialog", {40, 40, 320, 200}, false});
    constexpr int kLine = 13;
    auto label = form->CreateLabel({10, 10, 280, 3 * kLine}, {"Tahoma", -11, 0});
    // CR LF must count as one break. Counted as two, it would push the third line to y 39, below
    // the label's 39 pixels, and leave the last band empty.
    label->SetCaption("First line of the hint\rSecond line\r\nThird line, with YES");
    auto check = form->CreateCheckBox({10, 60, 120, 17});
    auto edit = form->CreateEdit({10, 80, 120, 21});
    auto button = form->CreateButton({140, 80, 80, 25});
    auto memo = form->CreateMemo({10, 110, 280, 60});
    form->Show();
    HWND dialog = reinterpret_cast<HWND>(form->Handle());
    HWND text = FindWindowExW(dialog, nullptr, L"HxzLabel", nullptr);
    ASSERT_NE(text, nullptr);
    // RDW_UPDATENOW paints before the call returns, so the pixels can be read without running a
    // message loop.
    RedrawWindow(text, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);

    // Dark pixels of the text in each line's band.
    HDC dc = GetDC(text);
    int inBand[3] = {0, 0, 0};
    for (int y = 0; y < 3 * kLine; ++y) {
        for (int x = 0; x < 280; ++x) {
            const COLORREF pixel = GetPixel(dc, x, y);
            // GetPixel gives CLR_INVALID for a point outside the clipping region. The channel sum
            // runs from 0 for black to 765 for white, so below 300 counts as dark.
            if (pixel != CLR_INVALID &&
                GetRValue(pixel) + GetGValue(pixel) + GetBValue(pixel) < 300) {
                // Rows 0 to 12 fall in band 0, 13 to 25 in band 1 and 26 to 38 in band 2.
                ++inBand[y / kLine];
            }
        }
    }
    ReleaseDC(text, dc);
    for (int band = 0; band < 3; ++band) {
        EXPECT_GT(inBand[band], 10) << "line " << band + 1 << " shows no text";
    }

    int controls = 0;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[64] = {};
        GetClassNameW(child, className, 64);
        // The label was given its font explicitly and is checked by its pixels; the other controls
        // were created without one.
        if (std::wstring(className) == L"HxzLabel") {
            continue;
        }
        ++controls;
        auto font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
        LOGFONTW face{};
        // A control that was never sent a font answers WM_GETFONT with null, and GetObjectW then
        // returns 0.
        ASSERT_NE(GetObjectW(font, sizeof face, &face), 0) << Narrow(className);
        EXPECT_EQ(std::wstring(face.lfFaceName), L"Tahoma") << Narrow(className);
        // A negative height is the character height in pixels: 8 pt at 96 dpi is 8 * 96 / 72 =
        // 10.67, rounded to 11.
        EXPECT_EQ(face.lfHeight, -11) << Narrow(className);
    }
    // Check box, edit, button and memo. Without this count the loop would also pass if it found no
    // controls.
    EXPECT_EQ(controls, 4);
}
