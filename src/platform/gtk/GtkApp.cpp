/*
 * Drives forms, timers, message boxes, atoms and hotkeys from GTK's main loop while showing
 * callers Windows-style messages and results. GDK events enter through HandleGdkEvent, which
 * translates key events, right presses and left double clicks, offers them to the hook and then
 * the filter in Deliver, and hands whatever neither took to GTK. Form signals, timers and posted
 * work reach the caller's callbacks through GtkApp::Dispatch, which runs them before it returns.
 * Forms, timers and queued work keep a plain pointer or reference to the application, so it has to
 * outlive them. A form unregisters itself in its destructor, which keeps the application's main
 * form pointer and form list valid.
 */
#include "platform/gtk/GtkApp.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "platform/EmbeddedResources.h"
#include "platform/gtk/GtkControls.h"
#include "platform/gtk/GtkWebBrowser.h"
#include "platform/gtk/KeyCodes.h"
#include "platform/gtk/X11Desktop.h"

namespace hxz::platform::gtk {

namespace {

// Windows MK_* flags of mouse messages.
constexpr std::uintptr_t kMkLButton = 0x0001;
constexpr std::uintptr_t kMkRButton = 0x0002;
constexpr std::uintptr_t kMkShift = 0x0004;
constexpr std::uintptr_t kMkControl = 0x0008;

// A NativeWindow is the widget's address itself, so a handle is good only while its widget lives,
// and a null widget becomes handle 0.
GtkWidget* WidgetOf(NativeWindow window) {
    return reinterpret_cast<GtkWidget*>(window);
}
NativeWindow HandleOf(GtkWidget* widget) {
    return reinterpret_cast<NativeWindow>(widget);
}

// GTK stores the widget that owns a GdkWindow as the window's user data. A window without such a
// widget gives null, and the message built from it then carries handle 0.
GtkWidget* OwnerOf(GdkWindow* window) {
    if (window == nullptr) {
        return nullptr;
    }
    gpointer data = nullptr;
    gdk_window_get_user_data(window, &data);
    return data != nullptr && GTK_IS_WIDGET(data) ? GTK_WIDGET(data) : nullptr;
}

// Packs a point the way Windows mouse messages do: x in the low word, y in the high word,
// fractions cut off. (10.7, 20) becomes 0x0014000A. A negative coordinate keeps its low 16 bits,
// so -1 is stored as 0xFFFF and has to be read back as a signed 16-bit value.
std::intptr_t PackPoint(double x, double y) {
    const auto ix = static_cast<std::uint32_t>(static_cast<int>(x)) & 0xFFFFu;
    const auto iy = static_cast<std::uint32_t>(static_cast<int>(y)) & 0xFFFFu;
    return static_cast<std::intptr_t>((iy << 16) | ix);
}

// Covers only Shift and Control. GDK's state describes the moment before the event and so lacks
// the button just pressed, which is why Translate adds that button's flag itself.
std::uintptr_t MouseFlags(guint state) {
    return ((state & GDK_SHIFT_MASK) != 0 ? kMkShift : 0) |
           ((state & GDK_CONTROL_MASK) != 0 ? kMkControl : 0);
}

// Builds the key message in three steps: the unshifted key, its virtual key code, then the control
// that has the focus. An empty result means the key has no virtual key code; it then goes straight
// to GTK and neither hook nor filter sees it.
std::optional<Message> TranslateKey(const GdkEventKey& key) {
    guint keyval = key.keyval;
    // Windows names the key, not the character: Shift+1 is still the key "1".
    if (keyval >= 0x20 && keyval < 0x7F) {
        // Looks the physical key up again with no modifiers but in the same layout group. Shift+1
        // arrives as "!" (0x21) and becomes "1" (0x31). If the lookup fails, the original key
        // value is kept.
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
    // The event names the window that received it, usually the toplevel, while Windows addresses
    // key messages to the focused control. The toplevel's focus widget therefore replaces the
    // target; with no focus widget the event's own widget stays.
    GtkWidget* target = OwnerOf(key.window);
    if (target != nullptr) {
        GtkWidget* toplevel = gtk_widget_get_toplevel(target);
        if (GTK_IS_WINDOW(toplevel) && gtk_window_get_focus(GTK_WINDOW(toplevel)) != nullptr) {
            target = gtk_window_get_focus(GTK_WINDOW(toplevel));
        }
    }
    const bool release = key.type == GDK_KEY_RELEASE;
    // Repeat count 1 and the scan code (X keycodes are evdev codes + 8); releases carry the
    // previous-state and transition bits as on Windows.
    std::uintptr_t lParam =
        1u | ((static_cast<std::uintptr_t>(key.hardware_keycode - 8u) & 0xFFu) << 16);
    // For example, X keycode 38 is scan code 0x1E: its press carries 0x001E0001 and its release
    // 0xC01E0001.
    if (release) {
        lParam |= (1u << 30) | (1u << 31);
    }
    return Message{HandleOf(target), release ? msg::KeyUp : msg::KeyDown, vk,
                   static_cast<std::intptr_t>(lParam)};
}

// Picks out the events that hook and filter are told about. A single left press gives no message
// and goes to GTK directly. GDK sends GDK_2BUTTON_PRESS in addition to the ordinary presses, so by
// the time a double click is reported here its single presses have already passed.
std::optional<Message> Translate(GdkEvent* event) {
    switch (event->type) {
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE:
            return TranslateKey(event->key);
        case GDK_BUTTON_PRESS:
            if (event->button.button == 3) {
                return Message{HandleOf(OwnerOf(event->button.window)), msg::RButtonDown,
                               kMkRButton | MouseFlags(event->button.state),
                               PackPoint(event->button.x, event->button.y)};
            }
            return std::nullopt;
        case GDK_2BUTTON_PRESS:
            if (event->button.button == 1) {
                return Message{HandleOf(OwnerOf(event->button.window)), msg::LButtonDblClk,
                               kMkLButton | MouseFlags(event->button.state),
                               PackPoint(event->button.x, event->button.y)};
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// FNV-1a; only needs to be stable within the process.
std::uint32_t HashName(const std::string& text) {
    // The multiplication is meant to wrap at 32 bits. Reading the text as unsigned char keeps
    // bytes above 0x7F from being sign-extended into the hash.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash = (hash ^ c) * 16777619u;
    }
    return hash;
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

// Ties a button's label to the response GTK reports for it and to the result the caller gets.
// ShowMessageBox uses the response twice: to add the button and to find its result afterwards.
struct BoxButton {
    const char* label;
    GtkResponseType response;
    MsgResult result;
};

// The order is part of the contract: it is the order in which buttons are added, and a box's
// defaultButton is an index into this list. For YesNoCancel, index 2 is Cancel. The underscore
// marks the letter that works as the keyboard mnemonic.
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

// A box closed without a button (Escape, the window's close button, the loop ending) answers
// as Windows does: Cancel where there is one, Ok for a lone Ok; Yes/No boxes cannot be
// dismissed on Windows, so the safe No stands in.
MsgResult DismissedResult(MsgButtons buttons) {
    switch (buttons) {
        case MsgButtons::OkCancel:
        case MsgButtons::YesNoCancel:
            return MsgResult::Cancel;
        case MsgButtons::YesNo:
            return MsgResult::No;
        case MsgButtons::Ok:
            break;
    }
    return MsgResult::Ok;
}

// A timer's state outlives the Timer object while its own callback runs, so the callback
// may destroy or re-arm its timer.
struct TimerState {
    GtkApp* app = nullptr;
    std::function<void()> onTimer;
    std::uint32_t interval = 1000;
    bool enabled = false;
    // The id of the GLib source now armed for this timer, 0 when there is none. Fire compares it
    // with its own id to learn whether it is still the current source.
    guint source = 0;
};

// A repeating timer over a GLib timeout source. The timer object and its armed source each hold a
// reference to the shared state, and at most one source is current at a time.
class GtkTimer : public Timer {
public:
    GtkTimer(GtkApp& app, std::function<void()> onTimer) : state_(std::make_shared<TimerState>()) {
        state_->app = &app;
        state_->onTimer = std::move(onTimer);
    }
    ~GtkTimer() override { Disarm(); }
    GtkTimer(const GtkTimer&) = delete;
    GtkTimer& operator=(const GtkTimer&) = delete;

    // A new interval on a running timer starts the wait over from zero. Setting the same interval
    // again returns early and leaves the current countdown alone.
    void SetInterval(std::uint32_t ms) override {
        if (ms == state_->interval) {
            return;
        }
        state_->interval = ms;
        if (state_->enabled) {
            Arm();
        }
    }
    std::uint32_t Interval() const override { return state_->interval; }
    void SetEnabled(bool enabled) override {
        if (enabled == state_->enabled) {
            return;
        }
        state_->enabled = enabled;
        if (enabled) {
            Arm();
        } else {
            Disarm();
        }
    }
    bool Enabled() const override { return state_->enabled; }

private:
    // Removes the old source first, so changing the interval never leaves two sources firing. With
    // no callback or an interval of 0 the timer stays enabled but has no source; a later non-zero
    // interval arms it.
    void Arm() {
        Disarm();
        if (state_->interval == 0 || !state_->onTimer) {
            return;  // an interval of 0 never fires, as with the design's timer control
        }
        // The source gets a heap copy of the shared pointer as its data. Ownership passes to GLib
        // with release(), and GLib calls Release to free the copy when it is done with the source.
        auto holder = std::make_unique<std::shared_ptr<TimerState>>(state_);
        // Timers rank below input, posted work and painting, like WM_TIMER.
        state_->source = g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, state_->interval,
                                            &GtkTimer::Fire, holder.release(), &GtkTimer::Release);
    }
    // Clearing the id matters as much as removing the source: when this runs inside the timer's
    // own callback, the 0 tells Fire to end.
    void Disarm() {
        if (state_->source != 0) {
            g_source_remove(state_->source);
            state_->source = 0;
        }
    }
    static gboolean Fire(gpointer data) {
        // A reference of its own keeps the state readable after the callback even if the callback
        // destroyed the timer. The function is copied below for the same reason: it must not
        // vanish while it runs.
        std::shared_ptr<TimerState> state = *static_cast<std::shared_ptr<TimerState>*>(data);
        // Taken before the callback, which may change the stored id. If source 7 is running and
        // the callback re-arms the timer as source 9, then 9 differs from 7 and the old source
        // ends while the new one goes on. An untouched timer still holds 7 and continues.
        const guint self = g_source_get_id(g_main_current_source());
        auto callback = state->onTimer;
        state->app->Dispatch(callback);
        // Disabled, re-armed or destroyed from inside the callback: this source is done.
        return state->source == self ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }
    static void Release(gpointer data) {
        std::unique_ptr<std::shared_ptr<TimerState>>(
            static_cast<std::shared_ptr<TimerState>*>(data))
            .reset();
    }

    std::shared_ptr<TimerState> state_;
};

// The data of one queued call of Post. The idle source owns it, and the source's destroy function
// frees it.
struct PostedTask {
    GtkApp* app;
    std::function<void()> task;
};

struct PostedMessage {
    GtkApp* app;
    Message message;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// GtkForm

GtkForm::GtkForm(GtkApp& app, const FormSpec& design)
    : app_(app), className_(design.className), bounds_(design.bounds) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, design.caption.c_str());
    gtk_window_set_decorated(window_, design.borderless ? FALSE : TRUE);
    gtk_window_move(window_, bounds_.left, bounds_.top);
    // GTK accepts only positive sizes here, so a design with a width or height of 0 becomes one
    // pixel.
    gtk_window_resize(window_, std::max(1, bounds_.width), std::max(1, bounds_.height));
    // Per-pixel alpha needs an RGBA visual, which only helps where a compositor runs.
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    // The visual has to be chosen before the window is realized below, because the X window is
    // created with it and cannot change it afterwards.
    if (gdk_screen_is_composited(screen) && gdk_screen_get_rgba_visual(screen) != nullptr) {
        gtk_widget_set_visual(GTK_WIDGET(window_), gdk_screen_get_rgba_visual(screen));
    }
    fixed_ = GTK_FIXED(gtk_fixed_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(fixed_));
    gtk_widget_show(GTK_WIDGET(fixed_));
    gtk_widget_add_events(GTK_WIDGET(window_), GDK_BUTTON_PRESS_MASK);
    // Realized now, mapped when shown: the X window and its class exist from creation on.
    gtk_widget_realize(GTK_WIDGET(window_));
    SetWindowClass(window_, className_);
    app_.FormCreated(this);

    // The handlers are connected last, so nothing done while building the form is reported as an
    // event. Each gets the form as its data, which is also the key the destructor uses to
    // disconnect them.
    g_signal_connect(window_, "show", G_CALLBACK(&GtkForm::OnShowSignal), this);
    g_signal_connect(window_, "hide", G_CALLBACK(&GtkForm::OnHideSignal), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(&GtkForm::OnActiveChanged), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkForm::OnDeleteEvent), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkForm::OnConfigureEvent), this);
    g_signal_connect(window_, "button-press-event", G_CALLBACK(&GtkForm::OnButtonPress), this);
    g_signal_connect(window_, "draw", G_CALLBACK(&GtkForm::OnDraw), this);
    g_signal_connect(fixed_, "size-allocate", G_CALLBACK(&GtkForm::OnLayout), this);
}

GtkForm::~GtkForm() {
    // The order matters. The application forgets the form first, then the handlers go, and only
    // then is the window destroyed: destroying a visible window also hides it, and a handler still
    // connected would call into a form that is being torn down. The controls' widgets inside the
    // window are destroyed with it.
    app_.FormDestroyed(this);
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(fixed_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    if (picture_ != nullptr) {
        cairo_surface_destroy(picture_);
    }
    if (css_ != nullptr) {
        g_object_unref(css_);
    }
}

std::unique_ptr<Label> GtkForm::CreateLabel(const Rect& bounds, const FontSpec& font) {
    return std::make_unique<GtkLabelControl>(fixed_, bounds, font);
}

std::unique_ptr<ImageButton> GtkForm::CreateImageButton(const Rect& bounds) {
    // The callback captures the application rather than the form, so what the control dispatches
    // does not depend on the form object.
    GtkApp* app = &app_;
    return std::make_unique<GtkImageButtonControl>(
        fixed_, bounds, [app](const std::function<void()>& f) { app->Dispatch(f); });
}

std::unique_ptr<WebBrowser> GtkForm::CreateWebBrowser(const Rect& bounds) {
    GtkApp* app = &app_;
    return std::make_unique<GtkWebBrowser>(
        fixed_, bounds, [app](const std::function<void()>& f) { app->Dispatch(f); });
}

void GtkForm::SetColor(std::uint32_t color, bool keyed) {
    // The provider is created and attached once. Later calls only load new text into it, which
    // replaces the earlier colour instead of piling up rules.
    if (css_ == nullptr) {
        css_ = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                       GTK_STYLE_PROVIDER(css_),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    // Colours come as 0x00BBGGRR.
    char css[96];
    // Red is the lowest byte, so 0x00FF8000 is written as #0080ff.
    g_snprintf(css, sizeof css,
               "window { background-color: #%02x%02x%02x; background-image: none; }", color & 0xFFu,
               (color >> 8) & 0xFFu, (color >> 16) & 0xFFu);
    gtk_css_provider_load_from_data(css_, css, -1, nullptr);
    keyed_ = keyed;
    // Turning keying off removes the window's shape only when no layered picture is set. With a
    // picture, the shape may be the one cut from its transparent pixels and has to stay.
    if (keyed_) {
        ApplyKeyedShape();
    } else if (picture_ == nullptr) {
        gtk_widget_shape_combine_region(GTK_WIDGET(window_), nullptr);
    }
}

void GtkForm::ApplyKeyedShape() {
    // Starts empty and adds the area of each visible control; what is left out is cut from the
    // window. A form with no visible control therefore ends up with an empty shape and shows
    // nothing.
    cairo_region_t* region = cairo_region_create();
    GList* children = gtk_container_get_children(GTK_CONTAINER(fixed_));
    for (GList* child = children; child != nullptr; child = child->next) {
        GtkWidget* widget = GTK_WIDGET(child->data);
        if (!gtk_widget_get_visible(widget)) {
            continue;
        }
        GtkAllocation area{};
        gtk_widget_get_allocation(widget, &area);
        // Before the first layout the allocation is unset; the placed position and size
        // request stand in.
        if (area.width <= 1 && area.height <= 1) {
            int x = 0;
            int y = 0;
            gtk_container_child_get(GTK_CONTAINER(fixed_), widget, "x", &x, "y", &y, nullptr);
            gtk_widget_get_size_request(widget, &area.width, &area.height);
            area.x = x;
            area.y = y;
        }
        const auto* opaque = static_cast<const cairo_region_t*>(
            g_object_get_data(G_OBJECT(widget), kOpaqueRegionKey));
        // A control can carry a finer region in its own coordinates, such as the solid part of an
        // image. Translating changes a region in place, so a copy is moved to the control's
        // position and the control's own region stays usable for the next layout.
        if (opaque != nullptr) {
            cairo_region_t* placed = cairo_region_copy(opaque);
            cairo_region_translate(placed, area.x, area.y);
            cairo_region_union(region, placed);
            cairo_region_destroy(placed);
            continue;
        }
        // An unset size request reads as -1, which the clamp turns into 0, so such a control adds
        // no area instead of an invalid rectangle.
        const cairo_rectangle_int_t box{area.x, area.y, std::max(0, area.width),
                                        std::max(0, area.height)};
        cairo_region_union_rectangle(region, &box);
    }
    g_list_free(children);
    gtk_widget_shape_combine_region(GTK_WIDGET(window_), region);
    cairo_region_destroy(region);
}

PictureResult GtkForm::SetLayeredPicture(const std::string& pngBytes, std::uint8_t constantAlpha,
                                         int& width, int& height) {
    // Both failures return before anything is changed: the form keeps its former picture, and
    // width and height are not written.
    if (pngBytes.empty()) {
        return PictureResult::StreamError;
    }
    GdkPixbuf* pixbuf = DecodePicture(pngBytes);
    if (pixbuf == nullptr) {
        return PictureResult::ImageError;
    }
    width = gdk_pixbuf_get_width(pixbuf);
    height = gdk_pixbuf_get_height(pixbuf);
    // Fully transparent pixels are cut away.
    cairo_region_t* shape = OpaqueRegion(pixbuf);
    // The old surface is released only now that the new picture has decoded. The form owns the
    // surface until the next picture or its destructor.
    if (picture_ != nullptr) {
        cairo_surface_destroy(picture_);
    }
    picture_ =
        gdk_cairo_surface_create_from_pixbuf(pixbuf, 1, gtk_widget_get_window(GTK_WIDGET(window_)));
    g_object_unref(pixbuf);
    pictureAlpha_ = constantAlpha;
    // Stops GTK from painting the themed window background, which would otherwise lie beneath the
    // picture and show through its translucent pixels. OnDraw does the painting instead.
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    gtk_widget_shape_combine_region(GTK_WIDGET(window_), shape);
    cairo_region_destroy(shape);
    // The form takes the picture's size and keeps its position, so the shape and the window cover
    // the same area.
    SetBounds({bounds_.left, bounds_.top, width, height});
    gtk_widget_queue_draw(GTK_WIDGET(window_));
    return PictureResult::Ok;
}

NativeWindow GtkForm::Handle() const {
    return HandleOf(GTK_WIDGET(window_));
}

void GtkForm::SetCaption(const std::string& caption) {
    gtk_window_set_title(window_, caption.c_str());
}

std::string GtkForm::Caption() const {
    const char* title = gtk_window_get_title(window_);
    return title != nullptr ? title : "";
}

void GtkForm::SetBounds(const Rect& bounds) {
    // The bounds count at once, so Bounds() returns what was just set although X has not answered
    // yet. When the answer equals them, OnConfigureEvent sees no difference and reports neither a
    // move nor a resize.
    bounds_ = bounds;
    gtk_window_move(window_, bounds.left, bounds.top);
    gtk_window_resize(window_, std::max(1, bounds.width), std::max(1, bounds.height));
    // What the server will answer: the window never gets smaller than its controls need.
    GtkRequisition minimum{};
    gtk_widget_get_preferred_size(GTK_WIDGET(window_), &minimum, nullptr);
    // OnConfigureEvent waits for exactly this rectangle, so it has to allow for GTK's minimum.
    // Asking for a width of 100 when the controls need 120 expects 120; when that arrives, the
    // bounds become 120 wide and a resize is reported.
    requested_ = Rect{bounds.left, bounds.top, std::max({1, bounds.width, minimum.width}),
                      std::max({1, bounds.height, minimum.height})};
    requestedAt_ = g_get_monotonic_time();
}

void GtkForm::Show() {
    gtk_widget_show(GTK_WIDGET(window_));
}

void GtkForm::Hide() {
    gtk_widget_hide(GTK_WIDGET(window_));
}

bool GtkForm::Visible() const {
    return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
}

Application& GtkForm::Owner() const {
    return app_;
}

void GtkForm::BeginDragMove() {
    // Drags with the button of the event being handled, from where the pointer is now.
    guint button = 1;
    guint32 time = GDK_CURRENT_TIME;
    // The event returned is a copy that has to be freed here. Without a current event, or with one
    // that has no button, the drag assumes the left button.
    if (GdkEvent* current = gtk_get_current_event()) {
        guint pressed = 0;
        if (gdk_event_get_button(current, &pressed) && pressed != 0) {
            button = pressed;
        }
        time = gdk_event_get_time(current);
        gdk_event_free(current);
    }
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) {
        return;
    }
    gint x = 0;
    gint y = 0;
    // These are root window coordinates, which the move request expects, not coordinates within
    // the form.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, static_cast<gint>(button), x, y, time);
}

void GtkForm::BringToTop() {
    if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_))) {
        gdk_window_raise(window);
    }
}

