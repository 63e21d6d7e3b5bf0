// Profile files through the system's private-profile functions.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Config.h"
#include "platform/win32/WinHandles.h"
#include "platform/win32/WinText.h"

namespace hxz::platform {
namespace {

using win32::Narrow;
using win32::Widen;

// The private-profile functions cut every value to this buffer (2047 characters and the NUL).
constexpr DWORD kValueBuffer = 2048;

std::string ErrorText(const char* what, const std::string& path, DWORD error) {
    char code[32];
    std::snprintf(code, sizeof code, " (error %lu)", static_cast<unsigned long>(error));
    return std::string(what) + ": " + path + code;
}

// A file the profile functions create themselves is written in the ANSI code page, where
// text outside it turns into '?'. A file that starts with the UTF-16LE byte-order mark is
// kept in Unicode by the same functions, so new files are started that way.
void CreateUnicodeProfileFile(const std::wstring& path) {
    win32::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        // Someone else created it first, or the folder is missing: the write that follows
        // either works on the existing file or reports the failure.
        return;
    }
    static constexpr unsigned char kBom[] = {0xFF, 0xFE};
    DWORD written = 0;
    WriteFile(file.Get(), kBom, sizeof kBom, &written, nullptr);
}

class Win32ProfileFiles : public ProfileFiles {
public:
    std::string ReadString(const std::string& path, const std::string& section,
                           const std::string& key, const std::string& defaultValue) override {
        wchar_t buffer[kValueBuffer] = {};
        const DWORD length = GetPrivateProfileStringW(Widen(section).c_str(), Widen(key).c_str(),
                                                      Widen(defaultValue).c_str(), buffer,
                                                      kValueBuffer, Widen(path).c_str());
        std::wstring_view value(buffer, length);
        // A value cut at the buffer's end may end in half of a surrogate pair: the whole
        // character goes, as the portable reader never splits one.
        if (!value.empty() && value.back() >= 0xD800 && value.back() <= 0xDBFF) {
            value.remove_suffix(1);
        }
        return Narrow(value);
    }

    void WriteString(const std::string& path, const std::string& section, const std::string& key,
                     const std::string& value) override {
        RequireProfileLineText(section, key, value);
        const std::wstring widePath = Widen(path);
        if (GetFileAttributesW(widePath.c_str()) == INVALID_FILE_ATTRIBUTES) {
            CreateUnicodeProfileFile(widePath);
        }
        if (!WritePrivateProfileStringW(Widen(section).c_str(), Widen(key).c_str(),
                                        Widen(value).c_str(), widePath.c_str())) {
            throw std::runtime_error(ErrorText("cannot write profile file", path, GetLastError()));
        }
    }
};

}  // namespace

std::unique_ptr<ProfileFiles> CreateSystemProfileFiles() {
    return std::make_unique<Win32ProfileFiles>();
}

}  // namespace hxz::platform
