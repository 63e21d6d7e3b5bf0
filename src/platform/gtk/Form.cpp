#include "platform/gtk/Form.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/gtk/Application.h"
#include "platform/gtk/Controls.h"
#include "platform/gtk/WebBrowser.h"
#include "platform/gtk/X11Desktop.h"

// A fixed container that asks for no size of its own: a form is as large as the launcher sets
// it, never as large as the extent of its controls (a control reaching past the edge is cut).
struct HxzFixed {
    GtkFixed parent;
};
struct HxzFixedClass {
    GtkFixedClass parentClass;
};
G_DEFINE_TYPE(HxzFixed, hxz_fixed, GTK_TYPE_FIXED)

namespace {

void AskNoSize(GtkWidget* /*widget*/, gint* minimum, gint* natural) {
    *minimum = 0;
    *natural = 0;
}

}  // namespace

static void hxz_fixed_init(HxzFixed* /*fixed*/) {}

static void hxz_fixed_class_init(HxzFixedClass* fixedClass) {
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(fixedClass);
    widgetClass->get_preferred_width = &AskNoSize;
    widgetClass->get_preferred_height = &AskNoSize;
}

namespace hxz::platform::gtk {

GtkForm::GtkForm(GtkApp& app, const FormSpec& design)
    : Form(app, design.owner),
      app_(app),
      className_(design.className),
      hitTest_(design.hitTest),
      framed_(!design.borderless),
      bounds_(design.bounds) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, design.caption.c_str());
    gtk_window_set_decorated(window_, design.borderless ? FALSE : TRUE);
    if (framed_) {
        // A dialog's frame, as on Windows: the user moves it but does not size it.
        gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_DIALOG);
        FixFramedSize();
    }
    gtk_window_move(window_, bounds_.left, bounds_.top);
    gtk_window_resize(window_, std::max(1, bounds_.width), std::max(1, bounds_.height));
    // Per-pixel alpha needs an RGBA visual, which only helps where a compositor runs.
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (gdk_screen_is_composited(screen) && gdk_screen_get_rgba_visual(screen) != nullptr) {
        gtk_widget_set_visual(GTK_WIDGET(window_), gdk_screen_get_rgba_visual(screen));
    }
    fixed_ = GTK_FIXED(g_object_new(hxz_fixed_get_type(), nullptr));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(fixed_));
    gtk_widget_show(GTK_WIDGET(fixed_));
    gtk_widget_add_events(GTK_WIDGET(window_), GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
    if (design.owner != nullptr) {
        gtk_window_set_transient_for(window_, static_cast<GtkForm*>(design.owner)->Window());
        gtk_window_set_skip_taskbar_hint(window_, TRUE);
    }
    // Realized now, mapped when shown: the X window and its class exist from creation on.
    gtk_widget_realize(GTK_WIDGET(window_));
    SetWindowClass(window_, className_);
    app_.FormCreated(this);

    g_signal_connect(window_, "show", G_CALLBACK(&GtkForm::OnShowSignal), this);
    g_signal_connect(window_, "hide", G_CALLBACK(&GtkForm::OnHideSignal), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(&GtkForm::OnActiveChanged), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkForm::OnDeleteEvent), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkForm::OnConfigureEvent), this);
    g_signal_connect(window_, "button-press-event", G_CALLBACK(&GtkForm::OnButtonPress), this);
    g_signal_connect(window_, "draw", G_CALLBACK(&GtkForm::OnDraw), this);
    g_signal_connect(fixed_, "size-allocate", G_CALLBACK(&GtkForm::OnLayout), this);
    g_signal_connect(fixed_, "focus", G_CALLBACK(&GtkForm::OnTabFocus), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkForm::OnWindowState), this);
    g_signal_connect(window_, "motion-notify-event", G_CALLBACK(&GtkForm::OnMotion), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(&GtkForm::OnKeyPress), this);
}