void GtkForm::SetTopMost(bool topMost) {
    gtk_window_set_keep_above(window_, topMost ? TRUE : FALSE);
    if (topMost) {
        BringToTop();  // without a window manager the hint alone changes nothing
    }
}

// Both tests are needed: without a window manager GTK can call a window active just because the
// pointer is in it (see OnActiveChanged), so the real input focus is checked as well.
bool GtkForm::IsForeground() const {
    return gtk_window_is_active(window_) != FALSE && HasInputFocus(window_);
}

bool GtkForm::SetForeground() {
    // Presenting a hidden window would show it, so a hidden form is refused. True means only that
    // the request was made; IsForeground tells whether the focus arrived.
    if (!Visible()) {
        return false;
    }
    gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
    return true;
}

// Listening to the signal reports the form as shown whatever caused it. The handler finishes
// before Show returns, which is why Run checks terminated_ a second time.
void GtkForm::OnShowSignal(GtkWidget* /*widget*/, gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    if (form->events.onShow) {
        form->app_.Dispatch(form->events.onShow);
    }
}

void GtkForm::OnHideSignal(GtkWidget* /*widget*/, gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    if (form->events.onHide) {
        form->app_.Dispatch(form->events.onHide);
    }
}

void GtkForm::OnActiveChanged(GObject* object, GParamSpec* /*property*/, gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    // Activation is the keyboard focus arriving. Without a window manager the focus may rest
    // on the root window, and GTK then calls whichever window the pointer is in active; windows
    // raised under a resting pointer would activate each other, and a handler that raises
    // windows on activation would never end.
    if (gtk_window_is_active(GTK_WINDOW(object)) && form->events.onActivate &&
        HasInputFocus(GTK_WINDOW(object))) {
        form->app_.Dispatch(form->events.onActivate);
    }
}

