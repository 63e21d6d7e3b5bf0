// Child controls of a form (child windows in client coordinates), popup menus and the
// notification-area icon.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Controls.h"
#include "platform/win32/Picture.h"
#include "platform/win32/WinHandles.h"

namespace hxz::platform::win32 {

// UniqueHandle takes the empty value and the closing call for a font from here. DeleteObject fails
// while the font is still selected into a device context, so drawing code must select the old font
// back first.
struct FontTraits {
    static HFONT Invalid() { return nullptr; }
    static void Close(HFONT f) { DeleteObject(f); }
};
// DestroyMenu also destroys any submenus attached to the menu, so a submenu must not have a second
// owner.
struct MenuTraits {
    static HMENU Invalid() { return nullptr; }
    static void Close(HMENU m) { DestroyMenu(m); }
};
// DestroyIcon is meant for icons the program owns. A shared icon, such as one from LoadIcon, must
// not be put in a handle with these traits.
struct IconTraits {
    static HICON Invalid() { return nullptr; }
    static void Close(HICON i) { DestroyIcon(i); }
};

// One child window on a form, created visible at its bounds; its class is registered on
// first use.
class ChildWindow {
public:
    // Win32 stores the procedure and the background brush in the window class, so one class name
    // must go with one pair of them. self is untyped: the procedure has to cast it back to exactly
    // the type that was passed.
    ChildWindow(HWND parent, const wchar_t* windowClass, WNDPROC procedure, const Rect& bounds,
                void* self, HBRUSH background = nullptr);
    ~ChildWindow();
    // One object owns one window. Deleting the copy operations also leaves the class without a
    // move, so the object stays at its address for life.
    ChildWindow(const ChildWindow&) = delete;
    ChildWindow& operator=(const ChildWindow&) = delete;

    void SetBounds(const Rect& bounds);
    Rect Bounds() const;
    void SetVisible(bool visible);
    bool Visible() const;
    HWND Get() const { return window_.Get(); }

private:
    UniqueWindow window_;
};

// A child window of one of the system's control classes. Its notifications (WM_COMMAND)
// reach the form, which hands them to the control through FindCommandTarget.
class CommandTarget {
public:
    // Receives only the notification code, the high word of WM_COMMAND's wParam; the sender is
    // already settled by the choice of target.
    virtual void Command(WORD code) = 0;

protected:
    // Protected and not virtual: nobody can delete a control through a CommandTarget pointer, so
    // such pointers are borrowed.
    ~CommandTarget() = default;
};
CommandTarget* FindCommandTarget(HWND control);
// Window properties that mark a form's default and cancel buttons for Enter and Escape.
inline constexpr wchar_t kDefaultButtonProperty[] = L"HxzDefaultButton";
inline constexpr wchar_t kCancelButtonProperty[] = L"HxzCancelButton";

class SystemControl {
public:
    // target is borrowed and must live as long as the window can send notifications. The check
    // box, edit and button below are targets themselves; the progress bar and memo are not.
    SystemControl(HWND parent, const wchar_t* windowClass, DWORD style, const Rect& bounds,
                  CommandTarget* target);
    ~SystemControl();
    SystemControl(const SystemControl&) = delete;
    SystemControl& operator=(const SystemControl&) = delete;

    void SetBounds(const Rect& bounds);
    Rect Bounds() const;
    void SetVisible(bool visible);
    bool Visible() const;
    void SetText(const std::string& text);
    std::string Text() const;
    HWND Get() const { return window_.Get(); }

private:
    // The dialog's font, Tahoma 8 pt; it outlives the window that uses it.
    UniqueHandle<HFONT, FontTraits> font_;
    // Declared after font_, so it is destroyed first and the font is still valid while the window
    // goes away. Swapping the two would break that.
    UniqueWindow window_;
};

// Expanded in a class body, this needs a member named control_ with these four methods. The member
// may be declared further down, because bodies inside a class see all its members.
#define HXZ_WIN32_SYSTEM_CONTROL_METHODS          \
    void SetBounds(const Rect& bounds) override { \
        control_.SetBounds(bounds);               \
    }                                             \
    Rect Bounds() const override {                \
        return control_.Bounds();                 \
    }                                             \
    void SetVisible(bool visible) override {      \
        control_.SetVisible(visible);             \
    }                                             \
    bool Visible() const override {               \
        return control_.Visible();                \
    }

// GetFocus knows only the calling thread's windows and returns null when another program has the
// focus, so HasFocus is false then.
#define HXZ_WIN32_FOCUS_METHODS              \
    void Focus() override {                  \
        SetFocus(control_.Get());            \
    }                                        \
    bool HasFocus() const override {         \
        return GetFocus() == control_.Get(); \
    }

class Win32ProgressBar : public ProgressBar {
public:
    Win32ProgressBar(HWND parent, const Rect& bounds);
    HXZ_WIN32_SYSTEM_CONTROL_METHODS
    void SetRange(int minimum, int maximum) override;
    void SetPosition(int position) override;
    int Minimum() const override { return minimum_; }
    int Maximum() const override { return maximum_; }
    int Position() const override { return position_; }

private:
    SystemControl control_;
    // Copies that let the getters answer without asking the window. They start at the system
    // progress bar's own default range, 0 to 100, and the setters have to keep both sides in step.
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
};

// Private inheritance keeps the notification interface from outside users; only the class itself
// can convert to CommandTarget and register as one.
class Win32CheckBox : public CheckBox, private CommandTarget {
public:
    Win32CheckBox(Application& app, HWND parent, const Rect& bounds);
    HXZ_WIN32_SYSTEM_CONTROL_METHODS
    HXZ_WIN32_FOCUS_METHODS
    void SetCaption(const std::string& caption) override { control_.SetText(caption); }
    std::string Caption() const override { return control_.Text(); }
    void SetChecked(bool checked) override;
    bool Checked() const override;

private:
    // Private, yet the form can reach it: access is checked against the public
    // CommandTarget::Command, and the virtual call then lands here.
    void Command(WORD code) override;