GtkForm::~GtkForm() {
    if (moveQuietTimer_ != 0) {
        g_source_remove(moveQuietTimer_);
    }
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
    GtkApp* app = &app_;
    return std::make_unique<GtkImageButtonControl>(
        fixed_, bounds, [app](const std::function<void()>& f) { app->Dispatch(f); },
        [this](GdkEventButton* event, bool edgesOnly) {
            return PressFromControl(event, edgesOnly);
        });
}

std::unique_ptr<WebBrowser> GtkForm::CreateWebBrowser(const Rect& bounds) {
    GtkApp* app = &app_;
    return std::make_unique<GtkWebBrowser>(
        fixed_, bounds, [app](const std::function<void()>& f) { app->Dispatch(f); });
}

std::unique_ptr<WebBrowser> GtkForm::CreateWebBrowserSharing(const Rect& bounds,
                                                             WebBrowser& sibling) {
    GtkApp* app = &app_;
    // Every browser of this backend is a GtkWebBrowser.
    const auto& related = dynamic_cast<const GtkWebBrowser&>(sibling);
    return std::make_unique<GtkWebBrowser>(
        fixed_, bounds, [app](const std::function<void()>& f) { app->Dispatch(f); }, &related);
}

std::unique_ptr<ProgressBar> GtkForm::CreateProgressBar(const Rect& bounds) {
    return std::make_unique<GtkProgressBarControl>(fixed_, bounds);
}

std::unique_ptr<CheckBox> GtkForm::CreateCheckBox(const Rect& bounds) {
    GtkApp* app = &app_;
    return std::make_unique<GtkCheckBoxControl>(
        fixed_, bounds, [app](const std::function<void()>& f) { app->Dispatch(f); });
}

std::unique_ptr<Edit> GtkForm::CreateEdit(const Rect& bounds) {
    GtkApp* app = &app_;
    return std::make_unique<GtkEditControl>(
        fixed_, bounds, [app](const std::function<void()>& f) { app->Dispatch(f); });
}

std::unique_ptr<Button> GtkForm::CreateButton(const Rect& bounds) {
    GtkApp* app = &app_;
    return std::make_unique<GtkButtonControl>(
        fixed_, bounds, [app](const std::function<void()>& f) { app->Dispatch(f); });
}

std::unique_ptr<Memo> GtkForm::CreateMemo(const Rect& bounds) {
    return std::make_unique<GtkMemoControl>(fixed_, bounds);
}

std::unique_ptr<Picture> GtkForm::CreatePicture(const Rect& bounds) {
    GtkApp* app = &app_;
    return std::make_unique<GtkPictureControl>(
        fixed_, bounds, [app](const std::function<void()>& f) { app->Dispatch(f); });
}

void GtkForm::SetState(WindowState state) {
    if (state != state_) {
        state_ = state;
        Raise(events.onStateChange);
    }
}

void GtkForm::Maximize(const Rect& bounds) {
    LeaveManagerMaximized();
    if (state_ == WindowState::Normal) {
        normalBounds_ = bounds_;
    }
    if (state_ == WindowState::Minimized) {
        gtk_window_deiconify(window_);
    }
    SetBounds(bounds);
    SetState(WindowState::Maximized);
}

void GtkForm::Minimize() {
    if (state_ == WindowState::Minimized) {
        return;
    }
    if (state_ == WindowState::Normal) {
        normalBounds_ = bounds_;
    }
    beforeMinimize_ = state_;
    SetState(WindowState::Minimized);
    gtk_window_iconify(window_);
}

void GtkForm::IconifyForApplication() {
    applicationIconify_ = true;
    gtk_window_iconify(window_);
}

void GtkForm::Restore() {
    if (state_ == WindowState::Minimized) {
        gtk_window_deiconify(window_);
        SetState(beforeMinimize_);
    } else if (state_ == WindowState::Maximized) {
        if (managerMaximized_) {
            // The window manager puts back the size it took the window from.
            LeaveManagerMaximized();
        } else {
            SetBounds(normalBounds_);
        }
        SetState(WindowState::Normal);
    }
}

void GtkForm::LeaveManagerMaximized() {
    if (managerMaximized_) {
        managerMaximized_ = false;
        gtk_window_unmaximize(window_);
    }
}