gboolean GtkForm::OnDeleteEvent(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    // The form decides through its close query; GTK must not destroy the window itself.
    form->app_.Dispatch([form] { form->Close(); });
    return TRUE;
}

gboolean GtkForm::OnConfigureEvent(GtkWidget* /*widget*/, GdkEventConfigure* event, gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    const Rect actual{event->x, event->y, event->width, event->height};
    // Windows moves and sizes at once; X answers later, and answers to earlier requests may
    // still be on their way. Until the latest request is answered the window keeps the
    // bounds it was given, or a stale answer would be read back and set again. A request
    // that a window manager changed is given up after a second.
    if (form->requested_) {
        constexpr gint64 kGiveUpUs = 1'000'000;
        // After moves to x = 100 and then x = 200, the answer for 100 is dropped here and the one
        // for 200 clears the request. The time limit is looked at only when a configure event
        // arrives; no timer enforces it.
        if (actual == *form->requested_ ||
            g_get_monotonic_time() - form->requestedAt_ > kGiveUpUs) {
            form->requested_.reset();
        } else {
            return FALSE;
        }
    }
    // The new bounds are stored before the handlers run, so a handler that reads Bounds() sees
    // them. The comparisons use the saved old bounds and the event, so a handler that sets bounds
    // again does not disturb the resize test.
    const Rect old = form->bounds_;
    form->bounds_ = actual;
    if ((old.left != event->x || old.top != event->y) && form->events.onMove) {
        form->app_.Dispatch(form->events.onMove);
    }
    if ((old.width != event->width || old.height != event->height) && form->events.onResize) {
        form->app_.Dispatch(form->events.onResize);
    }
    return FALSE;
}

