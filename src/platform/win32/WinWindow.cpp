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

}  // namespace hxz::platform::win32