void GtkForm::ReportSystemCommand(SystemCommand command) {
    if (const auto handler = events.onSystemCommand) {
        // The change has been made: the answer cannot hold it back.
        bool runDefault = true;
        app_.Dispatch([&] { handler(command, runDefault); });
    }
}

void GtkForm::SetMinimumSize(int width, int height) {
    GdkGeometry hints{};
    hints.min_width = std::max(1, width);
    hints.min_height = std::max(1, height);
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

void GtkForm::SetEnabled(bool enabled) {
    gtk_widget_set_sensitive(GTK_WIDGET(window_), enabled ? TRUE : FALSE);
}

bool GtkForm::Enabled() const {
    return gtk_widget_get_sensitive(GTK_WIDGET(window_)) != FALSE;
}

void GtkForm::SetTaskbarButton(bool shown) {
    gtk_window_set_skip_taskbar_hint(window_, shown ? FALSE : TRUE);
}

void GtkForm::SendToBottom() {
    if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_))) {
        gdk_window_lower(window);
    }
}

void GtkForm::RunModalLoop(const bool& done) {
    // Events pass the application's filter here as in the main loop.
    while (!done && !app_.Terminated()) {
        gtk_main_iteration();
    }
}

void GtkForm::WakeModalLoop() {
    g_main_context_wakeup(nullptr);
}

gboolean GtkForm::OnWindowState(GtkWidget* /*widget*/, GdkEventWindowState* event, gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    // Iconified or brought back by someone else (a window manager, a taskbar).
    if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0) {
        const bool iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        const bool byApplication = iconified && std::exchange(form->applicationIconify_, false);
        if (iconified && !byApplication && form->state_ != WindowState::Minimized) {
            form->ReportSystemCommand(SystemCommand::Minimize);
            // The handler may have iconified the application, this form included.
            form->applicationIconify_ = false;
        }
        bool allow = true;
        if (iconified && form->state_ != WindowState::Minimized && form->events.onMinimizeQuery) {
            const auto query = form->events.onMinimizeQuery;
            form->app_.Dispatch([&] { query(allow); });
        }
        if (!allow) {
            // Refused: the window stays where it is.
            gtk_window_deiconify(form->window_);
        } else if (iconified && form->state_ != WindowState::Minimized) {
            form->beforeMinimize_ = form->state_;
            form->SetState(WindowState::Minimized);
        } else if (!iconified && form->state_ == WindowState::Minimized) {
            form->SetState(form->beforeMinimize_);
        }
    }
    // Maximised or put back by the window manager; the launcher's own maximise only places
    // the window and never reaches here.
    if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
        const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        if (maximized && !form->managerMaximized_) {
            form->managerMaximized_ = true;
            if (form->state_ == WindowState::Normal) {
                form->normalBounds_ = form->bounds_;
            }
            form->SetState(WindowState::Maximized);
            form->ReportSystemCommand(SystemCommand::Maximize);
        } else if (!maximized && form->managerMaximized_) {
            form->managerMaximized_ = false;
            form->SetState(WindowState::Normal);
            form->ReportSystemCommand(SystemCommand::Restore);
        }
    }
    return FALSE;
}

