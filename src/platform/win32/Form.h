// Forms of the Win32 backend: top-level windows owned by the application window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Controls.h"
#include "platform/Ui.h"
#include "platform/win32/WinHandles.h"
#include "platform/win32/WinWindow.h"

namespace hxz::platform::win32 {

class Win32Application;

class Win32Form : public Form {
public:
    Win32Form(Win32Application& app, const FormSpec& design);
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
    // Every WebBrowser control runs inside the launcher's own process and shares the system's
    // cookies: a browser beside another is a browser like any other.
    std::unique_ptr<WebBrowser> CreateWebBrowserSharing(const Rect& bounds,
                                                        WebBrowser& sibling) override;
    std::unique_ptr<ProgressBar> CreateProgressBar(const Rect& bounds) override;
    std::unique_ptr<CheckBox> CreateCheckBox(const Rect& bounds) override;
    std::unique_ptr<Edit> CreateEdit(const Rect& bounds) override;
    std::unique_ptr<Button> CreateButton(const Rect& bounds) override;
    std::unique_ptr<Memo> CreateMemo(const Rect& bounds) override;
    std::unique_ptr<Picture> CreatePicture(const Rect& bounds) override;
    // The form places itself at the bounds given and keeps its own state, as the GTK
    // backend must without a window manager.
    void Maximize(const Rect& bounds) override;
    void Minimize() override;
    void Restore() override;
    WindowState State() const override { return state_; }
    void SetMinimumSize(int width, int height) override;
    void SetEnabled(bool enabled) override { EnableWindow(window_.Get(), enabled ? TRUE : FALSE); }
    bool Enabled() const override { return IsWindowEnabled(window_.Get()) != FALSE; }
    void SetTaskbarButton(bool shown) override;
    void SendToBottom() override;

    HWND Window() const { return window_.Get(); }
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    void RunModalLoop(const bool& done) override;
    void WakeModalLoop() override;
    void DoubleBufferingChanged() override;

private:
    // The form's own drawing (its colour) into an off-screen bitmap, then to the window.
    void PaintBuffered(HWND hwnd);
    // The control that takes the focus when the form gets it; nullptr for none.
    HWND FocusTarget(HWND hwnd) const;
    void MouseDown(int button, LPARAM lParam);
    // Asks the form about a system command; false when its own handling must not run.
    bool SystemCommandAllowed(WPARAM command);
    void MaximizedBounds(MINMAXINFO& info) const;
    // Leaves the system's maximised state (the window goes back to its restore bounds).
    void LeaveSystemMaximized();
    void SetState(WindowState state);
    LRESULT HitTest(LPARAM lParam) const;

    Win32Application& app_;
    std::string className_;
    UniqueWindow window_;
    // Visibility as the launcher set it: a form hidden with its minimised application
    // still counts as shown, and shows again when the application is restored.
    bool visible_ = false;
    // Showing a window activates it at once; the activation is reported after onShow.
    bool showing_ = false;
    bool activatedWhileShowing_ = false;
    HWND focusedControl_ = nullptr;  // the control that had the focus when the form lost it
    UniqueHandle<HBRUSH, BrushTraits> background_;
    bool keyed_ = false;
    std::function<HitArea(int x, int y)> hitTest_;
    WindowState state_ = WindowState::Normal;
    WindowState beforeMinimize_ = WindowState::Normal;
    // Maximised by the system's own command rather than placed by the launcher.
    bool systemMaximized_ = false;
    Rect normalBounds_;
    SIZE minimumSize_{0, 0};
};

}  // namespace hxz::platform::win32
