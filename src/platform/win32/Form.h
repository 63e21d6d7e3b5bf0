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

    HWND Window() const { return window_.Get(); }
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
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

}  // namespace hxz::platform::win32