namespace {

const char* CursorName(HitArea area) {
    switch (area) {
        case HitArea::Left:
            return "w-resize";
        case HitArea::Right:
            return "e-resize";
        case HitArea::Top:
            return "n-resize";
        case HitArea::Bottom:
            return "s-resize";
        case HitArea::TopLeft:
            return "nw-resize";
        case HitArea::TopRight:
            return "ne-resize";
        case HitArea::BottomLeft:
            return "sw-resize";
        case HitArea::BottomRight:
            return "se-resize";
        case HitArea::Client:
        case HitArea::Caption:
            break;
    }
    return nullptr;
}

std::optional<GdkWindowEdge> EdgeOf(HitArea area) {
    switch (area) {
        case HitArea::Left:
            return GDK_WINDOW_EDGE_WEST;
        case HitArea::Right:
            return GDK_WINDOW_EDGE_EAST;
        case HitArea::Top:
            return GDK_WINDOW_EDGE_NORTH;
        case HitArea::Bottom:
            return GDK_WINDOW_EDGE_SOUTH;
        case HitArea::TopLeft:
            return GDK_WINDOW_EDGE_NORTH_WEST;
        case HitArea::TopRight:
            return GDK_WINDOW_EDGE_NORTH_EAST;
        case HitArea::BottomLeft:
            return GDK_WINDOW_EDGE_SOUTH_WEST;
        case HitArea::BottomRight:
            return GDK_WINDOW_EDGE_SOUTH_EAST;
        case HitArea::Client:
        case HitArea::Caption:
            break;
    }
    return std::nullopt;
}

void ClickCancelButton(GtkWidget* widget, gpointer found) {
    if (*static_cast<bool*>(found)) {
        return;
    }
    if (auto* button =
            static_cast<GtkButtonControl*>(g_object_get_data(G_OBJECT(widget), kCancelButtonKey))) {
        if (gtk_widget_is_sensitive(widget) && gtk_widget_get_visible(widget)) {
            *static_cast<bool*>(found) = true;
            button->Click();
        }
    }
}

}  // namespace

gboolean GtkForm::OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    if (!form->hitTest_ || event->window != gtk_widget_get_window(widget)) {
        return FALSE;
    }
    HitArea area = HitArea::Client;
    const int x = static_cast<int>(event->x);
    const int y = static_cast<int>(event->y);
    const auto hitTest = form->hitTest_;
    form->app_.Dispatch([&] { area = hitTest(x, y); });
    if (area != form->cursorArea_) {
        form->cursorArea_ = area;
        GdkCursor* cursor = nullptr;
        if (const char* name = CursorName(area)) {
            cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), name);
        }
        gdk_window_set_cursor(event->window, cursor);
        if (cursor != nullptr) {
            g_object_unref(cursor);
        }
    }
    return FALSE;
}

gboolean GtkForm::OnKeyPress(GtkWidget* /*widget*/, GdkEventKey* event, gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    if (event->keyval != GDK_KEY_Escape) {
        return FALSE;
    }
    bool found = false;
    gtk_container_foreach(GTK_CONTAINER(form->fixed_), &ClickCancelButton, &found);
    return found ? TRUE : FALSE;
}

// Tab and Shift+Tab go through the controls in the order they were created, which is the
// order the fixed container keeps its children in, not GTK's order of where they sit.
gboolean GtkForm::OnTabFocus(GtkWidget* fixed, GtkDirectionType direction, gpointer /*self*/) {
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) {
        return FALSE;
    }
    std::vector<GtkWidget*> children;
    GList* list = gtk_container_get_children(GTK_CONTAINER(fixed));
    for (GList* item = list; item != nullptr; item = item->next) {
        children.push_back(GTK_WIDGET(item->data));
    }
    g_list_free(list);
    if (direction == GTK_DIR_TAB_BACKWARD) {
        std::reverse(children.begin(), children.end());
    }
    auto from = children.begin();
    if (GtkWidget* current = gtk_container_get_focus_child(GTK_CONTAINER(fixed))) {
        // A control with places of its own (a page, a scrolled text) moves within them first.
        if (gtk_widget_child_focus(current, direction)) {
            return TRUE;
        }
        from = std::find(children.begin(), children.end(), current);
        if (from != children.end()) {
            ++from;
        }
    }
    for (auto child = from; child != children.end(); ++child) {
        if (gtk_widget_child_focus(*child, direction)) {
            return TRUE;
        }
    }
    // Past the last control: the window starts again from the first. GTK's own order must not
    // have its turn after this handler.
    g_signal_stop_emission_by_name(fixed, "focus");
    return FALSE;
}

