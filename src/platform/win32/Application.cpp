#include "platform/win32/Application.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/Controls.h"
#include "platform/win32/Controls.h"
#include "platform/win32/Form.h"
#include "platform/win32/Timer.h"
#include "platform/win32/WebBrowser.h"
#include "platform/win32/WinText.h"
#include "platform/win32/WinWindow.h"

namespace hxz::platform::win32 {
namespace {

constexpr wchar_t kApplicationClass[] = L"HxzApplicationWindow";
// Wakes the loop for tasks posted from other threads.
constexpr UINT kWakeMessage = WM_APP + 1;

// The thread hook has no context argument; the one application that installed it is here.
Win32Application* g_hookApplication = nullptr;

QueuedMessage ToMessage(const MSG& msg) {
    QueuedMessage message;
    message.target = ToNative(msg.hwnd);
    message.native = &msg;
    switch (msg.message) {
        case WM_KEYDOWN:
            message.kind = QueuedMessage::Kind::KeyDown;
            message.key = static_cast<std::uint32_t>(msg.wParam);
            break;
        case WM_KEYUP:
            message.kind = QueuedMessage::Kind::KeyUp;
            message.key = static_cast<std::uint32_t>(msg.wParam);
            break;
        case WM_LBUTTONDBLCLK:
            message.kind = QueuedMessage::Kind::LeftDoubleClick;
            // The point's words are unsigned, as the message carries them.
            message.x = LOWORD(msg.lParam);
            message.y = HIWORD(msg.lParam);
            break;
        case WM_RBUTTONDOWN:
            message.kind = QueuedMessage::Kind::RightButtonDown;
            break;
        case WM_HOTKEY:
            message.kind = QueuedMessage::Kind::HotKey;
            message.key = HIWORD(msg.lParam);
            break;
        default:
            break;
    }
    return message;
}

// Moves the focus from a control of a form to the next one Tab reaches; false when target is
// no such control (a browser's inner window, for one, keeps Tab for its page).
bool MoveFocusOn(HWND target, bool backward) {
    HWND form = target != nullptr ? GetParent(target) : nullptr;
    if (form == nullptr || form != GetAncestor(target, GA_ROOT) ||
        (GetWindowLongW(target, GWL_STYLE) & WS_TABSTOP) == 0) {
        return false;
    }
    if (HWND next = NextTabStop(form, target, backward)) {
        SetFocus(next);
    }
    return true;
}

// Clicks the enabled, visible button of target's form that carries the mark.
bool ClickMarkedButton(HWND target, const wchar_t* mark) {
    HWND form = target != nullptr ? GetAncestor(target, GA_ROOT) : nullptr;
    if (form == nullptr) {
        return false;
    }
    struct Search {
        const wchar_t* mark;
        HWND found;
    } search{mark, nullptr};
    EnumChildWindows(
        form,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (GetPropW(child, s->mark) != nullptr && IsWindowVisible(child) &&
                IsWindowEnabled(child)) {
                s->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
        return false;
    }
    SendMessageW(search.found, BM_CLICK, 0, 0);
    return true;
}

}  // namespace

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

std::unique_ptr<Form> Win32Application::NewForm(const FormSpec& design) {
    return std::make_unique<Win32Form>(*this, design);
}

void Win32Application::MainFormChanged() {
    if (auto* form = static_cast<Win32Form*>(MainForm())) {
        HWND hwnd = form->Window();
        LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
        exStyle =
            ShowMainForm() ? (exStyle & ~LONG_PTR{WS_EX_TOOLWINDOW}) : (exStyle | WS_EX_TOOLWINDOW);
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, exStyle);
    }
}

void Win32Application::FormGone(Win32Form* form) {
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

std::vector<Rect> Win32Application::WorkAreas() const {
    std::vector<Rect> areas;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            auto* found = reinterpret_cast<std::vector<Rect>*>(data);
            MONITORINFO info{};
            info.cbSize = sizeof info;
            if (GetMonitorInfoW(monitor, &info)) {
                const RECT& r = info.rcWork;
                const Rect area{r.left, r.top, r.right - r.left, r.bottom - r.top};
                if ((info.dwFlags & MONITORINFOF_PRIMARY) != 0) {
                    found->insert(found->begin(), area);
                } else {
                    found->push_back(area);
                }
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&areas));
    if (areas.empty()) {
        areas.push_back(Screen());
    }
    return areas;
}

void Win32Application::RunModalLoop(const bool& done) {
    MSG msg{};
    while (!done && !terminated_) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // The quit message belongs to the outer loop.
            if (got == 0) {
                PostQuitMessage(static_cast<int>(msg.wParam));
            }
            break;
        }
        ProcessMessage(msg);
    }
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

void Win32Application::SetTitle(const std::string& title) {
    SetWindowTextW(window_.Get(), Widen(title).c_str());
}

std::string Win32Application::Title() const {
    return WindowText(window_.Get());
}

bool Win32Application::TopLevelWindowExists(const std::string& className) const {
    return FindWindowW(Widen(className).c_str(), nullptr) != nullptr;
}

