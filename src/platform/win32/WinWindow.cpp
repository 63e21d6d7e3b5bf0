#include "platform/win32/WinWindow.h"

#include <set>

namespace hxz::platform::win32 {

void RegisterWindowClass(const std::wstring& name, WNDPROC procedure, HBRUSH background) {
    static std::set<std::wstring> registered;
    if (registered.contains(name)) {
        return;
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // Double clicks arrive as their own messages, which the launcher's filter looks for.
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The program icon, when the executable carries one under the conventional name.
    windowClass.hIcon = LoadIconW(instance, L"MAINICON");
    windowClass.hbrBackground =
        background != nullptr ? background : reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = name.c_str();
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw LastError("RegisterClassExW");
    }
    registered.insert(name);
}

HWND NextTabStop(HWND parent, HWND from, bool backward) {
    // The system's dialog navigation: children in the order of their creation, visible and
    // enabled ones with WS_TABSTOP, round from the last to the first. Where none has the style
    // it may hand back another child, which is no tab stop.
    HWND next = GetNextDlgTabItem(parent, from, backward ? TRUE : FALSE);
    if (next == nullptr || next == from || (GetWindowLongW(next, GWL_STYLE) & WS_TABSTOP) == 0) {
        return nullptr;
    }
    return next;
}

}  // namespace hxz::platform::win32