gboolean GtkForm::OnDraw(GtkWidget* /*widget*/, cairo_t* cr, gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    if (form->picture_ == nullptr) {
        return FALSE;
    }
    cairo_save(cr);
    // At full alpha this operator replaces the pixels together with their transparency, where the
    // default would blend the picture over what is already there. Save and restore keep it from
    // leaking into the controls, which are drawn with the same context afterwards.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, form->picture_, 0, 0);
    cairo_paint_with_alpha(cr, form->pictureAlpha_ / 255.0);
    cairo_restore(cr);
    return FALSE;  // controls on the form still draw
}

// By the time this handler runs GTK has already placed the controls, so the keyed shape is rebuilt
// from their new allocations and follows controls that move, appear or disappear.
void GtkForm::OnLayout(GtkWidget* /*widget*/, GdkRectangle* /*allocation*/, gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    if (form->keyed_) {
        form->ApplyKeyedShape();
    }
}

gboolean GtkForm::OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    // Presses on child widgets with windows of their own are theirs, not the form's.
    if (event->type != GDK_BUTTON_PRESS || event->window != gtk_widget_get_window(widget) ||
        !form->events.onMouseDown) {
        return FALSE;
    }
    // GTK emits one press twice on a toplevel; the form reports it once.
    if (event == form->lastPress_ && event->time == form->lastPressTime_) {
        return FALSE;
    }
    // The address is kept only for comparison and is never followed, since the event is gone after
    // its handling. The time is stored with it because a later event may reuse the same address.
    form->lastPress_ = event;
    form->lastPressTime_ = event->time;
    const int button = static_cast<int>(event->button);
    const int x = static_cast<int>(event->x);
    const int y = static_cast<int>(event->y);
    // The handler is copied, and nothing of the form is used after the call, so the handler may
    // replace itself while it runs.
    auto handler = form->events.onMouseDown;
    form->app_.Dispatch([&] { handler(button, x, y); });
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// GtkApp

