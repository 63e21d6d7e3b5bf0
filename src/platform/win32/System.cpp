#include "platform/win32/System.h"

// clang-format off
#include <windows.h>
#include <float.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/win32/WinHandles.h"
#include "platform/win32/WinText.h"

namespace hxz::platform::win32 {
namespace {

std::system_error LastError(const char* what) {
    return std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

void ThrowIfFailed(HRESULT result, const char* step) {
    if (FAILED(result)) {
        char text[96];
        std::snprintf(text, sizeof text, "shell link: %s failed (HRESULT 0x%08lX)", step,
                      static_cast<unsigned long>(result));
        throw std::runtime_error(text);
    }
}

// Calls a "fill this buffer, or tell me the size you need" function until the text fits.
template <typename Fill>
std::wstring GrowingBuffer(DWORD initial, Fill fill) {
    std::wstring buffer(initial, L'\0');
    for (;;) {
        const DWORD length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(std::max<std::size_t>(length + 1, buffer.size() * 2));
    }
}

}  // namespace

std::string Win32System::TempFolder() {
    const std::wstring path = GrowingBuffer(
        MAX_PATH + 1, [](wchar_t* out, DWORD size) { return GetTempPathW(size, out); });
    if (path.empty()) {
        throw LastError("GetTempPathW");
    }
    return Narrow(path);
}

std::string Win32System::ProgramPath() {
    // GetModuleFileNameW returns the buffer size, not the needed size, when the path is cut.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            throw LastError("GetModuleFileNameW");
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return Narrow(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::uint32_t Win32System::ProcessId() {
    return GetCurrentProcessId();
}

std::uint32_t Win32System::TickCount() {
    return GetTickCount();
}

LocalTime Win32System::Now() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

void Win32System::SeedRandom() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    std::seed_seq seed{static_cast<std::uint32_t>(GetTickCount()),
                       static_cast<std::uint32_t>(counter.QuadPart),
                       static_cast<std::uint32_t>(counter.QuadPart >> 32),
                       static_cast<std::uint32_t>(GetCurrentProcessId())};
    random_.seed(seed);
}

std::uint32_t Win32System::Random(std::uint32_t range) {
    if (range == 0) {
        return 0;
    }
    return std::uniform_int_distribution<std::uint32_t>(0, range - 1)(random_);
}

std::string Win32System::ExpandEnvironment(const std::string& text) {
    const std::wstring source = Widen(text);
    const DWORD needed = ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
    if (needed == 0) {
        throw LastError("ExpandEnvironmentStringsW");
    }
    std::wstring out(needed, L'\0');
    const DWORD written = ExpandEnvironmentStringsW(source.c_str(), out.data(), needed);
    if (written == 0 || written > needed) {
        throw LastError("ExpandEnvironmentStringsW");
    }
    out.resize(written - 1);
    return Narrow(out);
}

std::string Win32System::DesktopFolder() {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &path);
    // The shell hands out its buffer even on some failures; it is ours to free either way.
    const std::wstring folder = path != nullptr ? path : L"";
    CoTaskMemFree(path);
    if (FAILED(result) || folder.empty()) {
        throw std::system_error(static_cast<int>(result), std::system_category(),
                                "SHGetKnownFolderPath(Desktop)");
    }
    return Narrow(folder);
}

void Win32System::WriteShellLink(const ShellLinkSpec& shortcut) {
    // The caller's thread may be any thread; it gets OLE for exactly this operation.
    OleScope ole;
    if (ole.Result() != RPC_E_CHANGED_MODE) {
        // A thread already in the multithreaded apartment can still create the object.
        ThrowIfFailed(ole.Result(), "OleInitialize");
    }
    ComPtr<IShellLinkW> link;
    ThrowIfFailed(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   link.PutVoid()),
                  "CoCreateInstance(ShellLink)");
    ThrowIfFailed(link->SetPath(Widen(shortcut.target).c_str()), "SetPath");
    ThrowIfFailed(link->SetArguments(Widen(shortcut.arguments).c_str()), "SetArguments");
    ThrowIfFailed(link->SetWorkingDirectory(Widen(shortcut.workingDir).c_str()),
                  "SetWorkingDirectory");
    ThrowIfFailed(link->SetDescription(Widen(shortcut.description).c_str()), "SetDescription");
    ComPtr<IPersistFile> file;
    ThrowIfFailed(link.As(file), "QueryInterface(IPersistFile)");
    ThrowIfFailed(file->Save(Widen(shortcut.linkPath).c_str(), TRUE), "Save");
}

void Win32System::DebugOutput(const std::string& text) {
    OutputDebugStringW(Widen(text).c_str());
}

std::string Win32System::ToLogEncoding(const std::string& utf8) {
    // Characters outside the ANSI code page become the code page's default character.
    return Narrow(Widen(utf8), CP_ACP);
}

void Win32System::MaskFloatingPointExceptions() {
    // The launcher's x87 control word 0x133F masks every floating-point exception (and asks
    // for extended precision). On x64 the precision field cannot be set, and floating point
    // runs on SSE2: masking every exception kind is the whole effect that is left, and
    // _control87 applies it to both the x87 and the SSE2 control words. It applies to the
    // calling thread; threads started later begin with the runtime's default, which on x64
    // already masks everything.
    _control87(_MCW_EM, _MCW_EM);
}

bool Win32System::ShellOpen(const std::string& verb, const std::string& file,
                            const std::string& parameters, const std::string& folder,
                            NativeWindow owner) {
    const std::wstring wideVerb = Widen(verb);
    const std::wstring wideFile = Widen(file);
    const std::wstring wideParameters = Widen(parameters);
    const std::wstring wideFolder = Widen(folder);
    // Empty texts are passed as "none", so that the shell picks its default verb and folder.
    const auto orNull = [](const std::wstring& text) {
        return text.empty() ? nullptr : text.c_str();
    };
    const HINSTANCE result =
        ShellExecuteW(reinterpret_cast<HWND>(owner), orNull(wideVerb), wideFile.c_str(),
                      orNull(wideParameters), orNull(wideFolder), SW_SHOWNORMAL);
    // Values above 32 mean success; the handle is no real handle.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace hxz::platform::win32
