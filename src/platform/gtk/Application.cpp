/*
 * Runs the launcher's application on GTK's main loop. GDK events enter at one handler, are
 * translated into queued messages and offered to the thread hook, then to the application's
 * filter; whatever neither takes goes on to GTK. Hot keys and posted tasks come in as idle sources
 * instead, so they run from the loop and not from their caller. A shared flag marks the end of the
 * loop, after which posted tasks are dropped. Message boxes run GTK's own dialog loop, and a depth
 * count keeps the filter out of it.
 */
#include "platform/gtk/Application.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

#include "platform/Ascii.h"
#include "platform/EmbeddedResources.h"
#include "platform/gtk/Controls.h"
#include "platform/gtk/Form.h"
#include "platform/gtk/KeyCodes.h"
#include "platform/gtk/Timer.h"
#include "platform/gtk/WebBrowser.h"
#include "platform/gtk/X11Desktop.h"

namespace hxz::platform::gtk {

namespace {

// A handle is the widget's address and holds no reference, so it is valid only as long as the
// widget lives.
GtkWidget* WidgetOf(NativeWindow window) {
    return reinterpret_cast<GtkWidget*>(window);
}
NativeWindow HandleOf(GtkWidget* widget) {
    return reinterpret_cast<NativeWindow>(widget);
}

// GTK keeps the owning widget in a GdkWindow's user data. A window without such a widget gives
// null.
GtkWidget* OwnerOf(GdkWindow* window) {
    if (window == nullptr) {
        return nullptr;
    }
    gpointer data = nullptr;
    gdk_window_get_user_data(window, &data);
    return data != nullptr && GTK_IS_WIDGET(data) ? GTK_WIDGET(data) : nullptr;
}

// Gives nothing for a key without a virtual key code; Translate then passes the event as Other.
std::optional<QueuedMessage> TranslateKey(const GdkEventKey& key) {
    guint keyval = key.keyval;
    // Windows names the key, not the character: Shift+1 is still the key "1".
    if (keyval >= 0x20 && keyval < 0x7F) {
        // Looked up again without modifiers but in the event's own layout group. If the lookup
        // fails, the key value from the event stays.
        guint base = 0;
        GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(key.window));
        if (gdk_keymap_translate_keyboard_state(keymap, key.hardware_keycode,
                                                static_cast<GdkModifierType>(0), key.group, &base,
                                                nullptr, nullptr, nullptr)) {
            keyval = base;
        }
    }
    const std::uint32_t vk = VirtualKeyFromKeysym(keyval);
    if (vk == 0) {
        return std::nullopt;
    }
    // GDK reports keys at the top-level window, so the focused widget inside it is taken as the
    // target. With no focus the window's own widget stays, and with no widget at all the target is
    // 0.
    GtkWidget* target = OwnerOf(key.window);
    if (target != nullptr) {
        GtkWidget* toplevel = gtk_widget_get_toplevel(target);
        if (GTK_IS_WINDOW(toplevel) && gtk_window_get_focus(GTK_WINDOW(toplevel)) != nullptr) {
            target = gtk_window_get_focus(GTK_WINDOW(toplevel));
        }
    }
    QueuedMessage message;
    message.kind =
        key.type == GDK_KEY_RELEASE ? QueuedMessage::Kind::KeyUp : QueuedMessage::Kind::KeyDown;
    message.target = HandleOf(target);
    message.key = vk;
    return message;
}

// Every event GDK queues for a window of ours passes as a message: the ones the launcher
// reasons about by kind, the rest as Other with their target. A left press that completes a
// double click is the double click, as on Windows; GDK's own double- and triple-click events
// pass as Other.
std::optional<QueuedMessage> Translate(GdkEvent* event, bool completesDoubleClick) {
    QueuedMessage message;
    switch (event->type) {
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE:
            if (std::optional<QueuedMessage> key = TranslateKey(event->key)) {
                return key;
            }
            break;
        case GDK_BUTTON_PRESS:
            if (event->button.button == 3) {
                message.kind = QueuedMessage::Kind::RightButtonDown;
            } else if (event->button.button == 1 && completesDoubleClick) {
                message.kind = QueuedMessage::Kind::LeftDoubleClick;
                message.x = static_cast<int>(event->button.x);
                message.y = static_cast<int>(event->button.y);
            }
            break;
        default:
            break;
    }
    // From here on a message needs a target. Events without a window or a widget give nothing, and
    // HandleGdkEvent hands them straight to GTK.
    if (event->any.window == nullptr) {
        return std::nullopt;
    }
    message.target = HandleOf(OwnerOf(event->any.window));
    if (message.target == 0) {
        return std::nullopt;  // not one of the launcher's widgets
    }
    return message;
}

GtkMessageType MessageTypeOf(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Information:
            return GTK_MESSAGE_INFO;
        case MsgIcon::Question:
            return GTK_MESSAGE_QUESTION;
        case MsgIcon::Warning:
            return GTK_MESSAGE_WARNING;
        case MsgIcon::Error:
            return GTK_MESSAGE_ERROR;
        case MsgIcon::None:
            break;
    }
    return GTK_MESSAGE_OTHER;
}

