#include "platform/win32/WinWindow.h"

#include <algorithm>
#include <set>
#include <vector>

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
    // Children are kept in the order of their creation, the first created first.
    std::vector<HWND> stops;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (child == from || ((GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP) != 0 &&
                              IsWindowVisible(child) != FALSE && IsWindowEnabled(child) != FALSE)) {
            stops.push_back(child);
        }
    }
    if (backward) {
        std::reverse(stops.begin(), stops.end());
    }
    const auto at = std::find(stops.begin(), stops.end(), from);
    if (at == stops.end()) {
        return stops.empty() ? nullptr : stops.front();
    }
    const auto next = std::next(at) != stops.end() ? std::next(at) : stops.begin();
    return *next != from ? *next : nullptr;
}

}  // namespace hxz::platform::win32
