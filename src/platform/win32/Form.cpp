/*
 * Runs the launcher's top-level windows: public calls act on the HWND, and the messages Windows
 * sends back arrive in HandleMessage, which updates the stored state and raises the form's events.
 * Both sides meet in state_, beforeMinimize_ and systemMaximized_, and changes go through
 * SetState, so a call and the size report it causes do not raise the same change twice. Bounds
 * passed in and out pair the outer top left corner with the client size, and OuterRect converts
 * them for Windows. Handlers that answer a question run through app_.Dispatch and leave their
 * answer in a captured local.
 */
#include "platform/win32/Form.h"

#include <algorithm>

#include "platform/win32/Application.h"
#include "platform/win32/Controls.h"
#include "platform/win32/WebBrowser.h"
#include "platform/win32/WinText.h"

namespace hxz::platform::win32 {
namespace {

// Outer window rectangle whose client area is bounds.
RECT OuterRect(const Rect& bounds, DWORD style, DWORD exStyle) {
    // Only the size of the adjusted rectangle is used. With a frame of 8 pixels and a caption, a
    // client of 800 x 600 may become {-8, -31, 808, 608}, which is 816 x 639; placed at (100, 50)
    // the result is {100, 50, 916, 689}. The negative corner is dropped because bounds.left and
    // bounds.top already mean the outer corner.
    RECT rect{0, 0, bounds.width, bounds.height};
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    return {bounds.left, bounds.top, bounds.left + (rect.right - rect.left),
            bounds.top + (rect.bottom - rect.top)};
}

}  // namespace

Win32Form::Win32Form(Win32Application& app, const FormSpec& design)
    : Form(app, design.owner), app_(app), className_(design.className), hitTest_(design.hitTest) {
    const std::wstring windowClass = Widen(design.className);
    RegisterWindowClass(windowClass, &RoutedWindowProc<Win32Form>);
    // WS_VISIBLE is left out, so the window starts hidden, in step with visible_, until Show is
    // called.
    const DWORD style =
        WS_CLIPCHILDREN | WS_POPUP | (design.borderless ? 0 : (WS_CAPTION | WS_SYSMENU));
    const DWORD exStyle = design.borderless ? 0 : WS_EX_DLGMODALFRAME;
    const RECT outer = OuterRect(design.bounds, style, exStyle);
    // Every form belongs to the application window, as in the classic toolkit: the
    // application holds the taskbar button, and minimising it hides all forms at once.
    HWND hwnd = CreateWindowExW(
        exStyle, windowClass.c_str(), Widen(design.caption).c_str(), style, outer.left, outer.top,
        outer.right - outer.left, outer.bottom - outer.top,
        design.owner != nullptr ? static_cast<Win32Form*>(design.owner)->Window() : app.Window(),
        nullptr, GetModuleHandleW(nullptr), this);
    // Throwing from the constructor means ~Win32Form does not run, so FormGone is not called for a
    // form that was never finished.
    if (hwnd == nullptr) {
        throw LastError("CreateWindowExW");
    }
    // Windows sends the first messages from inside CreateWindowExW, before window_ holds the
    // handle. Code that can run that early has to use the hwnd it is passed.
    window_.Reset(hwnd);
}

Win32Form::~Win32Form() {
    // Messages sent while the window is destroyed must not reach this half-gone object.
    Detach(window_.Get());
    // The window still exists at this point; window_ is torn down as a member after this body
    // ends.
    app_.FormGone(this);
}

void Win32Form::SetCaption(const std::string& caption) {
    SetWindowTextW(window_.Get(), Widen(caption).c_str());
}

std::string Win32Form::Caption() const {
    return WindowText(window_.Get());
}

// Reads the styles from the window rather than from the design, because SetColor and
// SetTaskbarButton change the extended style later. The move and resize come back as WM_MOVE and
// WM_SIZE, so onMove and onResize can run before this returns.
void Win32Form::SetBounds(const Rect& bounds) {
    HWND hwnd = window_.Get();
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    const RECT outer = OuterRect(bounds, style, exStyle);
    SetWindowPos(hwnd, nullptr, outer.left, outer.top, outer.right - outer.left,
                 outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The counterpart of SetBounds: outer corner with client size. The 816 x 639 window at (100, 50)
// from OuterRect reads back as {100, 50, 800, 600}, so a saved value can be handed to SetBounds
// without the form growing by its frame each time.
Rect Win32Form::Bounds() const {
    RECT outer{};
    RECT client{};
    GetWindowRect(window_.Get(), &outer);
    GetClientRect(window_.Get(), &client);
    return {outer.left, outer.top, client.right - client.left, client.bottom - client.top};
}

void Win32Form::Show() {
    if (visible_) {
        return;
    }
    // Set before any handler runs, so a Show called again from onShow or onActivate returns at
    // once.
    visible_ = true;
    // The application window owns the forms, so it comes up before the main form does.
    if (app_.MainForm() == this && app_.ShowMainForm()) {
        app_.ShowApplicationWindow();
    }
    // WM_ACTIVATE arrives inside ShowWindow, before it returns. While showing_ is set,
    // HandleMessage only notes the activation, which keeps the order onShow first, onActivate
    // second.
    showing_ = true;
    activatedWhileShowing_ = false;
    ShowWindow(window_.Get(), SW_SHOW);
    showing_ = false;
    Raise(events.onShow);
    // Stays false when Windows showed the form without activating it, and then onActivate is not
    // raised. The flag is cleared before the event so that a handler starts from a clean state.
    if (activatedWhileShowing_) {
        activatedWhileShowing_ = false;
        Raise(events.onActivate);
    }
}

void Win32Form::Hide() {
    if (!visible_) {
        return;
    }
    visible_ = false;
    ShowWindow(window_.Get(), SW_HIDE);
    Raise(events.onHide);
}

void Win32Form::SetColor(std::uint32_t color, bool keyed) {
    // The colour value is laid out as a COLORREF already (0x00BBGGRR).
    background_.Reset(CreateSolidBrush(color));
    HWND hwnd = window_.Get();
    LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    if (keyed) {
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
        // The window must already have WS_EX_LAYERED, or this call fails. Pixels of exactly this
        // colour then become transparent and let mouse clicks through.
        SetLayeredWindowAttributes(hwnd, color, 0, LWA_COLORKEY);
    } else if (keyed_) {
        // The style is removed only if colour keying was on, so WS_EX_LAYERED set for another
        // reason survives a plain change of colour.
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, exStyle & ~LONG_PTR{WS_EX_LAYERED});
    }
    keyed_ = keyed;
    // TRUE asks for an erase as well, so WM_ERASEBKGND fills the window with the new brush.
    InvalidateRect(hwnd, nullptr, TRUE);
}

PictureResult Win32Form::SetLayeredPicture(const std::string& pngBytes, std::uint8_t constantAlpha,
                                           int& width, int& height) {
    return ShowLayeredPicture(app_.gdiplus_, window_.Get(), pngBytes, constantAlpha, width, height);
}

std::unique_ptr<Label> Win32Form::CreateLabel(const Rect& bounds, const FontSpec& font) {
    return std::make_unique<Win32Label>(window_.Get(), bounds, font);
}

std::unique_ptr<ImageButton> Win32Form::CreateImageButton(const Rect& bounds) {
    return std::make_unique<Win32ImageButton>(app_, app_.gdiplus_, window_.Get(), bounds);
}

std::unique_ptr<WebBrowser> Win32Form::CreateWebBrowser(const Rect& bounds) {
    return std::make_unique<Win32WebBrowser>(app_, window_.Get(), bounds);
}

std::unique_ptr<WebBrowser> Win32Form::CreateWebBrowserSharing(const Rect& bounds,
                                                               WebBrowser& /*sibling*/) {
    return CreateWebBrowser(bounds);
}

void Win32Form::BeginDragMove() {
    // The system's own move loop, as a press on a caption starts it.
    ReleaseCapture();
    // Returns only when the drag has ended. The command comes back through WM_SYSCOMMAND as
    // 0xF012, which masks to SC_MOVE (0xF010), so SystemCommandAllowed lets it through without
    // asking the form. The capture has to be released first, or the pressed window would keep the
    // mouse from the move loop.
    SendMessageW(window_.Get(), WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
}

// Z-order changes leave activation alone: the launcher asks for the foreground on its own,
// and two forms whose activation handlers restack each other would otherwise activate each
// other without end.
void Win32Form::BringToTop() {
    SetWindowPos(window_.Get(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Win32Form::SetTopMost(bool topMost) {
    SetWindowPos(window_.Get(), topMost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool Win32Form::SetForeground() {
    if (IsForeground()) {
        return true;
    }
    // A lock left by another program would make the request fail silently.
    LockSetForegroundWindow(LSFW_UNLOCK);
    // Windows may still refuse, for instance when another program has the user's input; false
    // reports that.
    return SetForegroundWindow(window_.Get()) != FALSE;
}

void Win32Form::MouseDown(int button, LPARAM lParam) {
    // Works on a copy, so a handler that replaces events.onMouseDown does not destroy the function
    // it is running in.
    if (auto handler = events.onMouseDown) {
        // Coordinates are signed 16-bit values: with the mouse captured, a press 10 pixels left of
        // the form arrives as 0xFFF6 and must read as -10, not 65526.
        const int x = static_cast<short>(LOWORD(lParam));
        const int y = static_cast<short>(HIWORD(lParam));
        app_.Dispatch([&] { handler(button, x, y); });
    }
}

std::unique_ptr<ProgressBar> Win32Form::CreateProgressBar(const Rect& bounds) {
    return std::make_unique<Win32ProgressBar>(window_.Get(), bounds);
}

std::unique_ptr<CheckBox> Win32Form::CreateCheckBox(const Rect& bounds) {
    return std::make_unique<Win32CheckBox>(app_, window_.Get(), bounds);
}

std::unique_ptr<Edit> Win32Form::CreateEdit(const Rect& bounds) {
    return std::make_unique<Win32Edit>(app_, window_.Get(), bounds);
}

std::unique_ptr<Button> Win32Form::CreateButton(const Rect& bounds) {
    return std::make_unique<Win32Button>(app_, window_.Get(), bounds);
}

std::unique_ptr<Memo> Win32Form::CreateMemo(const Rect& bounds) {
    return std::make_unique<Win32Memo>(window_.Get(), bounds);
}

std::unique_ptr<Picture> Win32Form::CreatePicture(const Rect& bounds) {
    return std::make_unique<Win32Picture>(app_, app_.gdiplus_, window_.Get(), bounds);
}

// The only place that assigns state_. The new value is stored before the event, so a handler
// calling State() sees it, and setting the same state again raises nothing.
void Win32Form::SetState(WindowState state) {
    if (state != state_) {
        state_ = state;
        Raise(events.onStateChange);
    }
}

void Win32Form::Maximize(const Rect& bounds) {
    LeaveSystemMaximized();
    // Only the normal state is saved: a second Maximize would otherwise replace the bounds to go
    // back to with the maximised ones.
    if (state_ == WindowState::Normal) {
        normalBounds_ = Bounds();
    }
    // SW_RESTORE reports through WM_SIZE, which sets the state to beforeMinimize_. A form
    // minimised from Normal therefore raises onStateChange twice here, for Normal and then for
    // Maximized.
    if (state_ == WindowState::Minimized && visible_) {
        ShowWindow(window_.Get(), SW_RESTORE);
    }
    // Placed before the state changes, so an onStateChange handler that asks for Bounds() gets the
    // new ones.
    SetBounds(bounds);
    SetState(WindowState::Maximized);
}

void Win32Form::Minimize() {
    if (state_ == WindowState::Minimized) {
        return;
    }
    if (state_ == WindowState::Normal) {
        normalBounds_ = Bounds();
    }
    beforeMinimize_ = state_;
    // Set before ShowWindow: the SIZE_MINIMIZED report then finds the state already Minimized and
    // leaves beforeMinimize_ alone.
    SetState(WindowState::Minimized);
    if (visible_) {
        ShowWindow(window_.Get(), SW_MINIMIZE);
    }
}

void Win32Form::Restore() {
    // Undoes one step at a time: a form minimised while maximised comes back maximised, and a
    // second Restore makes it normal.
    if (state_ == WindowState::Minimized) {
        // SW_RESTORE would also display a window the launcher has hidden, so a hidden form only
        // changes its state.
        if (visible_) {
            ShowWindow(window_.Get(), SW_RESTORE);
        }
        // For a visible form the size report has usually done this already, and the call changes
        // nothing; for a hidden one it is what ends the minimised state.
        SetState(beforeMinimize_);
    } else if (state_ == WindowState::Maximized) {
        if (systemMaximized_) {
            // The system puts back the bounds it took the window from.
            LeaveSystemMaximized();
        } else {
            // The size report from this matches none of the WM_SIZE branches, since
            // systemMaximized_ is false and the state is not Minimized, so the state changes only
            // below.
            SetBounds(normalBounds_);
        }
        SetState(WindowState::Normal);
    }
}

void Win32Form::LeaveSystemMaximized() {
    if (!systemMaximized_) {
        return;
    }
    if (visible_ && IsZoomed(window_.Get())) {
        ShowWindow(window_.Get(), SW_RESTORE);  // its size report ends the maximised state
    }
    // Reached with the flag still set when the window was hidden or minimised and no size report
    // came. A minimised form keeps its Minimized state here.
    systemMaximized_ = false;
    if (state_ == WindowState::Maximized) {
        SetState(WindowState::Normal);
    }
}

// The size is that of the client area, and zero in both means no minimum. It takes effect when
// Windows next sends WM_GETMINMAXINFO; the form is not resized here.
void Win32Form::SetMinimumSize(int width, int height) {
    minimumSize_ = {width, height};
}

void Win32Form::SetTaskbarButton(bool shown) {
    HWND hwnd = window_.Get();
    LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    // Tool windows get no taskbar button. Only this bit changes, so WS_EX_LAYERED from SetColor is
    // kept.
    exStyle = shown ? (exStyle & ~LONG_PTR{WS_EX_TOOLWINDOW}) : (exStyle | WS_EX_TOOLWINDOW);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, exStyle);
}

void Win32Form::SendToBottom() {
    SetWindowPos(window_.Get(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Win32Form::RunModalLoop(const bool& done) {
    app_.RunModalLoop(done);
}

void Win32Form::WakeModalLoop() {
    // WM_NULL does nothing in itself, but its arrival ends a wait for messages, so a loop on this
    // thread can look at done again. Set done before calling this.
    PostMessageW(window_.Get(), WM_NULL, 0, 0);
}

bool Win32Form::SystemCommandAllowed(WPARAM command) {
    SystemCommand kind{};
    // Windows uses the low four bits for itself: a double click on the caption sends 0xF032, which
    // is SC_MAXIMIZE (0xF030) only after masking.
    switch (command & 0xFFF0) {
        case SC_MINIMIZE:
            kind = SystemCommand::Minimize;
            break;
        case SC_MAXIMIZE:
            kind = SystemCommand::Maximize;
            break;
        case SC_RESTORE:
            kind = SystemCommand::Restore;
            break;
        default:
            return true;
    }
    // Starts as true, so without a handler, or with one that leaves it alone, the system's own
    // handling runs.
    bool runDefault = true;
    if (const auto handler = events.onSystemCommand) {
        app_.Dispatch([&] { handler(kind, runDefault); });
    }
    return runDefault;
}

void Win32Form::MaximizedBounds(MINMAXINFO& info) const {
    const auto ask = events.onMaximizedBounds;
    if (!ask) {
        return;
    }
    // The handler starts from the system's proposal and may change any part of it. Its answer is
    // read as a client size and widened by the frame below.
    Rect bounds{info.ptMaxPosition.x, info.ptMaxPosition.y, info.ptMaxSize.x, info.ptMaxSize.y};
    app_.Dispatch([&] { ask(bounds); });
    HWND hwnd = window_.Get();
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    const RECT outer = OuterRect(bounds, style, exStyle);
    info.ptMaxPosition = {outer.left, outer.top};
    info.ptMaxSize = {outer.right - outer.left, outer.bottom - outer.top};
    // Windows caps a window at the track size, so it is raised to fit: 1920 with a maximised width
    // of 1936 becomes 1936. A larger limit is kept.
    info.ptMaxTrackSize.x = std::max(info.ptMaxTrackSize.x, info.ptMaxSize.x);
    info.ptMaxTrackSize.y = std::max(info.ptMaxTrackSize.y, info.ptMaxSize.y);
}

LRESULT Win32Form::HitTest(LPARAM lParam) const {
    // Screen coordinates are negative on a monitor left of the primary one: x = -1200 arrives as
    // 0xFB50 and would read as 64336 without the cast to short.
    POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ScreenToClient(window_.Get(), &point);
    HitArea area = HitArea::Client;
    const auto hitTest = hitTest_;
    app_.Dispatch([&] { area = hitTest(point.x, point.y); });
    // Answering with a caption or border code makes Windows run its own moving and sizing, even
    // for a form without a frame.
    switch (area) {
        case HitArea::Caption:
            return HTCAPTION;
        case HitArea::Left:
            return HTLEFT;
        case HitArea::Right:
            return HTRIGHT;
        case HitArea::Top:
            return HTTOP;
        case HitArea::Bottom:
            return HTBOTTOM;
        case HitArea::TopLeft:
            return HTTOPLEFT;
        case HitArea::TopRight:
            return HTTOPRIGHT;
        case HitArea::BottomLeft:
            return HTBOTTOMLEFT;
        case HitArea::BottomRight:
            return HTBOTTOMRIGHT;
        case HitArea::Client:
            break;
    }
    return HTCLIENT;
}

// Double buffering as the classic toolkit's forms do it: no separate erase, and the form's own
// drawing goes to a bitmap first. Child windows (labels, buttons, the browser) paint
// themselves; WS_CLIPCHILDREN keeps the form off their areas. WS_EX_COMPOSITED is not used:
// it would buffer the whole tree of windows, the browser control's own painting included,
// which that control does not follow, and the form may be a colour-keyed layered window.
void Win32Form::DoubleBufferingChanged() {
    InvalidateRect(window_.Get(), nullptr, FALSE);
}

void Win32Form::PaintBuffered(HWND hwnd) {
    PAINTSTRUCT paint{};
    // BeginPaint and EndPaint must both run even when there is nothing to draw, because they mark
    // the area as painted; otherwise WM_PAINT would keep coming.
    HDC dc = BeginPaint(hwnd, &paint);
    // The bitmap covers only the part to repaint. For {100, 50, 300, 150} it is 200 x 100, filled
    // from its own (0, 0) and copied to (100, 50).
    const RECT& area = paint.rcPaint;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (dc != nullptr && width > 0 && height > 0) {
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
        if (memory != nullptr && bitmap != nullptr) {
            HGDIOBJ old = SelectObject(memory, bitmap);
            const RECT local{0, 0, width, height};
            FillRect(memory, &local,
                     background_ ? background_.Get() : GetSysColorBrush(COLOR_BTNFACE));
            BitBlt(dc, area.left, area.top, width, height, memory, 0, 0, SRCCOPY);
            // A bitmap cannot be deleted while it is selected into a device context, so the old
            // one goes back in first.
            SelectObject(memory, old);
        }
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
        if (memory != nullptr) {
            DeleteDC(memory);
        }
    }
    EndPaint(hwnd, &paint);
}

HWND Win32Form::FocusTarget(HWND hwnd) const {
    // The remembered control may be gone by now. GetParent gives null for a dead handle, so the
    // comparison fails and the search falls back to the tab order, as it does for a hidden or
    // disabled control.
    if (focusedControl_ != nullptr && GetParent(focusedControl_) == hwnd &&
        IsWindowVisible(focusedControl_) != FALSE && IsWindowEnabled(focusedControl_) != FALSE) {
        return focusedControl_;
    }
    return NextTabStop(hwnd, nullptr, false);
}

// A case that returns has fully answered the message; one that breaks lets DefWindowProcW act on
// it too, after the form's events have run.
LRESULT Win32Form::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCHITTEST:
            if (hitTest_) {
                return HitTest(lParam);
            }
            break;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            if (minimumSize_.cx > 0 || minimumSize_.cy > 0) {
                const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
                const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
                const RECT outer =
                    OuterRect({0, 0, minimumSize_.cx, minimumSize_.cy}, style, exStyle);
                info->ptMinTrackSize = {outer.right - outer.left, outer.bottom - outer.top};
            }
            MaximizedBounds(*info);
            return 0;
        }
        case WM_COMMAND:
            // Menus and accelerators send WM_COMMAND with no window handle; only control
            // notifications are passed on, with their code from the high word.
            if (lParam != 0) {
                if (CommandTarget* target = FindCommandTarget(reinterpret_cast<HWND>(lParam))) {
                    target->Command(HIWORD(wParam));
                    return 0;
                }
            }
            break;
        case WM_SYSCOMMAND:
            if (!SystemCommandAllowed(wParam)) {
                return 0;  // the form handled it: the system's own handling does not run
            }
            // A second question, asked only after onSystemCommand has let the command through.
            // Minimize() calls ShowWindow directly and is not asked.
            if ((wParam & 0xFFF0) == SC_MINIMIZE && events.onMinimizeQuery) {
                bool allow = true;
                const auto query = events.onMinimizeQuery;
                app_.Dispatch([&] { query(allow); });
                if (!allow) {
                    return 0;  // answered as handled: the window stays where it is
                }
            }
            break;
        case WM_CLOSE:
            // The form only hides: the window class owning it decides when it goes.
            app_.Dispatch([this] { Close(); });
            return 0;
        case WM_SETFOCUS:
            // Handed on to the control that had the focus last, or else to the first one Tab
            // reaches; a form without such controls keeps it.
            if (HWND control = FocusTarget(hwnd)) {
                SetFocus(control);
                return 0;
            }
            break;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                // The focus is still on the old control at this moment. Only direct children that
                // Tab can reach are remembered, so a window deeper inside a control does not
                // replace the last one.
                HWND focus = GetFocus();
                if (focus != nullptr && GetParent(focus) == hwnd &&
                    (GetWindowLongW(focus, GWL_STYLE) & WS_TABSTOP) != 0) {
                    focusedControl_ = focus;
                }
            } else {
                app_.lastActive_ = hwnd;
                if (showing_) {
                    activatedWhileShowing_ = true;
                } else {
                    Raise(events.onActivate);
                }
            }
            // The default handling gives the focus to the activated form, which leads to
            // WM_SETFOCUS above and so to the remembered control.
            break;
        case WM_MOVE:
            // Raised for each step of a move; onMoveEnd below comes once, when the user's drag or
            // resize is over.
            Raise(events.onMove);
            break;
        case WM_EXITSIZEMOVE:
            Raise(events.onMoveEnd);
            break;
        // The order of the branches matters. A form maximised by the system and then minimised
        // keeps systemMaximized_ set with beforeMinimize_ at Maximized; when it comes back as
        // SIZE_MAXIMIZED, the second branch is skipped and the last one returns it to Maximized.
        case WM_SIZE:
            // Minimised or brought back by the user or the system.
            if (wParam == SIZE_MINIMIZED && state_ != WindowState::Minimized) {
                beforeMinimize_ = state_;
                SetState(WindowState::Minimized);
            } else if (wParam == SIZE_MAXIMIZED && !systemMaximized_) {
                // The system's own maximise (its command, a restore to the maximised state).
                systemMaximized_ = true;
                SetState(WindowState::Maximized);
            } else if (wParam == SIZE_RESTORED && systemMaximized_) {
                systemMaximized_ = false;
                SetState(WindowState::Normal);
            } else if (wParam != SIZE_MINIMIZED && state_ == WindowState::Minimized) {
                SetState(beforeMinimize_);
            }
            // Comes after the state change, so a resize handler reads the state that goes with the
            // new size.
            Raise(events.onResize);
            break;
        case WM_LBUTTONDOWN:
        // In a window class with double clicks enabled, the second press of a quick pair arrives
        // as this message instead of WM_LBUTTONDOWN, so both count as a press.
        case WM_LBUTTONDBLCLK:
            MouseDown(kLeftButton, lParam);
            break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            MouseDown(kRightButton, lParam);
            break;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
            MouseDown(kMiddleButton, lParam);
            break;
        // The system does not delete the returned brush; it stays with background_.
        case WM_CTLCOLORSTATIC:
            // Controls paint their background in the form's colour (see-through when keyed).
            return reinterpret_cast<LRESULT>(background_ ? background_.Get()
                                                         : GetSysColorBrush(COLOR_BTNFACE));
        case WM_PAINT:
            if (DoubleBuffered()) {
                PaintBuffered(hwnd);
                return 0;
            }
            break;
        case WM_ERASEBKGND:
            if (DoubleBuffered()) {
                return 1;  // WM_PAINT draws the background with the rest, off screen
            }
            if (background_) {
                RECT client{};
                GetClientRect(hwnd, &client);
                FillRect(reinterpret_cast<HDC>(wParam), &client, background_.Get());
                return 1;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace hxz::platform::win32