GtkApp::GtkApp()
    : hotKeys_(std::make_unique<HotKeyGrabber>(
          [this](int id, std::uint32_t modifiers, std::uint32_t vk) {
              DeliverHotKey(id, modifiers, vk);
          })) {
    // This takes the place of GTK's own event handler. From here on GTK sees an event only when
    // HandleGdkEvent forwards it.
    gdk_event_handler_set(&GtkApp::HandleGdkEvent, this, nullptr);
}

GtkApp::~GtkApp() {
    // Gives event handling back to GTK, because the installed handler holds a pointer to this
    // object.
    gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr,
                          nullptr);
}

std::unique_ptr<Form> GtkApp::CreateForm(const FormSpec& design) {
    auto form = std::make_unique<GtkForm>(*this, design);
    // The first form created becomes the main form. If it is destroyed, the next one created takes
    // over the role. The taskbar hint is set both here and in SetShowMainForm, so the setting
    // works before or after the form exists.
    if (mainForm_ == nullptr) {
        mainForm_ = form.get();
        gtk_window_set_skip_taskbar_hint(form->Window(), showMainForm_ ? FALSE : TRUE);
    }
    return form;
}

void GtkApp::SetShowMainForm(bool show) {
    showMainForm_ = show;
    if (mainForm_ != nullptr) {
        gtk_window_set_skip_taskbar_hint(mainForm_->Window(), show ? FALSE : TRUE);
    }
}