    // Borrowed, so the application must outlive the control.
    Application& app_;
    SystemControl control_;
};

class Win32Edit : public Edit, private CommandTarget {
public:
    Win32Edit(Application& app, HWND parent, const Rect& bounds);
    HXZ_WIN32_SYSTEM_CONTROL_METHODS
    HXZ_WIN32_FOCUS_METHODS
    void SetText(const std::string& text) override { control_.SetText(text); }
    // The text is not cached in this class or in SystemControl, so each call asks the window and
    // sees what the user has typed.
    std::string Text() const override { return control_.Text(); }

private:
    void Command(WORD code) override;

    Application& app_;
    SystemControl control_;
};

class Win32Button : public Button, private CommandTarget {
public:
    Win32Button(Application& app, HWND parent, const Rect& bounds);
    HXZ_WIN32_SYSTEM_CONTROL_METHODS
    HXZ_WIN32_FOCUS_METHODS
    void SetCaption(const std::string& caption) override { control_.SetText(caption); }
    std::string Caption() const override { return control_.Text(); }
    // No field records the default or cancel role. The window properties above carry it, so the
    // form can find it from a window handle alone.
    void SetDefault(bool isDefault) override;
    void SetCancel(bool isCancel) override;
    void SetEnabled(bool enabled) override { EnableWindow(control_.Get(), enabled ? TRUE : FALSE); }
    // IsWindowEnabled promises only a nonzero value for true, hence the comparison with FALSE and
    // not with TRUE.
    bool Enabled() const override { return IsWindowEnabled(control_.Get()) != FALSE; }

private:
    void Command(WORD code) override;

    Application& app_;
    SystemControl control_;
};

// Takes no Application and is no CommandTarget, so unlike the edit it has no route for
// notifications.
class Win32Memo : public Memo {
public:
    Win32Memo(HWND parent, const Rect& bounds);
    HXZ_WIN32_SYSTEM_CONTROL_METHODS
    HXZ_WIN32_FOCUS_METHODS
    void SetText(const std::string& text) override;
    std::string Text() const override;
    void AppendLine(const std::string& line) override;

private:
    SystemControl control_;
};

#undef HXZ_WIN32_FOCUS_METHODS
#undef HXZ_WIN32_SYSTEM_CONTROL_METHODS

// A still picture or one frame of an animation, drawn over the form's colour.
class Win32Picture : public Picture {
public:
    Win32Picture(Application& app, GdiplusSession& gdiplus, HWND parent, const Rect& bounds);
    void SetBounds(const Rect& bounds) override { window_.SetBounds(bounds); }
    Rect Bounds() const override { return window_.Bounds(); }
    void SetVisible(bool visible) override { window_.SetVisible(visible); }
    bool Visible() const override { return window_.Visible(); }
    bool Load(const std::string& imageBytes) override;
    // Without a picture both sizes are 0, so callers must not divide by them unchecked.
    int ImageWidth() const override { return picture_ ? picture_->Width() : 0; }
    int ImageHeight() const override { return picture_ ? picture_->Height() : 0; }
    std::vector<Frame> Frames() const override;
    void ShowFrame(int index) override;
    int ShownFrame() const override { return shown_; }

    // hwnd is passed in because a window gets its first messages before its creation call returns,
    // when window_ holds no handle yet.
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void MouseDown(int button, LPARAM lParam);