// Ties what GTK shows and reports to the launcher's answer: ShowMessageBox adds its buttons from
// these entries and looks the response up in them again.
struct BoxButton {
    const char* label;
    GtkResponseType response;
    MsgResult result;
};

// The order matters, as MessageBoxSpec::defaultButton indexes this list: for YesNoCancel, 2 is
// Cancel.
std::vector<BoxButton> ButtonsOf(MsgButtons buttons) {
    const BoxButton ok{"_OK", GTK_RESPONSE_OK, MsgResult::Ok};
    const BoxButton cancel{"_Cancel", GTK_RESPONSE_CANCEL, MsgResult::Cancel};
    const BoxButton yes{"_Yes", GTK_RESPONSE_YES, MsgResult::Yes};
    const BoxButton no{"_No", GTK_RESPONSE_NO, MsgResult::No};
    switch (buttons) {
        case MsgButtons::OkCancel:
            return {ok, cancel};
        case MsgButtons::YesNo:
            return {yes, no};
        case MsgButtons::YesNoCancel:
            return {yes, no, cancel};
        case MsgButtons::Ok:
            break;
    }
    return {ok};
}

// Shares ownership of the flag so that a task still queued after the application object is gone
// can read it. app may be used only once the flag was found false.
struct PostedTask {
    GtkApp* app;
    std::shared_ptr<std::atomic<bool>> loopEnded;
    std::function<void()> task;
};

struct PostedMessage {
    GtkApp* app;
    QueuedMessage message;
};

}  // namespace

// The handler set here receives every GDK event of the process and keeps a plain this, so the
// object must stay at its address until the destructor takes the handler back.
GtkApp::GtkApp()
    : hotKeys_(std::make_unique<HotKeyGrabber>([this](int /*id*/, std::uint32_t /*modifiers*/,
                                                      std::uint32_t vk) { DeliverHotKey(vk); })) {
    gdk_event_handler_set(&GtkApp::HandleGdkEvent, this, nullptr);
}

GtkApp::~GtkApp() {
    *loopEnded_ = true;
    // Puts GTK's standard dispatch back, since the handler in place still points at this object.
    gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr,
                          nullptr);
}

std::unique_ptr<Form> GtkApp::NewForm(const FormSpec& design) {
    return std::make_unique<GtkForm>(*this, design);
}

void GtkApp::MainFormChanged() {
    // The cast relies on the main form having come from NewForm.
    if (auto* form = static_cast<GtkForm*>(MainForm())) {
        gtk_window_set_skip_taskbar_hint(form->Window(), ShowMainForm() ? FALSE : TRUE);
    }
}

// forms_ holds plain pointers that Minimize and Restore walk, so a form has to leave the list
// before its memory goes.
void GtkApp::FormDestroyed(GtkForm* form) {
    std::erase(forms_, form);
}