void GtkApp::FormDestroyed(GtkForm* form) {
    std::erase(forms_, form);
    if (mainForm_ == form) {
        mainForm_ = nullptr;
    }
}

bool GtkApp::TopLevelWindowExists(const std::string& className) const {
    // The qualifier selects the free function; an unqualified call would find this method and
    // recurse without end.
    return gtk::TopLevelWindowExists(className);
}

Rect GtkApp::Screen() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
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

void GtkApp::Minimize() {
    for (GtkForm* form : forms_) {
        // Hidden forms are left out because GTK remembers the request and would bring them up
        // minimised when they are next shown.
        if (form->Visible()) {
            gtk_window_iconify(form->Window());
        }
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
    // An application terminated before its loop began never enters it: gtk_main_quit has no loop
    // to stop at that point, so the flag has to be checked here.
    if (terminated_) {
        return;
    }
    if (mainForm_ != nullptr && showMainForm_) {
        mainForm_->Show();
    }
    if (terminated_) {
        return;  // the main form's show handler ended the application
    }
    running_ = true;
    gtk_main();
    running_ = false;
}

void GtkApp::Terminate() {
    terminated_ = true;
    // Like WM_QUIT, the end of the loop also ends any message box that is up.
    for (GtkDialog* box : openBoxes_) {
        // The response only tells the box's nested loop to stop. ShowMessageBox removes the box
        // from openBoxes_ later, once gtk_dialog_run returns, so the list does not change during
        // this iteration. The response matches no button, so the box answers with DismissedResult.
        gtk_dialog_response(box, GTK_RESPONSE_DELETE_EVENT);
    }
    if (running_) {
        // Cleared before quitting so that a second call does not ask GTK to quit again.
        running_ = false;
        gtk_main_quit();
    }
}

MsgResult GtkApp::ShowMessageBox(const MessageBoxSpec& box) {
    GtkWindow* parent = nullptr;
    // The owner may be any control; its toplevel becomes the parent. A hidden toplevel is ignored,
    // and the box is then centred on the screen instead of on a window that cannot be seen.
    if (box.owner != 0) {
        GtkWidget* toplevel = gtk_widget_get_toplevel(WidgetOf(box.owner));
        if (GTK_IS_WINDOW(toplevel) && gtk_widget_get_visible(toplevel)) {
            parent = GTK_WINDOW(toplevel);
        }
    }
    // The text goes in as an argument of "%s", so a percent sign in it is shown rather than read
    // as a format.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, MessageTypeOf(box.icon),
                                               GTK_BUTTONS_NONE, "%s", box.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), box.caption.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog),
                            parent != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    const std::vector<BoxButton> buttons = ButtonsOf(box.buttons);
    for (const BoxButton& button : buttons) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), button.label, button.response);
    }
    // A default outside the list falls back to the first button: index 2 on a Yes/No box selects
    // Yes.
    const std::size_t focused =
        box.defaultButton >= 0 && static_cast<std::size_t>(box.defaultButton) < buttons.size()
            ? static_cast<std::size_t>(box.defaultButton)
            : 0;
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons[focused].response);
    if (GtkWidget* button =
            gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), buttons[focused].response)) {
        gtk_widget_grab_focus(button);
    }

    // The call blocks in a nested loop in which timers and posted work still run and may open
    // further boxes, hence a list and a counter rather than a single value. While the counter is
    // above 0, Deliver bypasses the filter.
    openBoxes_.push_back(GTK_DIALOG(dialog));
    ++modalDepth_;
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    --modalDepth_;
    std::erase(openBoxes_, GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);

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

