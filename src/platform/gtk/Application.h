// The GTK 3 application object, forms and timers behind the user-interface seam.
//
// Conventions of this backend:
// - A NativeWindow is the GtkWidget* of a widget, as an integer. A form's handle is its
//   GtkWindow; child widgets (the web view) are found below it through the widget parent
//   chain, which is what IsSelfOrDescendant follows.
// - The target of a translated message is the widget that owns the event's GdkWindow
//   (gdk_window_get_user_data). Key messages go to the toplevel's focus widget instead, as
//   Windows sends them to the focused control. Hot-key messages have no target (0).
// - Mouse coordinates in lParam are relative to the event's GdkWindow, packed like Windows
//   packs them: (y << 16) | (x & 0xFFFF).
// - Every call from GTK into the launcher goes through Application::Dispatch, so no C++
//   exception ever unwinds through a GTK frame.
// - Forms are realized (they have an X window) as soon as they exist but stay unmapped until
//   shown, so other processes can find them by WM_CLASS like Windows finds hidden windows.
//   Their controls sit on a GtkFixed at client coordinates.
// - The thread hook sees every translated message; the application filter only those of the
//   application's own loop, not those of a modal message box's loop, as on Windows.
// - The hot key is delivered from the loop (queued), like the posted WM_HOTKEY.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Ui.h"
#include "platform/gtk/DoubleClicks.h"
#include "platform/gtk/Form.h"

namespace hxz::platform::gtk {

class HotKeyGrabber;

class GtkApp : public Application {
public:
    // gtk_init must have run.
    GtkApp();
    ~GtkApp() override;
    GtkApp(const GtkApp&) = delete;
    GtkApp& operator=(const GtkApp&) = delete;

    bool TopLevelWindowExists(const std::string& className) const override;
    // The primary monitor's whole area.
    Rect Screen() const override;
    std::vector<Rect> WorkAreas() const override;
    // Iconifies (deiconifies) every shown form, as the application's taskbar button does.
    void Minimize() override;
    void Restore() override;
    // The application's name as GLib keeps it (set once per process; later titles are only
    // remembered). On X11 a window's own caption names its taskbar entry.
    void SetTitle(const std::string& title) override;
    std::string Title() const override { return title_; }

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
    void RemoveMessageHook() override { hook_ = nullptr; }
    bool IsSelfOrDescendant(NativeWindow window, NativeWindow ancestor) const override;

    std::unique_ptr<TrayIcon> CreateTrayIcon() override;
    std::unique_ptr<PopupMenu> CreatePopupMenu() override;

    void Post(std::function<void()> task) override;
    // At G_PRIORITY_LOW: after every event, redraw and posted task that is ready.
    void PostWhenIdle(std::function<void()> task) override;

    // Called by the forms.
    void FormCreated(GtkForm* form) { forms_.push_back(form); }
    void FormDestroyed(GtkForm* form);

    // Called by the hot-key grabber for a press of a registered key.
    void DeliverHotKey(std::uint32_t virtualKey);

    // Whether press (one GDK has queued) completed a double click.
    bool CompletedDoubleClick(const GdkEventButton& press) const;

protected:
    std::unique_ptr<Form> NewForm(const FormSpec& design) override;
    void MainFormChanged() override;

private:
    static void HandleGdkEvent(GdkEvent* event, gpointer self);
    static DoubleClicks::Press PressOf(const GdkEventButton& press);
    // Runs the hook, then (outside modal message boxes) the filter; true drops the message.
    bool Deliver(const QueuedMessage& message);
    void PostAt(int priority, std::function<void()> task);

    std::vector<GtkForm*> forms_;
    std::string title_;
    bool terminated_ = false;
    bool running_ = false;
    int messageBoxDepth_ = 0;  // message boxes open: their own loop runs without the filter
    std::vector<GtkDialog*> openBoxes_;
    MessageFilter filter_;
    DoubleClicks doubleClicks_;
    MessageHook hook_;
    std::map<std::string, int> hotKeyIds_;
    std::unique_ptr<HotKeyGrabber> hotKeys_;
    // Shared with posted tasks still queued: set when the loop has ended.
    std::shared_ptr<std::atomic<bool>> loopEnded_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace hxz::platform::gtk
