// UTF-8 inside, UTF-16 at every Windows call: the conversions the backend shares.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace hxz::platform::win32 {

// Invalid UTF-8 becomes U+FFFD rather than failing: a text that reaches a window title or a
// path must never throw halfway through a message.
inline std::wstring Widen(std::string_view utf8, UINT codePage = CP_UTF8) {
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    const int needed = MultiByteToWideChar(codePage, 0, utf8.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(needed > 0 ? needed : 0), L'\0');
    if (needed > 0) {
        MultiByteToWideChar(codePage, 0, utf8.data(), size, out.data(), needed);
    }
    return out;
}

inline std::string Narrow(std::wstring_view utf16, UINT codePage = CP_UTF8) {
    if (utf16.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf16.size());
    const int needed =
        WideCharToMultiByte(codePage, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
    if (needed > 0) {
        WideCharToMultiByte(codePage, 0, utf16.data(), size, out.data(), needed, nullptr, nullptr);
    }
    return out;
}

// The text of a window (its caption), as UTF-8.
inline std::string WindowText(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    if (length <= 0) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return Narrow(text);
}

// A NUL-terminated text inside a fixed-size field of a system structure.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != '\0') {
        ++length;
    }
    return {field, length};
}

template <std::size_t N>
std::wstring_view FieldText(const wchar_t (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != L'\0') {
        ++length;
    }
    return {field, length};
}

}  // namespace hxz::platform::win32
