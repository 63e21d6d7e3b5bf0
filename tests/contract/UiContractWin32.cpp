// The contract suite on the Win32 backend (run under Wine on the build machine).
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
// clang-format on

#include "UiContract.h"
#include "WineUnmanagedWindows.h"
#include "platform/Controls.h"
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
    // The messages the system sends for pointer input, sent here directly: the window under
    // the point is asked where the point lies (WM_NCHITTEST, passed on to the parent while a
    // window answers HTTRANSPARENT); a client point gets the button messages, in the
    // coordinates of the window that holds the capture once there is one; an edge or the
    // caption gets what the system's own sizing and moving loop does with a drag there.
    void Click(platform::Application& /*app*/, platform::Form& form, int button, int x,
               int y) override {
        const Target target = TargetAt(form, x, y);
        if (target.area != HTCLIENT) {
            return;
        }
        const bool left = button == platform::kLeftButton;
        Send(target.window, left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, left ? MK_LBUTTON : MK_RBUTTON,
             Screen(form, x, y));
        Send(Receiver(form, x, y), left ? WM_LBUTTONUP : WM_RBUTTONUP, 0, Screen(form, x, y));
        Pump();
    }
    void DoubleClick(platform::Application& /*app*/, platform::Form& form, int x, int y) override {
        const Target target = TargetAt(form, x, y);
        if (target.area != HTCLIENT) {
            return;
        }
        const POINT at = Screen(form, x, y);
        Send(target.window, WM_LBUTTONDOWN, MK_LBUTTON, at);
        Send(Receiver(form, x, y), WM_LBUTTONUP, 0, at);
        const bool doubleClicks = (GetClassLongPtrW(target.window, GCL_STYLE) & CS_DBLCLKS) != 0;
        Send(target.window, doubleClicks ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON, at);
        Send(Receiver(form, x, y), WM_LBUTTONUP, 0, at);
        Pump();
    }
    void Drag(platform::Application& /*app*/, platform::Form& form, int x, int y, int dx,
              int dy) override {
        const Target target = TargetAt(form, x, y);
        HWND hwnd = reinterpret_cast<HWND>(form.Handle());
        if (target.area == HTCLIENT) {
            Send(target.window, WM_LBUTTONDOWN, MK_LBUTTON, Screen(form, x, y));
            const POINT end = Screen(form, x + dx, y + dy);
            Send(Receiver(form, x + dx, y + dy), WM_MOUSEMOVE, MK_LBUTTON, end);
            Send(Receiver(form, x + dx, y + dy), WM_LBUTTONUP, 0, end);
        } else if (target.window == hwnd) {
            RECT r{};
            GetWindowRect(hwnd, &r);
            const LRESULT area = target.area;
            const bool left = area == HTLEFT || area == HTTOPLEFT || area == HTBOTTOMLEFT;
            const bool right = area == HTRIGHT || area == HTTOPRIGHT || area == HTBOTTOMRIGHT;
            const bool top = area == HTTOP || area == HTTOPLEFT || area == HTTOPRIGHT;
            const bool bottom = area == HTBOTTOM || area == HTBOTTOMLEFT || area == HTBOTTOMRIGHT;
            if (area == HTCAPTION) {
                OffsetRect(&r, dx, dy);
            }
            r.left += left ? dx : 0;
            r.right += right ? dx : 0;
            r.top += top ? dy : 0;
            r.bottom += bottom ? dy : 0;
            SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
            SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
        }
        Pump();
    }

private:
    struct Target {
        HWND window;
        LRESULT area;
    };
    static POINT Screen(platform::Form& form, int x, int y) {
        POINT point{x, y};
        ClientToScreen(reinterpret_cast<HWND>(form.Handle()), &point);
        return point;
    }
    // The innermost shown window at the form's client point.
    static HWND WindowAt(platform::Form& form, int x, int y) {
        HWND window = reinterpret_cast<HWND>(form.Handle());
        POINT point{x, y};
        for (;;) {
            HWND child = ChildWindowFromPointEx(window, point, CWP_SKIPINVISIBLE);
            if (child == nullptr || child == window) {
                return window;
            }
            MapWindowPoints(window, child, &point, 1);
            window = child;
        }
    }
    static Target TargetAt(platform::Form& form, int x, int y) {
        const POINT screen = Screen(form, x, y);
        HWND window = WindowAt(form, x, y);
        for (;;) {
            const LRESULT area =
                SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
            HWND parent = GetParent(window);
            if (area != HTTRANSPARENT || parent == nullptr ||
                window == reinterpret_cast<HWND>(form.Handle())) {
                return {window, area == HTTRANSPARENT ? HTCLIENT : area};
            }
            window = parent;
        }
    }
    // Where the system sends pointer messages at the point: the capture's holder, if any.
    static HWND Receiver(platform::Form& form, int x, int y) {
        if (HWND capture = GetCapture()) {
            return capture;
        }
        return TargetAt(form, x, y).window;
    }
    static void Send(HWND window, UINT message, WPARAM keys, POINT screen) {
        ScreenToClient(window, &screen);
        SendMessageW(window, message, keys, MAKELPARAM(screen.x, screen.y));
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
    ::testing::AddGlobalTestEnvironment(new hxz::fake::WineUnmanagedWindows);
    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    const int result = RUN_ALL_TESTS();
    OleUninitialize();
    return result;
}