bool GtkApp::TopLevelWindowExists(const std::string& className) const {
    // The qualifier selects the free function; the bare name would find this method and recurse.
    return gtk::TopLevelWindowExists(className);
}

Rect GtkApp::Screen() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display need not name a primary monitor; the first one then stands in for it.
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return {0, 0, 1024, 768};  // no monitor known: a common screen size
    }
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    return {area.x, area.y, area.width, area.height};
}

std::vector<Rect> GtkApp::WorkAreas() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    std::vector<Rect> areas;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        const Rect rect{area.x, area.y, area.width, area.height};
        // With monitors A, B and C and B the primary, the result is B, A, C. Without a primary
        // GDK's order stays.
        if (monitor == primary) {
            areas.insert(areas.begin(), rect);
        } else {
            areas.push_back(rect);
        }
    }
    // Callers get at least one area, even with no monitor connected.
    if (areas.empty()) {
        areas.push_back(Screen());
    }
    return areas;
}

void GtkApp::Minimize() {
    for (GtkForm* form : forms_) {
        if (form->Visible()) {
            form->IconifyForApplication();
        }
    }
}

void GtkApp::SetTitle(const std::string& title) {
    title_ = title;
    // GLib takes the application's name once per process.
    static bool named = false;
    // GLib keeps the title of the first call; later ones reach title_ only.
    if (!named) {
        named = true;
        g_set_application_name(title.c_str());
    }
}

void GtkApp::Restore() {
    for (GtkForm* form : forms_) {
        if (form->Visible()) {
            gtk_window_deiconify(form->Window());
        }
    }
}

void GtkApp::Run() {
    // Sets the flag on every way out, the early returns included, so that PostAt refuses tasks
    // from then on.
    struct Ending {
        std::atomic<bool>& ended;
        ~Ending() { ended = true; }
    } ending{*loopEnded_};
    if (terminated_) {
        return;
    }
    if (MainForm() != nullptr && ShowMainForm()) {
        MainForm()->Show();
    }
    // Terminate found running_ still false during Show and could not quit a loop, so the loop must
    // not be started now.
    if (terminated_) {
        return;  // the main form's show handler ended the application
    }
    running_ = true;
    gtk_main();
    running_ = false;
}

// Works before, during and after Run: before the loop starts it only leaves terminated_ set for
// Run to find.
void GtkApp::Terminate() {
    terminated_ = true;
    // Like WM_QUIT, the end of the loop also ends any message box that is up.
    for (GtkDialog* box : openBoxes_) {
        // No button carries this response, so ShowMessageBox falls through to the dismissed
        // answer, such as No for a Yes/No box. Each box removes itself from openBoxes_ only after
        // its own loop has returned, so the list does not change during this walk.
        gtk_dialog_response(box, GTK_RESPONSE_DELETE_EVENT);
    }
    if (running_) {
        // Cleared first so that a second call does not quit again.
        running_ = false;
        gtk_main_quit();
    }
}

MsgResult GtkApp::ShowMessageBox(const MessageBoxSpec& box) {
    // A box is tied to its owner only while the owner's top-level window is visible; otherwise it
    // is centred on the screen.
    GtkWindow* parent = nullptr;
    if (box.owner != 0) {
        GtkWidget* toplevel = gtk_widget_get_toplevel(WidgetOf(box.owner));
        if (GTK_IS_WINDOW(toplevel) && gtk_widget_get_visible(toplevel)) {
            parent = GTK_WINDOW(toplevel);
        }
    }
    // The text goes through "%s" so that a percent sign in it is shown and not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, MessageTypeOf(box.icon),
                                               GTK_BUTTONS_NONE, "%s", box.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), box.caption.c_str());
    if (box.topMost) {
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    }
    gtk_window_set_position(GTK_WINDOW(dialog),
                            parent != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    const std::vector<BoxButton> buttons = ButtonsOf(box.buttons);
    for (const BoxButton& button : buttons) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), button.label, button.response);
    }
    // An index outside the list falls back to the first button: for Yes/No, 1 focuses No, while 2
    // or -1 focuses Yes.
    const std::size_t focused =
        box.defaultButton >= 0 && static_cast<std::size_t>(box.defaultButton) < buttons.size()
            ? static_cast<std::size_t>(box.defaultButton)
            : 0;
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons[focused].response);
    if (GtkWidget* button =
            gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), buttons[focused].response)) {
        gtk_widget_grab_focus(button);
    }

    openBoxes_.push_back(GTK_DIALOG(dialog));
    // A count and not a flag, because a handler running in this box's loop may open another box.
    // Deliver leaves the filter out until the outermost one has closed.
    ++messageBoxDepth_;
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    --messageBoxDepth_;
    std::erase(openBoxes_, GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);

    // Escape, the close button and Terminate give responses that match no entry, so they end in
    // DismissedResult below.
    for (const BoxButton& button : buttons) {
        if (button.response == response) {
            return button.result;
        }
    }
    return DismissedResult(box.buttons);
}

