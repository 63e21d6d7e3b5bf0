// The web browser on Win32: the system's WebBrowser control, hosted in place over COM in a
// child window of the form, its DWebBrowserEvents2 turned into the seam's events.
#pragma once

// clang-format off
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <exdisp.h>
// clang-format on

#include <memory>
#include <optional>
#include <string>

#include "platform/Controls.h"
#include "platform/Ui.h"
#include "platform/win32/BrowserSite.h"
#include "platform/win32/Controls.h"
#include "platform/win32/WinHandles.h"

namespace hxz::platform::win32 {

class Win32WebBrowser final : public WebBrowser, private BrowserSiteOwner {
public:
    // Needs OLE on the calling thread; throws when the control cannot be created.
    Win32WebBrowser(Application& app, HWND parent, const Rect& bounds);
    ~Win32WebBrowser() override;
    Win32WebBrowser(const Win32WebBrowser&) = delete;
    Win32WebBrowser& operator=(const Win32WebBrowser&) = delete;

    void SetBounds(const Rect& bounds) override { window_.SetBounds(bounds); }
    Rect Bounds() const override { return window_.Bounds(); }
    void SetVisible(bool visible) override { window_.SetVisible(visible); }
    bool Visible() const override { return window_.Visible(); }

    void Stop() override;
    bool Busy() const override;
    int ReadyState() const override;
    void SetSilent(bool silent) override;
    void SetHostUi(const BrowserHostUi& ui) override { hostUi_ = ui; }
    void Focus() override;
    // The host window: the control's own windows lie beneath it.
    NativeWindow Handle() const override;
    std::string LocationUrl() const override;
    void PageSource(TextAnswer done) override;
    void ElementValueByName(const std::string& name, ValueAnswer done) override;

    // The hosted control, for the backend's own tests.
    IWebBrowser2* Control() const { return browser_.Get(); }

    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Keyboard routing that the application's filter asks for: a message meant for the
    // browser's window or its children goes to the system's dialog handling, which dispatches
    // it, and then, with translateAccelerator, to the control's accelerators. True when the
    // dialog handling took it.
    bool RouteKeyboardMessage(MSG& msg, bool translateAccelerator);

protected:
    void Open(const std::string& address) override;
    void Reload() override;
    std::string PageAddress() const override { return address_; }
    bool PageCommitted() const override { return committed_ && !failed_; }

private:
    // BrowserSiteOwner
    HWND HostWindow() const override { return window_.Get(); }
    BrowserHostUi HostUi() const override { return hostUi_; }
    bool Silent() const override { return silent_; }
    void PlaceControl(const RECT& rect) override;
    void BrowserEvent(DISPID id, DISPPARAMS* params) override;

    void Load(const std::string& url);
    std::string ReadPageSource() const;
    // Nothing when the document has no element of that name.
    std::optional<std::string> ReadElementValue(const std::string& name) const;
    void Answer(std::string text, TextAnswer done);
    bool IsTopLevel(IDispatch* frame) const;
    void Teardown() noexcept;

    Application& app_;
    BrowserHostUi hostUi_;
    bool silent_ = false;
    // The address of the current top-level load, and what became of it.
    std::string address_;
    bool committed_ = false;
    bool failed_ = false;
    bool opening_ = false;  // inside the launcher's own Navigate or Refresh call
    // Tells an event handler whether the browser outlived the launcher's callback.
    std::shared_ptr<char> alive_ = std::make_shared<char>();

    ComPtr<BrowserSite> site_;
    ComPtr<BrowserEventSink> sink_;
    ComPtr<IOleObject> object_;
    ComPtr<IWebBrowser2> browser_;
    ComPtr<IUnknown> identity_;  // the control's IUnknown: frames compare against it
    ComPtr<IConnectionPoint> connection_;
    DWORD cookie_ = 0;
    ChildWindow window_;  // last: its messages need everything above
};

}  // namespace hxz::platform::win32