std::uint16_t GtkApp::AddGlobalAtom(const std::string& name) {
    // Names are compared in lower case, so "Name" and "NAME" share one atom, and adding a known
    // name returns the atom it already has.
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (auto it = atoms_.find(key); it != atoms_.end()) {
        return it->second;
    }
    // String atoms live in 0xC000..0xFFFF; 0xC000 itself is left out so that an atom minus
    // 0xC000 is never 0, the value callers use for "none".
    constexpr std::uint32_t kFirst = 0xC001;
    constexpr std::uint32_t kCount = 0x10000 - kFirst;
    // The hash picks a starting slot among 16383 values, and taken ones are stepped over. Slot
    // 16382 is atom 0xFFFF, and the next step wraps to 0xC001. The search relies on at least one
    // value being free.
    std::uint32_t slot = HashName(key) % kCount;
    auto taken = [this](std::uint16_t value) {
        return std::any_of(atoms_.begin(), atoms_.end(),
                           [value](const auto& a) { return a.second == value; });
    };
    while (taken(static_cast<std::uint16_t>(kFirst + slot))) {
        slot = (slot + 1) % kCount;
    }
    const auto atom = static_cast<std::uint16_t>(kFirst + slot);
    atoms_.emplace(key, atom);
    return atom;
}

bool GtkApp::RegisterHotKey(int id, std::uint32_t modifiers, std::uint32_t virtualKey) {
    return hotKeys_->Register(id, modifiers, virtualKey);
}

