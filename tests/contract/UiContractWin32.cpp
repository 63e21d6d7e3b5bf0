// The contract suite on the Win32 backend (run under Wine on the build machine).
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
// clang-format on

#include "UiContract.h"
#include "platform/win32/Application.h"

namespace hxz::contract {

namespace {

class Win32Backend : public UiBackend {
public:
    std::unique_ptr<platform::Application> NewApplication() override {
        return std::make_unique<platform::win32::Win32Application>();
    }
    void Pump() override {
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    void PressTab(platform::Application& app, platform::Form& form, bool backward) override {
        BYTE keys[256]{};
        GetKeyboardState(keys);
        keys[VK_SHIFT] = backward ? 0x80 : 0;
        SetKeyboardState(keys);
        HWND target = GetFocus() != nullptr ? GetFocus() : reinterpret_cast<HWND>(form.Handle());
        PostMessageW(target, WM_KEYDOWN, VK_TAB, 0);
        // The key goes through the application's own loop, which comes to the task after it.
        bool done = false;
        app.Post([&done] { done = true; });
        static_cast<platform::win32::Win32Application&>(app).RunModalLoop(done);
        keys[VK_SHIFT] = 0;
        SetKeyboardState(keys);
    }
};

// Under Wine without a window manager every hidden window waits two seconds for one to
// answer: this program's windows are left unmanaged.
class WineUnmanagedWindows : public ::testing::Environment {
public:
    void SetUp() override {
        if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) {
            return;
        }
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER,
                            L"Software\\Wine\\AppDefaults\\hxz_ui_contract_tests.exe\\X11 Driver",
                            0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr) == ERROR_SUCCESS) {
            static constexpr wchar_t kNo[] = L"N";
            RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(kNo),
                           sizeof kNo);
            RegCloseKey(key);
        }
    }
};

}  // namespace

UiBackend& Backend() {
    static Win32Backend backend;
    return backend;
}

}  // namespace hxz::contract

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new hxz::contract::WineUnmanagedWindows);
    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    const int result = RUN_ALL_TESTS();
    OleUninitialize();
    return result;
}