std::unique_ptr<Timer> GtkApp::CreateTimer(std::function<void()> onTimer) {
    return std::make_unique<GtkTimer>(*this, std::move(onTimer));
}

int GtkApp::HotKeyId(const std::string& name) {
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), [](char c) { return ascii::ToLower(c); });
    // The size is read before the insertion, so the first name gets 1 and the second 2. For a name
    // already present try_emplace changes nothing and the stored number is returned.
    const auto [it, added] = hotKeyIds_.try_emplace(key, static_cast<int>(hotKeyIds_.size()) + 1);
    return it->second;
}

bool GtkApp::RegisterHotKey(int id, std::uint32_t modifiers, std::uint32_t virtualKey) {
    return hotKeys_->Register(id, modifiers, virtualKey);
}

void GtkApp::UnregisterHotKey(int id) {
    hotKeys_->Unregister(id);
}

bool GtkApp::InstallMessageHook(MessageHook hook) {
    hook_ = std::move(hook);
    return true;
}

bool GtkApp::IsSelfOrDescendant(NativeWindow window, NativeWindow ancestor) const {
    // 0 stands for no window, so two zeros do not count as the same one.
    if (window == 0 || ancestor == 0) {
        return false;
    }
    for (GtkWidget* widget = WidgetOf(window); widget != nullptr;
         widget = gtk_widget_get_parent(widget)) {
        if (HandleOf(widget) == ancestor) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<TrayIcon> GtkApp::CreateTrayIcon() {
    const auto icon = GeneratedResources().Find("MAINICONPNG");
    // Callbacks go through Dispatch so that their exceptions reach the application's handler. The
    // lambda holds this and may be called only while the application exists. Without the resource
    // the icon gets empty data.
    return std::make_unique<GtkTrayIcon>([this](const std::function<void()>& f) { Dispatch(f); },
                                         icon.value_or(""));
}

std::unique_ptr<PopupMenu> GtkApp::CreatePopupMenu() {
    return std::make_unique<GtkPopupMenu>([this](const std::function<void()>& f) { Dispatch(f); });
}

void GtkApp::Post(std::function<void()> task) {
    // The same priority as GDK's events, ahead of GTK's redrawing.
    PostAt(G_PRIORITY_DEFAULT, std::move(task));
}

void GtkApp::PostWhenIdle(std::function<void()> task) {
    // Lower than GTK's resizing and redrawing, so the task waits until both have nothing left to
    // do.
    PostAt(G_PRIORITY_LOW, std::move(task));
}

void GtkApp::PostAt(int priority, std::function<void()> task) {
    // Checked here and again when the task's turn comes, since the loop may end in between.
    if (*loopEnded_) {
        return;
    }
    // The unique_ptr owns the task until GLib takes it over. GLib then calls the last function
    // given below when it drops the source, whether or not the task ran, and that frees it.
    auto posted = std::make_unique<PostedTask>(PostedTask{this, loopEnded_, std::move(task)});
    g_idle_add_full(
        priority,
        [](gpointer data) -> gboolean {
            auto* p = static_cast<PostedTask*>(data);
            // Once the loop ended the windows a task would touch may be gone.
            if (!*p->loopEnded) {
                p->app->Dispatch(p->task);
            }
            return G_SOURCE_REMOVE;
        },
        posted.release(),
        [](gpointer data) { std::unique_ptr<PostedTask>(static_cast<PostedTask*>(data)).reset(); });
}

void GtkApp::DeliverHotKey(std::uint32_t virtualKey) {
    // Queued, as WM_HOTKEY is a posted message: the filter runs from the loop, not from
    // inside GDK's event translation.
    QueuedMessage message;
    message.kind = QueuedMessage::Kind::HotKey;
    // The target stays 0, as a hot key belongs to no window.
    message.key = virtualKey;
    auto posted = std::make_unique<PostedMessage>(PostedMessage{this, message});
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* p = static_cast<PostedMessage*>(data);
            // The result is not needed: there is no GDK event behind a hot key that would have to
            // be held back.
            p->app->Deliver(p->message);
            return G_SOURCE_REMOVE;
        },
        posted.release(),
        [](gpointer data) {
            std::unique_ptr<PostedMessage>(static_cast<PostedMessage*>(data)).reset();
        });
}