void Win32Application::Run() {
    if (terminated_) {
        std::lock_guard<std::mutex> lock(postMutex_);
        loopEnded_ = true;
        posted_.clear();
        return;
    }
    running_ = true;
    if (MainForm() != nullptr && ShowMainForm()) {
        Form* form = MainForm();
        Dispatch([form] { form->Show(); });
    }
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ProcessMessage(msg);
    }
    running_ = false;
    terminated_ = true;
    std::lock_guard<std::mutex> lock(postMutex_);
    loopEnded_ = true;
    posted_.clear();
}

void Win32Application::ProcessMessage(MSG& msg) {
    // The loop's own wake-up is machinery, not a message of the launcher's.
    if (msg.hwnd == window_.Get() && msg.message == kWakeMessage) {
        RunPostedTasks();
        return;
    }
    // The launcher's own modal loops come here too; a message box runs the system's loop,
    // which no filter sees.
    FilterDecision decision;
    if (filter_) {
        const MessageFilter filter = filter_;  // may be replaced while it runs
        const QueuedMessage message = ToMessage(msg);
        Dispatch([&] { decision = filter(message); });
    }
    bool handled = decision.handled;
    if (decision.browser != nullptr) {
        // Every browser of this application is this backend's own.
        handled = static_cast<Win32WebBrowser*>(decision.browser)
                      ->RouteKeyboardMessage(msg, decision.translateAccelerator) &&
                  decision.handled;
    }
    // Enter and Escape click the form's default and cancel buttons, as in a dialog.
    if (!handled && msg.message == WM_KEYDOWN &&
        (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE)) {
        handled = ClickMarkedButton(
            msg.hwnd, msg.wParam == VK_RETURN ? kDefaultButtonProperty : kCancelButtonProperty);
    }
    // Tab and Shift+Tab move the focus between a form's controls; the control never sees them.
    if (!handled && msg.message == WM_KEYDOWN && msg.wParam == VK_TAB) {
        handled = MoveFocusOn(msg.hwnd, GetKeyState(VK_SHIFT) < 0);
    }
    // Every message left is dispatched normally: no browser's accelerators see it unless the
    // filter routed it there.
    if (!handled) {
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
    switch (box.buttons) {
        case MsgButtons::Ok:
            flags |= MB_OK;
            break;
        case MsgButtons::OkCancel:
            flags |= MB_OKCANCEL;
            break;
        case MsgButtons::YesNo:
            flags |= MB_YESNO;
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
    if (box.topMost) {
        flags |= MB_TOPMOST;
    }
    const bool endedBefore = terminated_;
    const int answer =
        MessageBoxW(ToHwnd(box.owner), Widen(box.text).c_str(), Widen(box.caption).c_str(), flags);
    // The end of the loop ends the box too, with whatever answer the system makes up.
    if (terminated_ && !endedBefore) {
        return DismissedResult(box.buttons);
    }
    MsgResult result = DismissedResult(box.buttons);
    switch (answer) {
        case IDOK:
            result = MsgResult::Ok;
            break;
        case IDCANCEL:
            result = MsgResult::Cancel;
            break;
        case IDYES:
            result = MsgResult::Yes;
            break;
        case IDNO:
            result = MsgResult::No;
            break;
        default:
            break;
    }
    return AnswerOf(box.buttons, result);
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

int Win32Application::HotKeyId(const std::string& name) {
    // Hot key identifiers of a program live below 0xC000, string atoms at 0xC000 and above:
    // the atom's offset into its range names the hot key.
    return static_cast<int>(GlobalAddAtomW(Widen(name).c_str())) - 0xC000;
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
        const QueuedMessage message = ToMessage(*msg);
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
        if (loopEnded_) {
            return;  // the windows a task would touch may be gone
        }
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

void Win32Application::PostWhenIdle(std::function<void()> task) {
    PostIdleLook(std::move(task), 0);
}

void Win32Application::PostIdleLook(std::function<void()> task, int looks) {
    Post([this, task = std::move(task), looks]() mutable {
        const DWORD pending =
            HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT | QS_POSTMESSAGE | QS_SENDMESSAGE));
        if (pending != 0 && looks < 100) {
            PostIdleLook(std::move(task), looks + 1);
            return;
        }
        task();
    });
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
                auto* main = static_cast<Win32Form*>(MainForm());
                target = main != nullptr ? main->Window() : nullptr;
            }
            if (target != nullptr && IsWindowVisible(target) && IsWindowEnabled(target)) {
                SetFocus(target);
            }
            return 0;
        }
        case WM_QUERYENDSESSION:
            // The session is about to end: the exit steps run now, without a swap, and the
            // loop ends; the session may go on.
            SessionEnds();
            return TRUE;
        case WM_ENDSESSION:
            // The process may be ended as soon as this returns.
            if (wParam != FALSE) {
                SessionEnds();
            }
            return 0;
        case WM_CLOSE:
            // Someone asked the application to close: that is a close of its main form.
            if (Form* form = MainForm()) {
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
