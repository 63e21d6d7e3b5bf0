// Small pieces every window of the backend shares.
#pragma once

#include <windows.h>

#include <string>
#include <system_error>

#include "platform/Types.h"

namespace hxz::platform::win32 {

inline std::system_error LastError(const char* what) {
    return std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

inline HWND ToHwnd(NativeWindow window) {
    return reinterpret_cast<HWND>(window);
}
inline NativeWindow ToNative(HWND window) {
    return reinterpret_cast<NativeWindow>(window);
}

// Window classes live for the whole process: a class is registered on its first use only.
void RegisterWindowClass(const std::wstring& name, WNDPROC procedure, HBRUSH background = nullptr);

// Window procedure of a class whose objects answer their own messages: the object is handed
// over at creation (the creation parameter) and found again through the window's user data.
template <typename T>
LRESULT CALLBACK RoutedWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    try {
        return self->HandleMessage(hwnd, message, wParam, lParam);
    } catch (...) {
        // Nothing may unwind through the system's frames.
        return 0;
    }
}

// The child of parent that Tab reaches from the child `from` (Shift+Tab with backward): the
// next visible and enabled child with WS_TABSTOP in the order the children were created,
// round from the last to the first. From nullptr going forward, the first. nullptr when parent
// has no other such child.
HWND NextTabStop(HWND parent, HWND from, bool backward);

// Cuts the tie between a window and its object before the object goes.
inline void Detach(HWND hwnd) {
    if (hwnd != nullptr) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    }
}

}  // namespace hxz::platform::win32
