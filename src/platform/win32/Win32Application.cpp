#include "platform/win32/Win32Application.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/Controls.h"
#include "platform/win32/Win32Controls.h"
#include "platform/win32/Win32WebBrowser.h"
#include "platform/win32/Win32Window.h"
#include "platform/win32/WinText.h"

namespace hxz::platform::win32 {
namespace {

constexpr wchar_t kApplicationClass[] = L"HxzApplicationWindow";
// Wakes the loop for tasks posted from other threads.
constexpr UINT kWakeMessage = WM_APP + 1;

// The thread hook has no context argument; the one application that installed it is here.
Win32Application* g_hookApplication = nullptr;

Message ToMessage(const MSG& msg) {
    return {ToNative(msg.hwnd), msg.message, static_cast<std::uintptr_t>(msg.wParam),
            static_cast<std::intptr_t>(msg.lParam)};
}

// Outer window rectangle whose client area is bounds.
RECT OuterRect(const Rect& bounds, DWORD style, DWORD exStyle) {
    RECT rect{0, 0, bounds.width, bounds.height};
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    return {bounds.left, bounds.top, bounds.left + (rect.right - rect.left),
            bounds.top + (rect.bottom - rect.top)};
}

}  // namespace

// ----------------------------------------------------------------------------------------
// Forms

class Win32Form : public Form {
public:
    Win32Form(Win32Application& app, const FormSpec& design, bool isMain);
    ~Win32Form() override;
    Win32Form(const Win32Form&) = delete;
    Win32Form& operator=(const Win32Form&) = delete;

    NativeWindow Handle() const override { return ToNative(window_.Get()); }
    std::string ClassName() const override { return className_; }
    void SetCaption(const std::string& caption) override;
    std::string Caption() const override;
    void SetBounds(const Rect& bounds) override;
    Rect Bounds() const override;
    void Show() override;
    void Hide() override;
    bool Visible() const override { return visible_; }

protected:
    Application& Owner() const override;

public:
    void SetColor(std::uint32_t color, bool keyed) override;
    PictureResult SetLayeredPicture(const std::string& pngBytes, std::uint8_t constantAlpha,
                                    int& width, int& height) override;
    void BeginDragMove() override;
    void BringToTop() override;
    void SetTopMost(bool topMost) override;
    bool IsForeground() const override { return GetForegroundWindow() == window_.Get(); }
    bool SetForeground() override;

    std::unique_ptr<Label> CreateLabel(const Rect& bounds, const FontSpec& font) override;
    std::unique_ptr<ImageButton> CreateImageButton(const Rect& bounds) override;
    std::unique_ptr<WebBrowser> CreateWebBrowser(const Rect& bounds) override;

    HWND Window() const { return window_.Get(); }
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void Raise(const std::function<void()>& event);
    void MouseDown(int button, LPARAM lParam);

