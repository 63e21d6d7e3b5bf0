/*
 * Builds the form's small Win32 widgets: self-painted label, image button and picture, a popup
 * menu, a tray icon, and wrappers around system controls. The self-painted ones hold a ChildWindow
 * whose messages come back to the object's HandleMessage; setters change state and invalidate, and
 * WM_PAINT draws from that state. System controls paint themselves; a window property leads from
 * their handle back to the CommandTarget whose Command receives the notification code. User
 * actions reach the callbacks through Application::Dispatch. Windows and menus are created in the
 * constructors, which throw when creation fails, so later methods work with an existing handle.
 */
#include "platform/win32/Controls.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>

#include "platform/win32/WinText.h"
#include "platform/win32/WinWindow.h"

namespace hxz::platform::win32 {
namespace {

constexpr wchar_t kLabelClass[] = L"HxzLabel";
constexpr wchar_t kImageButtonClass[] = L"HxzImageButton";
constexpr wchar_t kTrayClass[] = L"HxzTrayWindow";
// The shell sends this message to the tray window for mouse activity on the icon; Notify registers
// it and HandleMessage compares against it, so both must use the same value.
constexpr UINT kTrayCallback = WM_APP + 2;
constexpr UINT kTrayIconId = 1;
// The dialog font's character height: Tahoma 8 pt at 96 dots per inch.
constexpr int kDialogFontHeight = -11;

// The caption with every line break (CR LF, CR or LF) as CR LF, which the text drawing breaks
// lines at.
std::wstring WithLineBreaks(const std::wstring& text) {
    // For example "a\r\nb\nc\rd" comes out with three CR LF pairs. A CR directly followed by LF is
    // one break, while LF followed by CR counts as two.
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' || text[i] == L'\n') {
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
                // Steps over the LF of a pair, which would otherwise be met on the next round and
                // give a second break.
                ++i;
            }
            out += L"\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

// The parent form's colour, as it answers its controls.
HBRUSH ParentBrush(HWND hwnd, HDC dc) {
    // The parent may also change text colour and background mode on the DC it is handed, so
    // callers set their own after this call. The brush stays the property of the parent or the
    // system and is not deleted here.
    auto brush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(hwnd), WM_CTLCOLORSTATIC,
                                                       reinterpret_cast<WPARAM>(dc),
                                                       reinterpret_cast<LPARAM>(hwnd)));
    return brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE);
}

// Pairs BeginPaint with EndPaint on every way out of a WM_PAINT handler. Without BeginPaint the
// update region would stay invalid and Windows would keep sending WM_PAINT.
class PaintScope {
public:
    explicit PaintScope(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &paint_)) {}
    ~PaintScope() { EndPaint(hwnd_, &paint_); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    HDC Dc() const { return dc_; }

private:
    HWND hwnd_;
    // Must stay declared before dc_: members are initialized in declaration order, and BeginPaint,
    // called while initializing dc_, fills this structure. The other way round, the braces would
    // wipe what EndPaint needs.
    PAINTSTRUCT paint_{};
    HDC dc_;
};

}  // namespace

// ----------------------------------------------------------------------------------------

ChildWindow::ChildWindow(HWND parent, const wchar_t* windowClass, WNDPROC procedure,
                         const Rect& bounds, void* self, HBRUSH background) {
    RegisterWindowClass(windowClass, procedure, background);
    // The self pointer travels as the creation parameter, so the window procedure can tie the new
    // window to its object while creation is still under way.
    HWND hwnd = CreateWindowExW(0, windowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                bounds.left, bounds.top, bounds.width, bounds.height, parent,
                                nullptr, GetModuleHandleW(nullptr), self);
    if (hwnd == nullptr) {
        throw LastError("CreateWindowExW(control)");
    }
    window_.Reset(hwnd);
}

ChildWindow::~ChildWindow() {
    // Runs while window_ still holds the handle; the member itself is destroyed after this body.
    Detach(window_.Get());
}

