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
#include <atomic>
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

// One word of a command line in double quotes, so that CommandLineToArgvW and the C runtime
// read back exactly the word: backslashes before a quote, or before the closing quote, are
// doubled and inner quotes escaped.
void AppendQuoted(std::wstring& line, const std::wstring& word) {
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Whether the program is a command script, which the command interpreter runs: it reads
// quotes as on/off switches and backslashes as ordinary characters.
bool IsCommandScript(const std::string& program) {
    const std::size_t dot = program.find_last_of('.');
    if (dot == std::string::npos || program.find_first_of("\\/", dot) != std::string::npos) {
        return false;
    }
    std::string extension = program.substr(dot);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension == ".bat" || extension == ".cmd";
}

std::runtime_error WriteError(const std::string& path, DWORD code) {
    const std::string text = std::system_category().message(static_cast<int>(code));
    return std::runtime_error("cannot write " + path + ": " + text);
}

// A name in the target's folder that no other writer of this process or another picks.
std::wstring TemporaryBeside(const std::wstring& target) {
    static std::atomic<unsigned> counter{0};
    return target + L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(++counter);
}

// The bytes land in a temporary file beside the target, which then replaces it: the target is
// either the earlier file or the new one, never a part.
void ReplaceFile(const std::string& path, std::string_view bytes) {
    const std::wstring target = Widen(path);
    const std::wstring temporary = TemporaryBeside(target);
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw WriteError(path, GetLastError());
    }
    DWORD failure = ERROR_SUCCESS;
    std::size_t written = 0;
    while (written < bytes.size() && failure == ERROR_SUCCESS) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD done = 0;
        if (!WriteFile(file, bytes.data() + written, chunk, &done, nullptr)) {
            failure = GetLastError();
        }
        written += done;
    }
    if (failure == ERROR_SUCCESS && !FlushFileBuffers(file)) {
        failure = GetLastError();
    }
    if (!CloseHandle(file) && failure == ERROR_SUCCESS) {
        failure = GetLastError();
    }
    if (failure == ERROR_SUCCESS &&
        !MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failure = GetLastError();
    }
    if (failure != ERROR_SUCCESS) {
        DeleteFileW(temporary.c_str());
        throw WriteError(path, failure);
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

bool Win32System::SamePath(const std::string& a, const std::string& b) {
    const auto Long = [](const std::string& path) {
        const std::wstring wide = Widen(path);
        std::wstring expanded = GrowingBuffer(MAX_PATH + 1, [&wide](wchar_t* out, DWORD size) {
            return GetLongPathNameW(wide.c_str(), out, size);
        });
        // A path that does not exist (yet) keeps its spelling.
        return expanded.empty() ? wide : expanded;
    };
    const std::wstring longA = Long(a);
    const std::wstring longB = Long(b);
    return CompareStringOrdinal(longA.data(), static_cast<int>(longA.size()), longB.data(),
                                static_cast<int>(longB.size()), TRUE) == CSTR_EQUAL;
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
    std::lock_guard lock(randomLock_);
    random_.seed(seed);
}

std::uint32_t Win32System::Random(std::uint32_t range) {
    if (range == 0) {
        return 0;
    }
    std::lock_guard lock(randomLock_);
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

std::uint32_t Win32System::StartHidden(const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       const std::string& folder) {
    if (program.empty()) {
        return 0;
    }
    std::wstring line;
    AppendQuoted(line, Widen(program));
    const bool script = IsCommandScript(program);
    for (const std::string& argument : arguments) {
        line += L' ';
        if (!script) {
            AppendQuoted(line, Widen(argument));
            continue;
        }
        // The interpreter has no escape for a quote: an argument holding one could end its
        // quotes early and add commands, so such a start is refused.
        if (argument.find('"') != std::string::npos) {
            return 0;
        }
        line += L'"' + Widen(argument) + L'"';
    }
    const std::wstring wideFolder = Widen(folder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                        wideFolder.empty() ? nullptr : wideFolder.c_str(), &startup, &process)) {
        return 0;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return process.dwProcessId;
}

void Win32System::ExitProcessNow(int code) {
    PrepareAbruptEnd();
    ExitProcess(static_cast<UINT>(code));
}

void Win32System::WriteTextFile(const std::string& path, const std::string& utf8Text) {
    // Characters outside the ANSI code page become the code page's default character.
    ReplaceFile(path, Narrow(Widen(utf8Text), CP_ACP));
}

void Win32System::WriteBinaryFile(const std::string& path, std::string_view bytes) {
    ReplaceFile(path, bytes);
}

void Win32System::WriteProgramFile(const std::string& path, std::string_view bytes) {
    ReplaceFile(path, bytes);
}

bool Win32System::FileExists(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Win32System::CopyFileTo(const std::string& from, const std::string& to) {
    return CopyFileW(Widen(from).c_str(), Widen(to).c_str(), FALSE) != FALSE;
}

bool Win32System::MoveFileOver(const std::string& from, const std::string& to) {
    return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != FALSE;
}

bool Win32System::RemoveFile(const std::string& path) {
    return DeleteFileW(Widen(path).c_str()) != FALSE;
}

bool Win32System::CanReplaceFile(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    const std::wstring target = Widen(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return false;
    }
    // Made only when no file has the name, and gone with its handle.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::wstring probe = TemporaryBeside(target);
        HANDLE file = CreateFileW(
            probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    return false;
}

void Win32System::LowerCurrentThreadPriority() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
}

}  // namespace hxz::platform::win32