    Win32Application& app_;
    std::string className_;
    UniqueWindow window_;
    // Visibility as the launcher set it: a form hidden with its minimised application
    // still counts as shown, and shows again when the application is restored.
    bool visible_ = false;
    // Showing a window activates it at once; the activation is reported after onShow.
    bool showing_ = false;
    bool activatedWhileShowing_ = false;
    UniqueHandle<HBRUSH, BrushTraits> background_;
    bool keyed_ = false;
};

Win32Form::Win32Form(Win32Application& app, const FormSpec& design, bool isMain)
    : app_(app), className_(design.className) {
    const std::wstring windowClass = Widen(design.className);
    RegisterWindowClass(windowClass, &RoutedWindowProc<Win32Form>);
    const DWORD style =
        WS_CLIPCHILDREN | WS_POPUP | (design.borderless ? 0 : (WS_CAPTION | WS_SYSMENU));
    DWORD exStyle = design.borderless ? 0 : WS_EX_DLGMODALFRAME;
    if (isMain && !app.showMainForm_) {
        exStyle |= WS_EX_TOOLWINDOW;
    }
    const RECT outer = OuterRect(design.bounds, style, exStyle);
    // Every form belongs to the application window, as in the classic toolkit: the
    // application holds the taskbar button, and minimising it hides all forms at once.
    HWND hwnd =
        CreateWindowExW(exStyle, windowClass.c_str(), Widen(design.caption).c_str(), style,
                        outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                        app.Window(), nullptr, GetModuleHandleW(nullptr), this);
    if (hwnd == nullptr) {
        throw LastError("CreateWindowExW");
    }
    window_.Reset(hwnd);
}

Win32Form::~Win32Form() {
    // Messages sent while the window is destroyed must not reach this half-gone object.
    Detach(window_.Get());
    app_.FormGone(this);
}

void Win32Form::SetCaption(const std::string& caption) {
    SetWindowTextW(window_.Get(), Widen(caption).c_str());
}

std::string Win32Form::Caption() const {
    const int length = GetWindowTextLengthW(window_.Get());
    if (length <= 0) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window_.Get(), text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return Narrow(text);
}

void Win32Form::SetBounds(const Rect& bounds) {
    HWND hwnd = window_.Get();
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    const RECT outer = OuterRect(bounds, style, exStyle);
    SetWindowPos(hwnd, nullptr, outer.left, outer.top, outer.right - outer.left,
                 outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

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
    visible_ = true;
    if (app_.mainForm_ == this && app_.showMainForm_) {
        app_.ShowApplicationWindow();
    }
    showing_ = true;
    activatedWhileShowing_ = false;
    ShowWindow(window_.Get(), SW_SHOW);
    showing_ = false;
    if (events.onShow) {
        events.onShow();
    }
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
    if (events.onHide) {
        events.onHide();
    }
}

Application& Win32Form::Owner() const {
    return app_;
}

void Win32Form::SetColor(std::uint32_t color, bool keyed) {
    // The colour value is laid out as a COLORREF already (0x00BBGGRR).
    background_.Reset(CreateSolidBrush(color));
    HWND hwnd = window_.Get();
    LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    if (keyed) {
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
        SetLayeredWindowAttributes(hwnd, color, 0, LWA_COLORKEY);
    } else if (keyed_) {
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, exStyle & ~LONG_PTR{WS_EX_LAYERED});
    }
    keyed_ = keyed;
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

void Win32Form::BeginDragMove() {
    // The system's own move loop, as a press on a caption starts it.
    ReleaseCapture();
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
    return SetForegroundWindow(window_.Get()) != FALSE;
}

void Win32Form::Raise(const std::function<void()>& event) {
    if (event) {
        // A copy: the handler may replace the event or destroy the form.
        auto handler = event;
        app_.Dispatch(handler);
    }
}

void Win32Form::MouseDown(int button, LPARAM lParam) {
    if (auto handler = events.onMouseDown) {
        const int x = static_cast<short>(LOWORD(lParam));
        const int y = static_cast<short>(HIWORD(lParam));
        app_.Dispatch([&] { handler(button, x, y); });
    }
}

LRESULT Win32Form::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // The form only hides: the window class owning it decides when it goes.
            app_.Dispatch([this] { Close(); });
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) {
                app_.lastActive_ = hwnd;
                if (showing_) {
                    activatedWhileShowing_ = true;
                } else {
                    Raise(events.onActivate);
                }
            }
            break;
        case WM_MOVE:
            Raise(events.onMove);
            break;
        case WM_SIZE:
            Raise(events.onResize);
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            MouseDown(1, lParam);
            break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            MouseDown(2, lParam);
            break;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
            MouseDown(3, lParam);
            break;
        case WM_CTLCOLORSTATIC:
            // Controls paint their background in the form's colour (see-through when keyed).
            return reinterpret_cast<LRESULT>(background_ ? background_.Get()
                                                         : GetSysColorBrush(COLOR_BTNFACE));
        case WM_ERASEBKGND:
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

// ----------------------------------------------------------------------------------------
// Timers

class Win32Timer : public Timer {
public:
    Win32Timer(Win32Application& app, std::function<void()> onTimer)
        : app_(app), id_(app.nextTimerId_++), onTimer_(std::move(onTimer)) {
        app_.timers_[id_] = this;
    }
    ~Win32Timer() override {
        KillTimer(app_.Window(), id_);
        app_.timers_.erase(id_);
    }
    Win32Timer(const Win32Timer&) = delete;
    Win32Timer& operator=(const Win32Timer&) = delete;