    Application& app_;
    GdiplusSession& gdiplus_;
    std::unique_ptr<DecodedPicture> picture_;
    std::vector<int> delays_;
    int shown_ = 0;
    // Creating and destroying a window send messages synchronously. Members are built in
    // declaration order and destroyed in reverse, so one added below would be used before it
    // exists or after it is gone.
    ChildWindow window_;  // last: its messages need everything above
};

// Text in one font and colour, drawn over the form's own colour.
class Win32Label : public Label {
public:
    Win32Label(HWND parent, const Rect& bounds, const FontSpec& font);
    void SetBounds(const Rect& bounds) override { window_.SetBounds(bounds); }
    Rect Bounds() const override { return window_.Bounds(); }
    void SetVisible(bool visible) override { window_.SetVisible(visible); }
    bool Visible() const override { return window_.Visible(); }
    void SetCaption(const std::string& caption) override;
    std::string Caption() const override { return caption_; }

    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    // The same caption in two forms: Caption() returns this one unchanged, and the wide one suits
    // the wide Win32 calls. They have to change together.
    std::string caption_;
    std::wstring wideCaption_;
    // Has no default, so the constructor must set it. A COLORREF holds red in the lowest byte:
    // pure red is 0x000000FF and pure blue 0x00FF0000.
    COLORREF color_;
    UniqueHandle<HFONT, FontTraits> font_;
    ChildWindow window_;  // last: its messages need everything above
};

// A button drawn by its pictures: pressed while held with the pointer over it, hover while
// the pointer is over it, normal otherwise. A release over the button is a click.
class Win32ImageButton : public ImageButton {
public:
    Win32ImageButton(Application& app, GdiplusSession& gdiplus, HWND parent, const Rect& bounds);
    void SetBounds(const Rect& bounds) override { window_.SetBounds(bounds); }
    Rect Bounds() const override { return window_.Bounds(); }
    void SetVisible(bool visible) override { window_.SetVisible(visible); }
    bool Visible() const override { return window_.Visible(); }
    bool SetPicture(Picture which, const std::string& imageBytes) override;
    void SetAutoSize(bool autoSize) override;
    void Repaint() override;
    void SetHint(const std::string& hint) override;
    void SetPassesPointer(bool passes) override { passesPointer_ = passes; }

    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    // The result is borrowed from pictures_ and goes stale once SetPicture replaces that slot.
    const DecodedPicture* Current() const;
    void ApplyAutoSize();
    // Reports a release at lParam's point of the button to handler (a copy the caller kept).
    static void MouseUp(Application& app, const std::function<void(int, Point, Point)>& handler,
                        HWND hwnd, int button, LPARAM lParam);
    void Paint(HWND hwnd);

    Application& app_;
    GdiplusSession& gdiplus_;
    // One slot for each of the normal, hover and pressed pictures; a slot is null until it is
    // filled.
    std::array<std::unique_ptr<DecodedPicture>, 3> pictures_;
    bool autoSize_ = false;
    // Hovering and holding are separate flags because the pointer can leave the button while the
    // mouse button is still down.
    bool hover_ = false;
    bool pressed_ = false;
    bool passesPointer_ = false;
    UniqueWindow tooltip_;
    ChildWindow window_;  // last: its messages need everything above
};

class Win32PopupMenu : public PopupMenu {
public:
    // owner: the window that receives the menu's messages while it is shown.
    Win32PopupMenu(Application& app, HWND owner);

    int AddItem(const std::string& caption, const std::string& shortcutText,
                std::function<void()> onClick) override;
    void AddSeparator() override;
    void SetItemCaption(int index, const std::string& caption) override;
    std::string ItemCaption(int index) const override;
    int ItemCount() const override { return static_cast<int>(items_.size()); }
    void Popup() override;
    void PopupAt(Point screen) override;

private:
    // Caption and shortcut stay apart although a Win32 menu item shows them as one string, so
    // ItemCaption can return the caption alone and a new caption keeps the shortcut.
    struct Item {
        std::string caption;
        std::string shortcut;
        // Adding an item can make items_ grow and move its elements, so a handler that changes the
        // menu must run from a copy.
        std::function<void()> onClick;
    };
    void Render(int index);

    Application& app_;
    // Borrowed and never closed through a handle wrapper; it must be a live window whenever the
    // menu is shown.
    HWND owner_;
    UniqueHandle<HMENU, MenuTraits> menu_;
    std::vector<Item> items_;
};

// The notification-area icon, with the program's icon. It comes back by itself when the
// shell restarts.
class Win32TrayIcon : public TrayIcon {
public:
    explicit Win32TrayIcon(Application& app);
    // The shell keeps an icon until it is told to remove it, so releasing the members alone would
    // not be enough.
    ~Win32TrayIcon() override;
    Win32TrayIcon(const Win32TrayIcon&) = delete;
    Win32TrayIcon& operator=(const Win32TrayIcon&) = delete;

    void SetHint(const std::string& hint) override;
    void SetVisible(bool visible) override;
    bool Visible() const override { return visible_; }
    // The menu is borrowed: it must outlive the icon or be replaced with null first.
    void SetPopupMenu(PopupMenu* menu) override { menu_ = menu; }

    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    bool Notify(DWORD action);

    Application& app_;
    UniqueHandle<HICON, IconTraits> icon_;
    std::wstring hint_;
    PopupMenu* menu_ = nullptr;
    // Visible() reports this flag, not the shell's state. It and hint_ survive a shell restart,
    // when the new taskbar knows nothing of the icon.
    bool visible_ = false;
    // A registered message has its number assigned at run time, so it cannot be a case label. The
    // shell broadcasts it to top-level windows, which a message-only window would miss.
    UINT taskbarCreated_;
    // Last for the same reason as in the controls: its messages may use the icon, hint and menu.
    UniqueWindow window_;
};

}  // namespace hxz::platform::win32