void GtkForm::SetColor(std::uint32_t color, bool keyed) {
    if (css_ == nullptr) {
        css_ = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                       GTK_STYLE_PROVIDER(css_),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    // Colours come as 0x00BBGGRR.
    char css[96];
    g_snprintf(css, sizeof css,
               "window { background-color: #%02x%02x%02x; background-image: none; }", color & 0xFFu,
               (color >> 8) & 0xFFu, (color >> 16) & 0xFFu);
    gtk_css_provider_load_from_data(css_, css, -1, nullptr);
    keyed_ = keyed;
    if (keyed_) {
        ApplyKeyedShape();
    } else if (picture_ == nullptr) {
        gtk_widget_shape_combine_region(GTK_WIDGET(window_), nullptr);
    }
}

void GtkForm::ApplyKeyedShape() {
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
        if (opaque != nullptr) {
            cairo_region_t* placed = cairo_region_copy(opaque);
            cairo_region_translate(placed, area.x, area.y);
            cairo_region_union(region, placed);
            cairo_region_destroy(placed);
            continue;
        }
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
    if (picture_ != nullptr) {
        cairo_surface_destroy(picture_);
    }
    picture_ =
        gdk_cairo_surface_create_from_pixbuf(pixbuf, 1, gtk_widget_get_window(GTK_WIDGET(window_)));
    g_object_unref(pixbuf);
    pictureAlpha_ = constantAlpha;
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    gtk_widget_shape_combine_region(GTK_WIDGET(window_), shape);
    cairo_region_destroy(shape);
    SetBounds({bounds_.left, bounds_.top, width, height});
    gtk_widget_queue_draw(GTK_WIDGET(window_));
    return PictureResult::Ok;
}

NativeWindow GtkForm::Handle() const {
    return reinterpret_cast<NativeWindow>(window_);
}

void GtkForm::SetCaption(const std::string& caption) {
    gtk_window_set_title(window_, caption.c_str());
}

std::string GtkForm::Caption() const {
    const char* title = gtk_window_get_title(window_);
    return title != nullptr ? title : "";
}

void GtkForm::FixFramedSize() {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = std::max(1, bounds_.width);
    hints.min_height = hints.max_height = std::max(1, bounds_.height);
    gtk_window_set_geometry_hints(
        window_, nullptr, &hints,
        static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void GtkForm::SetBounds(const Rect& bounds) {
    bounds_ = bounds;
    if (framed_) {
        FixFramedSize();
    }
    gtk_window_move(window_, bounds.left, bounds.top);
    gtk_window_resize(window_, std::max(1, bounds.width), std::max(1, bounds.height));
    // What the server will answer: never less than the size hints allow.
    GtkRequisition minimum{};
    gtk_widget_get_preferred_size(GTK_WIDGET(window_), &minimum, nullptr);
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

void GtkForm::BeginDragMove() {
    // Drags with the button of the event being handled, from where the pointer is now.
    guint button = 1;
    guint32 time = GDK_CURRENT_TIME;
    bool secondClick = false;
    if (GdkEvent* current = gtk_get_current_event()) {
        guint pressed = 0;
        if (gdk_event_get_button(current, &pressed) && pressed != 0) {
            button = pressed;
        }
        time = gdk_event_get_time(current);
        // The second press of a double click starts no drag: the double click may place the
        // window (maximise or restore), and a drag without a window manager would put it back
        // where the drag began once the button is released.
        secondClick =
            current->type == GDK_BUTTON_PRESS && app_.CompletedDoubleClick(current->button);
        gdk_event_free(current);
    }
    if (secondClick) {
        return;
    }
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) {
        return;
    }
    gint x = 0;
    gint y = 0;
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

bool GtkForm::IsForeground() const {
    return gtk_window_is_active(window_) != FALSE && HasInputFocus(window_);
}

bool GtkForm::SetForeground() {
    if (!Visible()) {
        return false;
    }
    gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
    return true;
}

void GtkForm::OnShowSignal(GtkWidget* /*widget*/, gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    form->Raise(form->events.onShow);
}

void GtkForm::OnHideSignal(GtkWidget* /*widget*/, gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    form->Raise(form->events.onHide);
}

void GtkForm::OnActiveChanged(GObject* object, GParamSpec* /*property*/, gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    // Activation is the keyboard focus arriving. Without a window manager the focus may rest
    // on the root window, and GTK then calls whichever window the pointer is in active; windows
    // raised under a resting pointer would activate each other, and a handler that raises
    // windows on activation would never end.
    if (gtk_window_is_active(GTK_WINDOW(object)) && form->events.onActivate &&
        HasInputFocus(GTK_WINDOW(object))) {
        form->Raise(form->events.onActivate);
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
        if (actual == *form->requested_ ||
            g_get_monotonic_time() - form->requestedAt_ > kGiveUpUs) {
            form->requested_.reset();
        } else {
            return FALSE;
        }
    }
    const Rect old = form->bounds_;
    form->bounds_ = actual;
    if (old.left != event->x || old.top != event->y) {
        // X reports no end of a move: the move has ended once the window stays put a while.
        constexpr guint kMoveQuietMs = 300;
        if (form->moveQuietTimer_ != 0) {
            g_source_remove(form->moveQuietTimer_);
        }
        form->moveQuietTimer_ = g_timeout_add(kMoveQuietMs, &GtkForm::OnMoveQuiet, form);
        if (form->events.onMove) {
            form->Raise(form->events.onMove);
        }
    }
    if ((old.width != event->width || old.height != event->height) && form->events.onResize) {
        form->Raise(form->events.onResize);
    }
    return FALSE;
}

gboolean GtkForm::OnMoveQuiet(gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    form->moveQuietTimer_ = 0;
    form->Raise(form->events.onMoveEnd);
    return G_SOURCE_REMOVE;
}

gboolean GtkForm::OnDraw(GtkWidget* /*widget*/, cairo_t* cr, gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    if (form->picture_ == nullptr) {
        return FALSE;
    }
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, form->picture_, 0, 0);
    cairo_paint_with_alpha(cr, form->pictureAlpha_ / 255.0);
    cairo_restore(cr);
    return FALSE;  // controls on the form still draw
}

void GtkForm::OnLayout(GtkWidget* /*widget*/, GdkRectangle* /*allocation*/, gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    if (form->keyed_) {
        form->ApplyKeyedShape();
    }
}

gboolean GtkForm::OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self) {
    auto* form = static_cast<GtkForm*>(self);
    // Presses on child widgets with windows of their own are theirs, not the form's.
    if (event->type != GDK_BUTTON_PRESS || event->window != gtk_widget_get_window(widget)) {
        return FALSE;
    }
    // GTK emits one press twice on a toplevel; the form reports it once.
    if (event == form->lastPress_ && event->time == form->lastPressTime_) {
        return FALSE;
    }
    form->lastPress_ = event;
    form->lastPressTime_ = event->time;
    form->Press(event, static_cast<int>(event->x), static_cast<int>(event->y), false);
    return FALSE;
}

bool GtkForm::Press(GdkEventButton* event, int x, int y, bool edgesOnly) {
    // Edges and corners resize, the caption moves: the system's drag, not a press of the form.
    if (hitTest_) {
        HitArea area = HitArea::Client;
        const auto hitTest = hitTest_;
        app_.Dispatch([&] { area = hitTest(x, y); });
        const auto button = static_cast<gint>(event->button);
        const auto rootX = static_cast<gint>(event->x_root);
        const auto rootY = static_cast<gint>(event->y_root);
        if (const auto edge = EdgeOf(area)) {
            gtk_window_begin_resize_drag(window_, *edge, button, rootX, rootY, event->time);
            return true;
        }
        if (edgesOnly) {
            return false;
        }
        if (area == HitArea::Caption) {
            gtk_window_begin_move_drag(window_, button, rootX, rootY, event->time);
            return true;
        }
    }
    if (edgesOnly) {
        return false;
    }
    if (auto handler = events.onMouseDown) {
        const int seamButton = SeamButton(event->button);
        app_.Dispatch([&] { handler(seamButton, x, y); });
    }
    return true;
}

bool GtkForm::PressFromControl(GdkEventButton* event, bool edgesOnly) {
    if (event->type != GDK_BUTTON_PRESS) {
        return false;
    }
    gint originX = 0;
    gint originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window_)), &originX, &originY);
    return Press(event, static_cast<int>(event->x_root) - originX,
                 static_cast<int>(event->y_root) - originY, edgesOnly);
}

}  // namespace hxz::platform::gtk
