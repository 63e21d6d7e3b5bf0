// The application object on Win32: the message loop, forms, timers, hot key, filter and hook.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Ui.h"
#include "platform/win32/Picture.h"
#include "platform/win32/WinHandles.h"

namespace hxz::platform::win32 {

class Win32Form;
class Win32Timer;

class Win32Application : public Application {
public:
    Win32Application();
    ~Win32Application() override;
    Win32Application(const Win32Application&) = delete;
    Win32Application& operator=(const Win32Application&) = delete;

    bool TopLevelWindowExists(const std::string& className) const override;

    Rect Screen() const override;
    std::vector<Rect> WorkAreas() const override;
    void Minimize() override;
    void Restore() override;
    // The application window's text: the name of its taskbar button.
    void SetTitle(const std::string& title) override;
    std::string Title() const override;
    std::unique_ptr<TrayIcon> CreateTrayIcon() override;
    std::unique_ptr<PopupMenu> CreatePopupMenu() override;

    void Run() override;
    void Terminate() override;
    bool Terminated() const override { return terminated_; }

    MsgResult ShowMessageBox(const MessageBoxSpec& box) override;
    std::unique_ptr<Timer> CreateTimer(std::function<void()> onTimer) override;

    int HotKeyId(const std::string& name) override;
    bool RegisterHotKey(int id, std::uint32_t modifiers, std::uint32_t virtualKey) override;
    void UnregisterHotKey(int id) override;

    void SetMessageFilter(MessageFilter filter) override { filter_ = std::move(filter); }
    bool InstallMessageHook(MessageHook hook) override;
    void RemoveMessageHook() override;
    bool IsSelfOrDescendant(NativeWindow window, NativeWindow ancestor) const override;

    void Post(std::function<void()> task) override;
    // A posted task that runs once the queue holds no input, painting, sent or posted
    // message (timers aside: the background window's fires every 10 ms), or after 100 looks.
    void PostWhenIdle(std::function<void()> task) override;

    // The window that owns the forms, the hot key, the timers and the posted tasks.
    HWND Window() const { return window_.Get(); }
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // A modal form's loop: until done or the application ends, without the application's
    // filter (as inside a message box).
    void RunModalLoop(const bool& done);

protected:
    std::unique_ptr<Form> NewForm(const FormSpec& design) override;
    void MainFormChanged() override;

private:
    friend class Win32Form;
    friend class Win32Timer;

    static LRESULT CALLBACK GetMessageProc(int code, WPARAM wParam, LPARAM lParam);
    void ProcessMessage(MSG& message);
    void RunPostedTasks();
    void PostIdleLook(std::function<void()> task, int looks);
    void FormGone(Win32Form* form);
    void ShowApplicationWindow();

    GdiplusSession gdiplus_;
    UniqueWindow window_;
    HWND lastActive_ = nullptr;  // the form the application window hands activation to
    bool running_ = false;
    bool terminated_ = false;
    MessageFilter filter_;
    MessageHook hook_;
    UniqueHook hookHandle_;
    std::map<UINT_PTR, Win32Timer*> timers_;
    UINT_PTR nextTimerId_ = 1;

    std::mutex postMutex_;
    std::deque<std::function<void()>> posted_;
    bool wakePending_ = false;
    bool loopEnded_ = false;  // posted tasks are dropped from then on
};

}  // namespace hxz::platform::win32