void GtkApp::UnregisterHotKey(int id) {
    hotKeys_->Unregister(id);
}

// There is one hook at a time: a new one replaces the old, and an empty one switches hooking off.
bool GtkApp::InstallMessageHook(MessageHook hook) {
    hook_ = std::move(hook);
    return true;
}

bool GtkApp::IsSelfOrDescendant(NativeWindow window, NativeWindow ancestor) const {
    // Walks up the parent chain, and a widget counts as its own descendant. The window handle must
    // belong to a living widget because it is followed; the ancestor is only compared.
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
    // A missing icon resource is passed on as empty data, and the tray icon is still created.
    return std::make_unique<GtkTrayIcon>([this](const std::function<void()>& f) { Dispatch(f); },
                                         icon.value_or(""));
}

std::unique_ptr<PopupMenu> GtkApp::CreatePopupMenu() {
    return std::make_unique<GtkPopupMenu>([this](const std::function<void()>& f) { Dispatch(f); });
}

void GtkApp::Post(std::function<void()> task) {
    // The task runs later from whichever loop is active, including a message box's, and never
    // inside this call. Sources of equal priority run in the order they were added, so tasks keep
    // their posting order. The destroy function frees the task once the source ends.
    auto posted = std::make_unique<PostedTask>(PostedTask{this, std::move(task)});
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* p = static_cast<PostedTask*>(data);
            p->app->Dispatch(p->task);
            return G_SOURCE_REMOVE;
        },
        posted.release(),
        [](gpointer data) { std::unique_ptr<PostedTask>(static_cast<PostedTask*>(data)).reset(); });
}

void GtkApp::DeliverHotKey(int id, std::uint32_t modifiers, std::uint32_t virtualKey) {
    // Queued, as WM_HOTKEY is a posted message: the filter runs from the loop, not from
    // inside GDK's event translation.
    const Message message{0, msg::HotKey, static_cast<std::uintptr_t>(id),
                          static_cast<std::intptr_t>((virtualKey << 16) | (modifiers & 0xFFFFu))};
    auto posted = std::make_unique<PostedMessage>(PostedMessage{this, message});
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* p = static_cast<PostedMessage*>(data);
            p->app->Deliver(p->message);
            return G_SOURCE_REMOVE;
        },
        posted.release(),
        [](gpointer data) {
            std::unique_ptr<PostedMessage>(static_cast<PostedMessage*>(data)).reset();
        });
}

// Offers a message to the hook first and then to the filter; true means it must go no further. A
// message the hook swallows never reaches the filter. The hook also sees messages while a box is
// open.
bool GtkApp::Deliver(const Message& message) {
    if (hook_) {
        bool swallow = false;
        // Works on a copy, as the filter below does, so a callback that installs another one does
        // not destroy the function being run. Dispatch finishes before it returns, which makes
        // capturing locals by reference valid.
        const MessageHook hook = hook_;
        Dispatch([&] { swallow = hook(message); });
        if (swallow) {
            return true;
        }
    }
    // The application's filter belongs to its own loop; modal message boxes run theirs.
    if (filter_ && modalDepth_ == 0) {
        bool handled = false;
        const MessageFilter filter = filter_;
        Dispatch([&] { filter(message, handled); });
        return handled;
    }
    return false;
}

void GtkApp::HandleGdkEvent(GdkEvent* event, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    // Events without a translation skip Deliver. A message that was taken never reaches GTK, so
    // the control it was meant for does not react to that key or click.
    if (const std::optional<Message> message = Translate(event);
        message && app->Deliver(*message)) {
        return;  // swallowed by the hook or handled by the filter
    }
    gtk_main_do_event(event);
}

}  // namespace hxz::platform::gtk