    // As the classic toolkit timer: a new interval or a switch from off to on starts a
    // fresh interval; enabling an enabled timer changes nothing.
    void SetInterval(std::uint32_t ms) override {
        if (ms != interval_) {
            interval_ = ms;
            Update();
        }
    }
    std::uint32_t Interval() const override { return interval_; }
    void SetEnabled(bool enabled) override {
        if (enabled != enabled_) {
            enabled_ = enabled;
            Update();
        }
    }
    bool Enabled() const override { return enabled_; }

    void Fire() {
        if (!enabled_) {
            return;  // a tick already queued before the timer was switched off
        }
        // A copy: the handler may destroy this timer.
        auto handler = onTimer_;
        app_.Dispatch(handler);
    }

private:
    void Update() {
        KillTimer(app_.Window(), id_);
        if (enabled_ && interval_ > 0 && SetTimer(app_.Window(), id_, interval_, nullptr) == 0) {
            throw LastError("SetTimer");
        }
    }

    Win32Application& app_;
    UINT_PTR id_;
    std::function<void()> onTimer_;
    std::uint32_t interval_ = 1000;
    bool enabled_ = false;
};

// ----------------------------------------------------------------------------------------
// Application

Win32Application::Win32Application() {
    RegisterWindowClass(kApplicationClass, &RoutedWindowProc<Win32Application>);
    // A top-level window rather than a message-only one: it owns the hot key, the timers and
    // every form, and, once the main form shows, holds the taskbar button with a size of
    // zero, as the classic toolkit's application window does.
    HWND hwnd =
        CreateWindowExW(0, kApplicationClass, L"",
                        WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                        GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                        nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (hwnd == nullptr) {
        throw LastError("CreateWindowExW(application)");
    }
    window_.Reset(hwnd);
}

Win32Application::~Win32Application() {
    RemoveMessageHook();
    Detach(window_.Get());
}

std::unique_ptr<Form> Win32Application::CreateForm(const FormSpec& design) {
    const bool isMain = mainForm_ == nullptr;
    auto form = std::make_unique<Win32Form>(*this, design, isMain);
    if (isMain) {
        mainForm_ = form.get();
    }
    return form;
}

void Win32Application::SetShowMainForm(bool show) {
    showMainForm_ = show;
    if (mainForm_ != nullptr) {
        HWND hwnd = mainForm_->Window();
        LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
        exStyle = show ? (exStyle & ~LONG_PTR{WS_EX_TOOLWINDOW}) : (exStyle | WS_EX_TOOLWINDOW);
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, exStyle);
    }
}

Form* Win32Application::MainForm() const {
    return mainForm_;
}

void Win32Application::FormGone(Win32Form* form) {
    if (mainForm_ == form) {
        mainForm_ = nullptr;
    }
    if (lastActive_ == form->Window()) {
        lastActive_ = nullptr;
    }
}

void Win32Application::ShowApplicationWindow() {
    if (!IsWindowVisible(window_.Get())) {
        ShowWindow(window_.Get(), SW_SHOWNOACTIVATE);
    }
}

Rect Win32Application::Screen() const {
    return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void Win32Application::Minimize() {
    // The forms belong to the application window and hide with it.
    ShowWindow(window_.Get(), SW_MINIMIZE);
}

void Win32Application::Restore() {
    if (IsIconic(window_.Get())) {
        ShowWindow(window_.Get(), SW_RESTORE);
    }
}

bool Win32Application::TopLevelWindowExists(const std::string& className) const {
    return FindWindowW(Widen(className).c_str(), nullptr) != nullptr;
}

void Win32Application::Run() {
    if (terminated_) {
        return;
    }
    running_ = true;
    if (mainForm_ != nullptr && showMainForm_) {
        Win32Form* form = mainForm_;
        Dispatch([form] { form->Show(); });
    }
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ProcessMessage(msg);
    }
    running_ = false;
    terminated_ = true;
}

void Win32Application::ProcessMessage(MSG& msg) {
    // The loop's own wake-up is machinery, not a message of the launcher's.
    if (msg.hwnd == window_.Get() && msg.message == kWakeMessage) {
        RunPostedTasks();
        return;
    }
    bool handled = false;
    if (filter_) {
        const MessageFilter filter = filter_;  // may be replaced while it runs
        const Message message = ToMessage(msg);
        Dispatch([&] { filter(message, handled); });
    }
    // Keys for a page go to its browser control before they are translated into characters.
    if (!handled && !Win32WebBrowser::TranslateKey(msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void Win32Application::Terminate() {
    terminated_ = true;
    // Before the loop runs nothing is posted: a quit message left in the queue would end
    // the next message box instead.
    if (running_) {
        PostQuitMessage(0);
    }
}

MsgResult Win32Application::ShowMessageBox(const MessageBoxSpec& box) {
    UINT flags = 0;
    MsgResult failed = MsgResult::Cancel;  // the answer that changes nothing
    switch (box.buttons) {
        case MsgButtons::Ok:
            flags |= MB_OK;
            failed = MsgResult::Ok;
            break;
        case MsgButtons::OkCancel:
            flags |= MB_OKCANCEL;
            break;
        case MsgButtons::YesNo:
            flags |= MB_YESNO;
            failed = MsgResult::No;
            break;
        case MsgButtons::YesNoCancel:
            flags |= MB_YESNOCANCEL;
            break;
    }
    switch (box.icon) {
        case MsgIcon::None:
            break;
        case MsgIcon::Information:
            flags |= MB_ICONINFORMATION;
            break;
        case MsgIcon::Question:
            flags |= MB_ICONQUESTION;
            break;
        case MsgIcon::Warning:
            flags |= MB_ICONWARNING;
            break;
        case MsgIcon::Error:
            flags |= MB_ICONERROR;
            break;
    }
    if (box.defaultButton == 1) {
        flags |= MB_DEFBUTTON2;
    } else if (box.defaultButton == 2) {
        flags |= MB_DEFBUTTON3;
    }
    if (box.owner == 0) {
        // Without an owner the box still keeps the user away from this thread's windows.
        flags |= MB_TASKMODAL;
    }
    const int answer =
        MessageBoxW(ToHwnd(box.owner), Widen(box.text).c_str(), Widen(box.caption).c_str(), flags);
    switch (answer) {
        case IDOK:
            return MsgResult::Ok;
        case IDCANCEL:
            return MsgResult::Cancel;
        case IDYES:
            return MsgResult::Yes;
        case IDNO:
            return MsgResult::No;
        default:
            return failed;
    }
}

std::unique_ptr<TrayIcon> Win32Application::CreateTrayIcon() {
    return std::make_unique<Win32TrayIcon>(*this);
}

std::unique_ptr<PopupMenu> Win32Application::CreatePopupMenu() {
    return std::make_unique<Win32PopupMenu>(*this, window_.Get());
}

std::unique_ptr<Timer> Win32Application::CreateTimer(std::function<void()> onTimer) {
    return std::make_unique<Win32Timer>(*this, std::move(onTimer));
}

std::uint16_t Win32Application::AddGlobalAtom(const std::string& name) {
    return GlobalAddAtomW(Widen(name).c_str());
}

bool Win32Application::RegisterHotKey(int id, std::uint32_t modifiers, std::uint32_t virtualKey) {
    return ::RegisterHotKey(window_.Get(), id, modifiers, virtualKey) != FALSE;
}

void Win32Application::UnregisterHotKey(int id) {
    ::UnregisterHotKey(window_.Get(), id);
}

bool Win32Application::InstallMessageHook(MessageHook hook) {
    RemoveMessageHook();
    hook_ = std::move(hook);
    g_hookApplication = this;
    hookHandle_.Reset(SetWindowsHookExW(WH_GETMESSAGE, &Win32Application::GetMessageProc, nullptr,
                                        GetCurrentThreadId()));
    if (!hookHandle_) {
        hook_ = nullptr;
        g_hookApplication = nullptr;
        return false;
    }
    return true;
}

void Win32Application::RemoveMessageHook() {
    hookHandle_.Reset();
    hook_ = nullptr;
    if (g_hookApplication == this) {
        g_hookApplication = nullptr;
    }
}

LRESULT CALLBACK Win32Application::GetMessageProc(int code, WPARAM wParam, LPARAM lParam) {
    Win32Application* app = g_hookApplication;
    if (code == HC_ACTION && app != nullptr && app->hook_) {
        auto* msg = reinterpret_cast<MSG*>(lParam);
        const MessageHook hook = app->hook_;  // the hook may remove itself
        const Message message = ToMessage(*msg);
        bool swallow = false;
        app->Dispatch([&] { swallow = hook(message); });
        if (swallow) {
            msg->message = WM_NULL;
            return 1;
        }
    }
    return CallNextHookEx(app != nullptr ? app->hookHandle_.Get() : nullptr, code, wParam, lParam);
}

bool Win32Application::IsSelfOrDescendant(NativeWindow window, NativeWindow ancestor) const {
    HWND current = ToHwnd(window);
    HWND wanted = ToHwnd(ancestor);
    if (current == nullptr || wanted == nullptr) {
        return false;
    }
    // GetParent would also follow owners; only the parent chain counts here.
    HWND desktop = GetDesktopWindow();
    for (int guard = 0; current != nullptr && current != desktop && guard < 256; ++guard) {
        if (current == wanted) {
            return true;
        }
        current = GetAncestor(current, GA_PARENT);
    }
    return false;
}

void Win32Application::Post(std::function<void()> task) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        posted_.push_back(std::move(task));
        if (!wakePending_) {
            wakePending_ = true;
            wake = true;
        }
    }
    // One wake-up message serves every task queued before the loop gets to it.
    if (wake && !PostMessageW(window_.Get(), kWakeMessage, 0, 0)) {
        std::lock_guard<std::mutex> lock(postMutex_);
        wakePending_ = false;
    }
}

void Win32Application::RunPostedTasks() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        tasks.swap(posted_);
        wakePending_ = false;
    }
    for (const auto& task : tasks) {
        Dispatch(task);
    }
}