// True means that the event must not go on to GTK. The hook comes first, and what it swallows the
// filter does not see.
bool GtkApp::Deliver(const QueuedMessage& message) {
    if (hook_) {
        bool swallow = false;
        // Called through a copy, because the hook may replace or remove itself while it runs. If
        // it throws, Dispatch takes the exception, swallow stays false and the message goes on.
        const MessageHook hook = hook_;
        Dispatch([&] { swallow = hook(message); });
        if (swallow) {
            return true;
        }
    }
    // The application's filter runs in the main loop and in modal forms' loops; message boxes
    // run a loop of the system's, as on Windows.
    if (filter_ && messageBoxDepth_ == 0) {
        FilterDecision decision;
        const MessageFilter filter = filter_;
        Dispatch([&] { decision = filter(message); });
        // With a browser named, the browser is asked first and handled is read only if it took the
        // message. The order of the operands matters: testing handled first would skip the browser
        // whenever it is false.
        if (decision.browser == nullptr) {
            return decision.handled;
        }
        // Every browser of this application is this backend's own.
        return static_cast<GtkWebBrowser*>(decision.browser)
                   ->RouteKeyboardMessage(message, decision.translateAccelerator) &&
               decision.handled;
    }
    return false;
}

bool GtkApp::CompletedDoubleClick(const GdkEventButton& press) const {
    // Asks the same tracker that HandleGdkEvent feeds, with the press converted in the same way,
    // so that both sides compare equal values.
    return doubleClicks_.Completed(PressOf(press));
}

DoubleClicks::Press GtkApp::PressOf(const GdkEventButton& press) {
    // Root coordinates are used because window coordinates would shift if the window moved between
    // two presses. Fractions are cut off.
    return {press.window, press.button, press.time, static_cast<int>(press.x_root),
            static_cast<int>(press.y_root)};
}

void GtkApp::HandleGdkEvent(GdkEvent* event, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    bool completesDoubleClick = false;
    if (event->type == GDK_BUTTON_PRESS) {
        // Read at every press, so a changed desktop setting applies at once.
        gint timeMs = 400;
        gint distance = 5;
        g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &timeMs,
                     "gtk-double-click-distance", &distance, nullptr);
        // The tracker is fed before the message is delivered, so presses that the hook or the
        // filter takes count as well. A negative time is raised to 0; cast as it is, -1 would
        // become an interval of over four billion milliseconds.
        completesDoubleClick = app->doubleClicks_.Completes(
            PressOf(event->button), static_cast<std::uint32_t>(std::max(0, timeMs)), distance);
    }
    if (const std::optional<QueuedMessage> message = Translate(event, completesDoubleClick);
        message && app->Deliver(*message)) {
        return;  // swallowed by the hook or handled by the filter
    }
    gtk_main_do_event(event);
}

}  // namespace hxz::platform::gtk