void ChildWindow::SetBounds(const Rect& bounds) {
    SetWindowPos(window_.Get(), nullptr, bounds.left, bounds.top, bounds.width, bounds.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect ChildWindow::Bounds() const {
    RECT r{};
    GetWindowRect(window_.Get(), &r);
    // GetWindowRect answers in screen coordinates, SetBounds takes the parent's client
    // coordinates. With the parent's client origin at (100, 200), a screen rectangle (110,
    // 220)-(160, 240) becomes left 10, top 20, width 50, height 20. Both corners are mapped in one
    // call, so the count is 2.
    MapWindowPoints(HWND_DESKTOP, GetParent(window_.Get()), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void ChildWindow::SetVisible(bool visible) {
    // SW_SHOWNA shows the window without activating it, so the focus stays where it was.
    ShowWindow(window_.Get(), visible ? SW_SHOWNA : SW_HIDE);
}

bool ChildWindow::Visible() const {
    // Reads the window's own style bit. IsWindowVisible would also answer false while a parent is
    // hidden, although this control had been set visible.
    return (GetWindowLongPtrW(window_.Get(), GWL_STYLE) & WS_VISIBLE) != 0;
}

// ----------------------------------------------------------------------------------------

Win32Label::Win32Label(HWND parent, const Rect& bounds, const FontSpec& font)
    : color_(font.color),
      font_(CreateFontW(font.height, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, Widen(font.name).c_str())),
      window_(parent, kLabelClass, &RoutedWindowProc<Win32Label>, bounds, this) {}

void Win32Label::SetCaption(const std::string& caption) {
    caption_ = caption;
    // The drawn form is prepared once here rather than at each paint; caption_ keeps the text as
    // it was given.
    wideCaption_ = WithLineBreaks(Widen(caption));
    InvalidateRect(window_.Get(), nullptr, TRUE);
}

LRESULT Win32Label::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // painted whole in WM_PAINT
        case WM_PAINT: {
            PaintScope paint(hwnd);
            RECT client{};
            GetClientRect(hwnd, &client);
            // Drawn off screen first: a new caption never shows the cleared label in between.
            HDC memory = CreateCompatibleDC(paint.Dc());
            // Made from the window's DC, not from the memory DC: a fresh memory DC holds a 1 by 1
            // monochrome bitmap, and a bitmap compatible with that would lose all colour.
            HBITMAP bitmap = CreateCompatibleBitmap(paint.Dc(), client.right, client.bottom);
            HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
            FillRect(memory, &client, ParentBrush(hwnd, memory));
            // Set after ParentBrush, since the parent may have put its own colours into the same
            // DC. Transparent mode keeps the text from painting boxes over the background.
            SetBkMode(memory, TRANSPARENT);
            SetTextColor(memory, color_);
            HGDIOBJ oldFont =
                SelectObject(memory, font_ ? font_.Get() : GetStockObject(DEFAULT_GUI_FONT));
            // DT_NOPREFIX draws an ampersand as itself instead of underlining the next letter.
            // Without DT_WORDBREAK a long line is cut at the edge, so lines break just where the
            // caption has breaks.
            DrawTextW(memory, wideCaption_.c_str(), static_cast<int>(wideCaption_.size()), &client,
                      DT_LEFT | DT_TOP | DT_NOPREFIX);
            SelectObject(memory, oldFont);
            BitBlt(paint.Dc(), 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
            // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
            // first.
            SelectObject(memory, oldBitmap);
            DeleteObject(bitmap);
            DeleteDC(memory);
            return 0;
        }
        case WM_NCHITTEST:
            // Like a label of the classic toolkit: clicks belong to the form beneath.
            return HTTRANSPARENT;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// ----------------------------------------------------------------------------------------

Win32ImageButton::Win32ImageButton(Application& app, GdiplusSession& gdiplus, HWND parent,
                                   const Rect& bounds)
    : app_(app),
      gdiplus_(gdiplus),
      window_(parent, kImageButtonClass, &RoutedWindowProc<Win32ImageButton>, bounds, this) {}

bool Win32ImageButton::SetPicture(Picture which, const std::string& imageBytes) {
    // Decoded into a local first: when the bytes are no usable image, the picture already in the
    // slot stays and the button is left as it was.
    auto picture = DecodedPicture::Decode(gdiplus_, imageBytes);
    if (!picture) {
        return false;
    }
    pictures_[static_cast<std::size_t>(which)] = std::move(picture);
    ApplyAutoSize();
    InvalidateRect(window_.Get(), nullptr, TRUE);
    return true;
}

void Win32ImageButton::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    ApplyAutoSize();
}

void Win32ImageButton::ApplyAutoSize() {
    // The normal picture alone sets the size, so hovering or pressing never resizes the button.
    // Until it is loaded the given bounds stay, and SetPicture calls this again once it arrives.
    const auto& normal = pictures_[static_cast<std::size_t>(Picture::Normal)];
    if (autoSize_ && normal) {
        SetWindowPos(window_.Get(), nullptr, 0, 0, normal->Width(), normal->Height(),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void Win32ImageButton::Repaint() {
    InvalidateRect(window_.Get(), nullptr, TRUE);
    // Sends WM_PAINT at once instead of waiting until the message queue is otherwise empty, so the
    // button is up to date when this returns.
    UpdateWindow(window_.Get());
}

void Win32ImageButton::SetHint(const std::string& hint) {
    HWND button = window_.Get();
    // The tooltip window is created with the first hint that has text; a button that never gets
    // one costs no extra window. If creation fails the button goes on without a hint, and the next
    // call tries again.
    if (!tooltip_) {
        if (hint.empty()) {
            return;
        }
        tooltip_.Reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                       WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, button, nullptr,
                                       GetModuleHandleW(nullptr), nullptr));
        if (!tooltip_) {
            return;
        }
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // TTF_IDISHWND says that uId is a window handle, so the whole button is the tool area.
        // TTF_SUBCLASS lets the tooltip watch the button's mouse messages itself, with nothing to
        // relay in HandleMessage.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = button;
        tool.uId = reinterpret_cast<UINT_PTR>(button);
        tool.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(tooltip_.Get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    std::wstring text = Widen(hint);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // The tool is looked up by the pair of hwnd and uId, so both must equal the values used when
    // it was added, or the new text goes nowhere.
    tool.hwnd = button;
    tool.uId = reinterpret_cast<UINT_PTR>(button);
    tool.lpszText = text.data();
    SendMessageW(tooltip_.Get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    // An empty hint switches the existing tooltip off but keeps it, so a later hint needs just a
    // new text and this switch.
    SendMessageW(tooltip_.Get(), TTM_ACTIVATE, !hint.empty(), 0);
}

const DecodedPicture* Win32ImageButton::Current() const {
    const auto pick = [this](Picture which) {
        return pictures_[static_cast<std::size_t>(which)].get();
    };
    const DecodedPicture* picture = nullptr;
    // Pressed with the pointer on the button shows Pressed; pressed but dragged off shows Hover,
    // the sign that letting go there will not click. A missing picture falls back to Normal, not
    // to the next state, and the result is null when Normal is missing too.
    if (pressed_ && hover_) {
        picture = pick(Picture::Pressed);
    } else if (hover_ || pressed_) {
        picture = pick(Picture::Hover);
    }
    return picture != nullptr ? picture : pick(Picture::Normal);
}

void Win32ImageButton::Paint(HWND hwnd) {
    PaintScope paint(hwnd);
    RECT client{};
    GetClientRect(hwnd, &client);
    // Drawn off screen first so that hovering never flickers.
    HDC memory = CreateCompatibleDC(paint.Dc());
    HBITMAP bitmap = CreateCompatibleBitmap(paint.Dc(), client.right, client.bottom);
    HGDIOBJ old = SelectObject(memory, bitmap);
    FillRect(memory, &client, ParentBrush(hwnd, memory));
    if (const DecodedPicture* picture = Current()) {
        picture->Draw(memory, 0, 0);
    }
    BitBlt(paint.Dc(), 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

// Reports a released button with its position in both client and screen coordinates. The
// application and the callback come in as arguments so that the caller chooses which copy of the
// callback is used.
void Win32ImageButton::MouseUp(Application& app,
                               const std::function<void(int, Point, Point)>& handler, HWND hwnd,
                               int button, LPARAM lParam) {
    if (!handler) {
        return;
    }
    // The casts to short keep the sign: while the mouse is captured, a point 5 pixels left of the
    // button arrives as 0xFFFB, which must read as -5 and not 65531.
    const Point at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    POINT screen{at.x, at.y};
    ClientToScreen(hwnd, &screen);
    // Captures locals by reference, which relies on Dispatch having run the function by the time
    // it returns.
    app.Dispatch([&] { handler(button, at, {screen.x, screen.y}); });
}

LRESULT Win32ImageButton::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCHITTEST: {
            // HTTRANSPARENT makes Windows try the windows beneath this one in the same thread, so
            // the button gets neither hover nor clicks while this is set.
            if (passesPointer_) {
                return HTTRANSPARENT;
            }
            // The form's sizing band wins over the button: where the form answers an edge or
            // a corner, the point is the form's.
            const LRESULT formHit = SendMessageW(GetParent(hwnd), WM_NCHITTEST, wParam, lParam);
            // WM_NCHITTEST carries screen coordinates, so the form can be asked with the same
            // parameters. The edge and corner codes are consecutive, HTLEFT (10) to HTBOTTOMRIGHT
            // (17), which is why one range check covers all eight.
            if (formHit >= HTLEFT && formHit <= HTBOTTOMRIGHT) {
                return HTTRANSPARENT;
            }
            return HTCLIENT;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_MOUSEMOVE: {
            RECT client{};
            GetClientRect(hwnd, &client);
            const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            // Tested rather than assumed: during a press the capture delivers moves from outside
            // the button as well.
            const bool over = PtInRect(&client, at) != FALSE;
            if (over != hover_) {
                hover_ = over;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            if (over && !pressed_) {
                // A leave request is used up when WM_MOUSELEAVE arrives, so it is renewed while
                // the pointer moves over the button. During a press it is not needed, as captured
                // moves already tell when the pointer goes off.
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
                TrackMouseEvent(&track);
            }
            return 0;
        }
        case WM_MOUSELEAVE:
            if (!pressed_ && hover_) {
                hover_ = false;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        case WM_LBUTTONDOWN:
        // The second press of a quick pair arrives as a double click instead of a button-down;
        // handling both alike makes two fast clicks count as two.
        case WM_LBUTTONDBLCLK:
            pressed_ = true;
            hover_ = true;
            // The capture brings the button-up here even when the mouse is let go outside, so the
            // pressed state does not get stuck.
            SetCapture(hwnd);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_LBUTTONUP: {
            // A release without a press of our own, for example one begun elsewhere or cancelled
            // by losing the capture, reports nothing.
            if (!pressed_) {
                return 0;
            }
            const bool click = hover_;
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED before it returns; that
            // case then finds no press to cancel.
            pressed_ = false;
            ReleaseCapture();
            InvalidateRect(hwnd, nullptr, FALSE);
            // Copies, taken before any handler runs: the click may destroy the button.
            const auto handler = onClick;
            const auto mouseUp = onMouseUp;
            // Letting go outside is no click, yet the mouse-up callback is still told. When both
            // apply, the click comes first.
            if (click && handler) {
                app_.Dispatch(handler);
            }
            MouseUp(app_, mouseUp, hwnd, kLeftButton, lParam);
            return 0;
        }
        case WM_RBUTTONUP:
            MouseUp(app_, onMouseUp, hwnd, kRightButton, lParam);
            return 0;
        case WM_MBUTTONUP:
            MouseUp(app_, onMouseUp, hwnd, kMiddleButton, lParam);
            return 0;
        case WM_CAPTURECHANGED:
            // Another window took the capture in the middle of a press. The press is dropped, and
            // a later button-up does not count as a click.
            if (pressed_) {
                pressed_ = false;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// ----------------------------------------------------------------------------------------

Win32PopupMenu::Win32PopupMenu(Application& app, HWND owner)
    : app_(app), owner_(owner), menu_(::CreatePopupMenu()) {
    if (!menu_) {
        throw LastError("CreatePopupMenu");
    }
}

int Win32PopupMenu::AddItem(const std::string& caption, const std::string& shortcutText,
                            std::function<void()> onClick) {
    const int index = ItemCount();
    // Entries in items_ and in the native menu must be added together: Render and PopupAt rely on
    // both having the same positions.
    items_.push_back({caption, shortcutText, std::move(onClick)});
    // Command identifiers are the item's position plus one: zero means "no choice".
    AppendMenuW(menu_.Get(), MF_STRING, static_cast<UINT_PTR>(index + 1), L"");
    Render(index);
    return index;
}

void Win32PopupMenu::AddSeparator() {
    // The separator takes a place in items_ too, so indexes after it still match the native menu.
    // Its command identifier is 0, which PopupAt reads as no choice.
    items_.push_back({"-", "", nullptr});
    AppendMenuW(menu_.Get(), MF_SEPARATOR, 0, nullptr);
}

void Win32PopupMenu::SetItemCaption(int index, const std::string& caption) {
    // at() throws std::out_of_range for a bad index; a negative one turns into a huge unsigned
    // value and is caught the same way.
    items_.at(static_cast<std::size_t>(index)).caption = caption;
    Render(index);
}

std::string Win32PopupMenu::ItemCaption(int index) const {
    return items_.at(static_cast<std::size_t>(index)).caption;
}

void Win32PopupMenu::Render(int index) {
    const Item& item = items_.at(static_cast<std::size_t>(index));
    // The shortcut is only shown, right-aligned after a tab.
    std::wstring text = Widen(item.caption);
    if (!item.shortcut.empty()) {
        // Caption "Open" with shortcut "Ctrl+O" becomes "Open", a tab, "Ctrl+O". No key is bound
        // here.
        text += L'\t' + Widen(item.shortcut);
    }
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = text.data();
    // TRUE makes the number a zero-based position. Read as a command identifier it would be one
    // off, since those start at 1.
    SetMenuItemInfoW(menu_.Get(), static_cast<UINT>(index), TRUE, &info);
}

void Win32PopupMenu::Popup() {
    POINT at{};
    GetCursorPos(&at);
    PopupAt({at.x, at.y});
}

void Win32PopupMenu::PopupAt(Point screen) {
    const POINT at{screen.x, screen.y};
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(owner_);
    // TPM_RETURNCMD makes the call wait until the menu closes and return the chosen identifier,
    // with no WM_COMMAND sent to the owner. It returns 0 when the menu is dismissed or cannot be
    // shown.
    const auto chosen = static_cast<int>(TrackPopupMenuEx(
        menu_.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, owner_, nullptr));
    // The customary companion of SetForegroundWindow for tray menus: an empty message makes the
    // owner's queue turn over once, without which the next opening of the menu may close at once.
    PostMessageW(owner_, WM_NULL, 0, 0);
    if (chosen > 0 && chosen <= ItemCount()) {
        // With an item, a separator and another item, choosing the last returns 3 and picks
        // items_[2]. The callback is copied, so it stays alive even if it changes the menu's
        // items.
        if (auto handler = items_[static_cast<std::size_t>(chosen - 1)].onClick) {
            app_.Dispatch(handler);
        }
    }
}

// ----------------------------------------------------------------------------------------

Win32TrayIcon::Win32TrayIcon(Application& app)
    : app_(app), taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // A missing icon resource is no error: icon_ stays empty and Notify uses the stock application
    // icon.
    icon_.Reset(static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), 0)));
    RegisterWindowClass(kTrayClass, &RoutedWindowProc<Win32TrayIcon>);
    // A top-level window of its own, hidden: only those hear that the shell restarted.
    HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, instance, this);
    if (hwnd == nullptr) {
        throw LastError("CreateWindowExW(tray)");
    }
    window_.Reset(hwnd);
}

Win32TrayIcon::~Win32TrayIcon() {
    // The shell knows the icon by window handle and identifier, so it is removed while the window
    // still exists; otherwise a dead icon would linger in the notification area.
    if (visible_) {
        Notify(NIM_DELETE);
    }
    Detach(window_.Get());
}

// Sends the complete state with whatever action is asked, so adding, changing and adding again
// after a shell restart all go through the same code.
bool Win32TrayIcon::Notify(DWORD action) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_.Get();
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayCallback;
    data.hIcon = icon_ ? icon_.Get() : LoadIconW(nullptr, IDI_APPLICATION);
    // Leaves the last element of szTip at the zero set by the braces above. With its 128 elements,
    // a hint of 200 characters is cut to 127.
    const std::size_t length = std::min(hint_.size(), std::size(data.szTip) - 1);
    std::copy_n(hint_.data(), length, data.szTip);
    return Shell_NotifyIconW(action, &data) != FALSE;
}

void Win32TrayIcon::SetHint(const std::string& hint) {
    hint_ = Widen(hint);
    // While the icon is hidden the text is just kept; NIM_ADD carries it when the icon is shown.
    if (visible_) {
        Notify(NIM_MODIFY);
    }
}

void Win32TrayIcon::SetVisible(bool visible) {
    if (visible == visible_) {
        return;
    }
    // Set whatever the shell answers. If adding fails because no taskbar exists yet, the flag
    // makes the TaskbarCreated branch add the icon later.
    visible_ = visible;
    // Without a notification area (no shell) the icon simply stays unseen.
    Notify(visible ? NIM_ADD : NIM_DELETE);
}

LRESULT Win32TrayIcon::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kTrayCallback) {
        // The shell puts the mouse message into lParam and the icon's identifier into wParam; with
        // a single icon the latter needs no check.
        switch (static_cast<UINT>(lParam)) {
            case WM_LBUTTONDBLCLK:
                if (auto handler = onDoubleClick) {
                    app_.Dispatch(handler);
                }
                break;
            case WM_RBUTTONUP:
                if (menu_ != nullptr) {
                    // The lambda captures the menu pointer itself and so does not reach back into
                    // this object when it runs.
                    PopupMenu* menu = menu_;
                    app_.Dispatch([menu] { menu->Popup(); });
                }
                break;
            default:
                break;
        }
        return 0;
    }
    if (message == WM_CLOSE) {
        return 0;  // a close request for the program (taskkill) must not take the icon's window
    }
    // The registered number is 0 when registration failed, and 0 is also WM_NULL; the second test
    // keeps such messages from being taken for a restarted taskbar. A new taskbar has lost the old
    // icons, hence the plain add.
    if (message == taskbarCreated_ && taskbarCreated_ != 0) {
        if (visible_) {
            Notify(NIM_ADD);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ----------------------------------------------------------------------------------------
// System controls

namespace {

constexpr wchar_t kCommandProperty[] = L"HxzCommandTarget";
constexpr wchar_t kPictureClass[] = L"HxzPicture";

// Puts a CR before each LF without looking at what stands in front of it, so the text is expected
// to use bare LF. "a\nb" becomes four characters.
std::wstring WithCrLf(const std::string& text) {
    std::wstring wide;
    for (wchar_t c : Widen(text)) {
        if (c == L'\n') {
            wide += L'\r';
        }
        wide += c;
    }
    return wide;
}

// Undoes WithCrLf: text that came in with bare LF is read back unchanged.
std::string WithoutCr(const std::string& text) {
    std::string plain;
    for (char c : text) {
        if (c != '\r') {
            plain += c;
        }
    }
    return plain;
}

}  // namespace

CommandTarget* FindCommandTarget(HWND control) {
    // Null when the window has no such property, as with controls created without a target. The
    // cast must name CommandTarget, the very type SystemControl stored, because a pointer to the
    // derived control may have a different address.
    return static_cast<CommandTarget*>(GetPropW(control, kCommandProperty));
}

SystemControl::SystemControl(HWND parent, const wchar_t* windowClass, DWORD style,
                             const Rect& bounds, CommandTarget* target)
    : font_(CreateFontW(kDialogFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, L"Tahoma")) {
    HWND hwnd =
        CreateWindowExW(0, windowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style,
                        bounds.left, bounds.top, bounds.width, bounds.height, parent, nullptr,
                        GetModuleHandleW(nullptr), nullptr);
    if (hwnd == nullptr) {
        throw LastError("CreateWindowExW(system control)");
    }
    window_.Reset(hwnd);
    HGDIOBJ font = font_ ? static_cast<HGDIOBJ>(font_.Get()) : GetStockObject(DEFAULT_GUI_FONT);
    // The control uses the font without owning it, so font_ has to live as long as the window
    // draws with it.
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    if (target != nullptr) {
        // Set after creation, so a notification sent while the window is being created finds no
        // target. The target's constructor may still be running at this point; its pointer is
        // stored here but not used.
        SetPropW(hwnd, kCommandProperty, target);
    }
}

SystemControl::~SystemControl() {
    // Windows wants properties removed before their window is destroyed. From here on a late
    // notification no longer finds the object.
    RemovePropW(window_.Get(), kCommandProperty);
}

void SystemControl::SetBounds(const Rect& bounds) {
    SetWindowPos(window_.Get(), nullptr, bounds.left, bounds.top, bounds.width, bounds.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect SystemControl::Bounds() const {
    RECT r{};
    GetWindowRect(window_.Get(), &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(window_.Get()), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void SystemControl::SetVisible(bool visible) {
    ShowWindow(window_.Get(), visible ? SW_SHOWNA : SW_HIDE);
}

bool SystemControl::Visible() const {
    return (GetWindowLongPtrW(window_.Get(), GWL_STYLE) & WS_VISIBLE) != 0;
}

void SystemControl::SetText(const std::string& text) {
    SetWindowTextW(window_.Get(), Widen(text).c_str());
}

std::string SystemControl::Text() const {
    const int length = GetWindowTextLengthW(window_.Get());
    if (length <= 0) {
        return {};
    }
    // One element more than the length, for the closing zero. GetWindowTextW counts without it, so
    // text of length 5 is read into 6 elements and cut back to 5; a failed read gives an empty
    // string.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window_.Get(), text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return Narrow(text);
}

Win32ProgressBar::Win32ProgressBar(HWND parent, const Rect& bounds)
    : control_(parent, PROGRESS_CLASSW, 0, bounds, nullptr) {
    // Passes the members' starting values to the control, so that both sides agree from the
    // beginning.
    SetRange(minimum_, maximum_);
}

void Win32ProgressBar::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    // The kept position may lie outside the new limits, so it is fitted again. The range is sent
    // before the position because the control limits a position to the range it has at that
    // moment.
    position_ = ClampPosition(position_, minimum_, maximum_);
    SendMessageW(control_.Get(), PBM_SETRANGE32, static_cast<WPARAM>(minimum_),
                 static_cast<LPARAM>(maximum_));
    SendMessageW(control_.Get(), PBM_SETPOS, static_cast<WPARAM>(position_), 0);
}

void Win32ProgressBar::SetPosition(int position) {
    position_ = ClampPosition(position, minimum_, maximum_);
    SendMessageW(control_.Get(), PBM_SETPOS, static_cast<WPARAM>(position_), 0);
}

Win32CheckBox::Win32CheckBox(Application& app, HWND parent, const Rect& bounds)
    : app_(app), control_(parent, L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, bounds, this) {}

void Win32CheckBox::SetChecked(bool checked) {
    // BM_SETCHECK sends no BN_CLICKED, so setting the box from code does not call onClick.
    SendMessageW(control_.Get(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool Win32CheckBox::Checked() const {
    return SendMessageW(control_.Get(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32CheckBox::Command(WORD code) {
    // BS_AUTOCHECKBOX has already switched the mark when BN_CLICKED arrives, so the callback reads
    // the new state from Checked.
    if (code == BN_CLICKED && onClick) {
        const auto handler = onClick;
        app_.Dispatch(handler);
    }
}

Win32Edit::Win32Edit(Application& app, HWND parent, const Rect& bounds)
    : app_(app), control_(parent, L"EDIT", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, bounds, this) {}

void Win32Edit::Command(WORD code) {
    // A single-line EDIT sends EN_CHANGE for text set by the program as well as for typing, so an
    // onChange that sets the text can be entered again.
    if (code == EN_CHANGE && onChange) {
        // Calls a copy, so the callback may assign a new onChange without destroying the function
        // that is running.
        const auto handler = onChange;
        app_.Dispatch(handler);
    }
}

Win32Button::Win32Button(Application& app, HWND parent, const Rect& bounds)
    : app_(app), control_(parent, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, bounds, this) {}

void Win32Button::SetDefault(bool isDefault) {
    SendMessageW(control_.Get(), BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    // BM_SETSTYLE changes the look; this property is the separate mark that the button is the
    // default one. Storing null reads back the same as having no property, so switching off needs
    // no removal.
    SetPropW(control_.Get(), kDefaultButtonProperty, isDefault ? control_.Get() : nullptr);
}

void Win32Button::SetCancel(bool isCancel) {
    // Marks the button without changing its look.
    SetPropW(control_.Get(), kCancelButtonProperty, isCancel ? control_.Get() : nullptr);
}

void Win32Button::Command(WORD code) {
    if (code == BN_CLICKED && onClick) {
        const auto handler = onClick;
        app_.Dispatch(handler);
    }
}

Win32Memo::Win32Memo(HWND parent, const Rect& bounds)
    : control_(parent, L"EDIT",
               ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
               bounds, nullptr) {}

void Win32Memo::SetText(const std::string& text) {
    // A multi-line EDIT breaks lines at CR LF; a bare LF would not start a new line.
    SetWindowTextW(control_.Get(), WithCrLf(text).c_str());
}

std::string Win32Memo::Text() const {
    return WithoutCr(control_.Text());
}

void Win32Memo::AppendLine(const std::string& line) {
    // Measured in the control, where breaks take two characters: "a\nb" counts 4 here but 3 in the
    // result of Text, which would put the insertion point too early.
    const int length = GetWindowTextLengthW(control_.Get());
    SendMessageW(control_.Get(), EM_SETSEL, static_cast<WPARAM>(length),
                 static_cast<LPARAM>(length));
    const std::wstring text = WithCrLf(line + "\n");
    // The empty selection at the end makes the replacement an insertion, so earlier text need not
    // be sent again. FALSE means that it cannot be undone.
    SendMessageW(control_.Get(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(control_.Get(), EM_SCROLLCARET, 0, 0);
}

Win32Picture::Win32Picture(Application& app, GdiplusSession& gdiplus, HWND parent,
                           const Rect& bounds)
    : app_(app),
      gdiplus_(gdiplus),
      window_(parent, kPictureClass, &RoutedWindowProc<Win32Picture>, bounds, this) {}

bool Win32Picture::Load(const std::string& imageBytes) {
    // The new image is decoded before anything is replaced; on failure the old picture, its delays
    // and the shown frame remain.
    auto picture = DecodedPicture::Decode(gdiplus_, imageBytes);
    if (!picture) {
        return false;
    }
    picture_ = std::move(picture);
    delays_ = picture_->FrameDelays();
    shown_ = 0;
    picture_->SelectFrame(0);
    InvalidateRect(window_.Get(), nullptr, TRUE);
    return true;
}

std::vector<Picture::Frame> Win32Picture::Frames() const {
    std::vector<Frame> frames;
    // Gives one entry per delay in frame order, empty before the first successful Load. The
    // picture runs no timer of its own: whoever animates it waits and calls ShowFrame.
    for (int delay : delays_) {
        frames.push_back({delay});
    }
    return frames;
}

void Win32Picture::ShowFrame(int index) {
    // An index outside the list is ignored and the current frame stays. With three delays, 0 to 2
    // are accepted.
    if (!picture_ || index < 0 || static_cast<std::size_t>(index) >= delays_.size()) {
        return;
    }
    shown_ = index;
    picture_->SelectFrame(index);
    InvalidateRect(window_.Get(), nullptr, TRUE);
}

void Win32Picture::MouseDown(int button, LPARAM lParam) {
    if (auto handler = onMouseDown) {
        // Signed, as client coordinates can be negative.
        const int x = static_cast<short>(LOWORD(lParam));
        const int y = static_cast<short>(HIWORD(lParam));
        app_.Dispatch([&] { handler(button, x, y); });
    }
}

LRESULT Win32Picture::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN:
            MouseDown(kLeftButton, lParam);
            return 0;
        case WM_LBUTTONDBLCLK:
            // Reported as a double click and then also as a press, so onMouseDown sees both
            // presses of the pair.
            if (auto handler = onDoubleClick) {
                app_.Dispatch(handler);
            }
            MouseDown(kLeftButton, lParam);
            return 0;
        case WM_RBUTTONDOWN:
        // No double-click callback exists for the right and middle buttons, so their second press
        // counts as an ordinary one.
        case WM_RBUTTONDBLCLK:
            MouseDown(kRightButton, lParam);
            return 0;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
            MouseDown(kMiddleButton, lParam);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PaintScope paint(hwnd);
            RECT client{};
            GetClientRect(hwnd, &client);
            // Filled first because WM_ERASEBKGND leaves the old pixels: a smaller or partly
            // transparent image would otherwise show the previous one around or through it.
            FillRect(paint.Dc(), &client, ParentBrush(hwnd, paint.Dc()));
            if (picture_) {
                picture_->Draw(paint.Dc(), 0, 0);
            }
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace hxz::platform::win32