LRESULT Win32Application::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER: {
            auto found = timers_.find(wParam);
            if (found != timers_.end()) {
                found->second->Fire();
            }
            return 0;
        }
        case kWakeMessage:
            // Also reached from the modal loops of message boxes.
            RunPostedTasks();
            return 0;
        case WM_SIZE:
            // The system hides the forms of a minimised owner by itself; Wine does not, and
            // asking for it once more is harmless.
            if (wParam == SIZE_MINIMIZED) {
                ShowOwnedPopups(hwnd, FALSE);
            } else if (wParam == SIZE_RESTORED) {
                ShowOwnedPopups(hwnd, TRUE);
            }
            break;
        case WM_SETFOCUS: {
            // Activated from its taskbar button: the form that was active takes over.
            HWND target = lastActive_;
            if (target == nullptr || !IsWindowVisible(target) || !IsWindowEnabled(target)) {
                target = mainForm_ != nullptr ? mainForm_->Window() : nullptr;
            }
            if (target != nullptr && IsWindowVisible(target) && IsWindowEnabled(target)) {
                SetFocus(target);
            }
            return 0;
        }
        case WM_CLOSE:
            // Someone asked the application to close: that is a close of its main form.
            if (Win32Form* form = mainForm_) {
                Dispatch([form] { form->Close(); });
            } else {
                Terminate();
            }
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace hxz::platform::win32
