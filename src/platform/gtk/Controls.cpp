/*
 * Wraps GTK widgets as the controls, popup menu and tray icon that the rest of the program uses
 * through its own interfaces. The form controls hold a PlacedWidget, which puts the widget on the
 * form's GtkFixed and keeps a reference to it. GTK signals arrive in static handlers whose data
 * pointer is the control (or a menu's item); these copy the user's callback and run it through the
 * dispatcher, so a callback may replace itself or destroy its control. Destructors disconnect
 * those handlers before the widget goes. Labels and image buttons also attach a region of their
 * non-transparent pixels to the widget under kOpaqueRegionKey and renew it when their content
 * changes.
 */
#include "platform/gtk/Controls.h"

#include <algorithm>

#include "platform/gtk/GifFrames.h"

namespace hxz::platform::gtk {

// Returns a new reference that the caller must release, or null when the bytes are empty or don't
// decode.
GdkPixbuf* DecodePicture(const std::string& bytes) {
    if (bytes.empty()) {
        return nullptr;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                                nullptr) != FALSE;
    // Closed even after a failed write, because a loader must be closed before its last reference
    // goes. Both results count: closing is also what reports data that ended too early.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
    GdkPixbuf* picture = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (picture != nullptr) {
        // The loader owns the pixbuf, so without this reference it would be freed together with
        // the loader below.
        g_object_ref(picture);
    }
    g_object_unref(loader);
    return picture;
}

// Collects the pixels whose alpha is not 0, as horizontal runs one pixel high. The caller owns the
// region. Even an alpha of 1 counts as opaque, so soft edges stay in the region.
cairo_region_t* OpaqueRegion(GdkPixbuf* picture) {
    cairo_region_t* region = cairo_region_create();
    const int width = gdk_pixbuf_get_width(picture);
    const int height = gdk_pixbuf_get_height(picture);
    // Only 8-bit RGBA can be scanned by the loop below; a picture in another layout counts as
    // opaque over its whole area.
    if (!gdk_pixbuf_get_has_alpha(picture) || gdk_pixbuf_get_n_channels(picture) != 4 ||
        gdk_pixbuf_get_bits_per_sample(picture) != 8) {
        const cairo_rectangle_int_t all{0, 0, width, height};
        cairo_region_union_rectangle(region, &all);
        return region;
    }
    const guchar* pixels = gdk_pixbuf_read_pixels(picture);
    const int stride = gdk_pixbuf_get_rowstride(picture);
    for (int y = 0; y < height; ++y) {
        // Rows are stride bytes apart, which can be more than width * 4 because of padding.
        const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        int x = 0;
        while (x < width) {
            // Alpha is the fourth byte of each pixel. With alphas 0, 255, 128, 0 in row 5, this
            // loop stops at x = 1 and the next at x = 3, giving the rectangle {1, 5, 2, 1}. The
            // last scan then reaches the width with x == start and adds nothing.
            while (x < width && row[x * 4 + 3] == 0) {
                ++x;
            }
            const int start = x;
            while (x < width && row[x * 4 + 3] != 0) {
                ++x;
            }
            if (x > start) {
                const cairo_rectangle_int_t run{start, y, x - start, 1};
                cairo_region_union_rectangle(region, &run);
            }
        }
    }
    return region;
}

namespace {

// The theme gives entries, buttons and check boxes minimum sizes (an entry 150 pixels wide, a
// button 34 high) above the sizes of the designed dialogs, whose neighbours would then overlap.
// Without the minimum heights and the vertical padding a control takes the size it is placed at.
constexpr char kNoThemeMinimum[] =
    "entry, button, checkbutton { min-height: 0; min-width: 0; padding-top: 0; "
    "padding-bottom: 0; } check { margin-top: 0; margin-bottom: 0; }";

// Returns its argument so that constructors can wrap a new widget inside their initializer list,
// before it is placed. The provider goes on this widget's own style context, so widgets elsewhere
// keep the theme's sizes.
GtkWidget* WithoutThemeMinimum(GtkWidget* widget) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kNoThemeMinimum, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference to the provider.
    g_object_unref(css);
    return widget;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

PlacedWidget::PlacedWidget(GtkFixed* fixed, GtkWidget* widget, const Rect& bounds)
    : fixed_(fixed), widget_(widget), bounds_(bounds) {
    // Our own reference: the form may be destroyed before or after its controls.
    g_object_ref_sink(widget_);
    gtk_fixed_put(fixed_, widget_, bounds.left, bounds.top);
    // GTK reads a size request of -1 as "use the natural size", so negative sizes are raised to 0.
    // The request is a minimum: a widget that needs more room still gets it.
    gtk_widget_set_size_request(widget_, std::max(0, bounds.width), std::max(0, bounds.height));
    gtk_widget_show(widget_);
}

// Destroying takes the widget out of its container if it is still in one. The reference taken in
// the constructor keeps the pointer valid up to the last line, even when the form has already
// destroyed the widget.
PlacedWidget::~PlacedWidget() {
    gtk_widget_destroy(widget_);
    g_object_unref(widget_);
}

void PlacedWidget::SetBounds(const Rect& bounds) {
    bounds_ = bounds;
    // Once the form is destroyed the widget has no parent, and gtk_fixed_move needs a child of
    // that fixed.
    if (gtk_widget_get_parent(widget_) == GTK_WIDGET(fixed_)) {
        gtk_fixed_move(fixed_, widget_, bounds.left, bounds.top);
    }
    gtk_widget_set_size_request(widget_, std::max(0, bounds.width), std::max(0, bounds.height));
}

void PlacedWidget::SetVisible(bool visible) {
    gtk_widget_set_visible(widget_, visible ? TRUE : FALSE);
}

bool PlacedWidget::Visible() const {
    // The widget's own flag: it can be true while the form itself is hidden.
    return gtk_widget_get_visible(widget_) != FALSE;
}

// ---------------------------------------------------------------------------------------------

GtkLabelControl::GtkLabelControl(GtkFixed* fixed, const Rect& bounds, const FontSpec& font)
    : placed_(fixed, gtk_label_new(""), bounds) {
    GtkLabel* label = GTK_LABEL(placed_.Widget());
    // GTK centres label text by default. Top-left alignment also makes the region drawn from (0,
    // 0) in UpdateOpaqueRegion match the text on screen.
    gtk_label_set_xalign(label, 0.0f);
    gtk_label_set_yalign(label, 0.0f);
    PangoAttrList* attributes = pango_attr_list_new();
    if (!font.name.empty()) {
        // The list takes ownership of each inserted attribute, so only the list itself is released
        // below.
        pango_attr_list_insert(attributes, pango_attr_family_new(font.name.c_str()));
    }
    if (font.bold) {
        pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    }
    // A negative height is the character height in pixels, as Windows fonts give it.
    const int pixels = font.height < 0 ? -font.height : font.height;
    if (pixels > 0) {
        // Absolute sizes are in device units scaled by PANGO_SCALE (1024), not in points: a height
        // of -13 becomes 13 * 1024 = 13312. A height of 0 leaves the theme's size.
        pango_attr_list_insert(attributes, pango_attr_size_new_absolute(pixels * PANGO_SCALE));
    }
    const auto channel = [&font](int shift) {
        // The colour holds red in its lowest byte, then green, then blue. Pango wants 16 bits a
        // channel, and multiplying by 257 repeats the byte: 0x80 becomes 0x8080 and 0xFF becomes
        // 0xFFFF, so full intensity stays full.
        return static_cast<guint16>(((font.color >> shift) & 0xFF) * 257);
    };
    pango_attr_list_insert(attributes,
                           pango_attr_foreground_new(channel(0), channel(8), channel(16)));
    gtk_label_set_attributes(label, attributes);
    pango_attr_list_unref(attributes);
    UpdateOpaqueRegion();
}

void GtkLabelControl::SetCaption(const std::string& caption) {
    gtk_label_set_text(GTK_LABEL(placed_.Widget()), caption.c_str());
    UpdateOpaqueRegion();
}

// Draws the text into an off-screen mask and stores the touched pixels as the widget's region. It
// has to run after each change of the text or its attributes, since the region is not derived
// again elsewhere in the label.
void GtkLabelControl::UpdateOpaqueRegion() {
    GtkWidget* widget = placed_.Widget();
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(widget));
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    cairo_region_t* region = cairo_region_create();
    // An empty caption has no width; the region then stays empty but is still attached, replacing
    // the one of the previous caption.
    if (width > 0 && height > 0) {
        // The text drawn as the label draws it (top-left aligned), as coverage only.
        cairo_surface_t* coverage = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        cairo_t* cr = cairo_create(coverage);
        pango_cairo_show_layout(cr, layout);
        cairo_destroy(cr);
        // Cairo requires a flush before the surface's memory is read directly.
        cairo_surface_flush(coverage);
        const unsigned char* data = cairo_image_surface_get_data(coverage);
        const int stride = cairo_image_surface_get_stride(coverage);
        for (int y = 0; y < height; ++y) {
            const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            int x = 0;
            while (x < width) {
                // A8 has one byte a pixel, the coverage itself, so x indexes the row directly.
                // Antialiased edges count as covered.
                while (x < width && row[x] == 0) {
                    ++x;
                }
                const int start = x;
                while (x < width && row[x] != 0) {
                    ++x;
                }
                if (x > start) {
                    const cairo_rectangle_int_t run{start, y, x - start, 1};
                    cairo_region_union_rectangle(region, &run);
                }
            }
        }
        cairo_surface_destroy(coverage);
    }
    // The widget owns the region from here: it is freed when the next one replaces it or when the
    // widget is finalized.
    g_object_set_data_full(G_OBJECT(widget), kOpaqueRegionKey, region,
                           reinterpret_cast<GDestroyNotify>(&cairo_region_destroy));
    gtk_widget_queue_resize(widget);
}

std::string GtkLabelControl::Caption() const {
    const char* text = gtk_label_get_text(GTK_LABEL(placed_.Widget()));
    return text != nullptr ? text : "";
}

// ---------------------------------------------------------------------------------------------

namespace {
constexpr int kNormal = 0;
constexpr int kPressed = 1;
constexpr int kHover = 2;

// Maps the public picture kinds to indexes of pictures_. A value outside the enumeration falls
// through to the normal slot, so the result is a valid index.
int SlotOf(ImageButton::Picture which) {
    switch (which) {
        case ImageButton::Picture::Pressed:
            return kPressed;
        case ImageButton::Picture::Hover:
            return kHover;
        case ImageButton::Picture::Normal:
            break;
    }
    return kNormal;
}
}  // namespace

GtkImageButtonControl::GtkImageButtonControl(GtkFixed* fixed, const Rect& bounds,
                                             Dispatcher dispatch, FormPress formPress)
    : placed_(fixed, gtk_event_box_new(), bounds),
      image_(gtk_image_new()),
      dispatch_(std::move(dispatch)),
      formPress_(std::move(formPress)) {
    GtkWidget* box = placed_.Widget();
    // Input only: the form shows through where the pictures are transparent.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    // Without these masks GDK would not deliver the crossing and button events that the handlers
    // below depend on.
    gtk_widget_add_events(box, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                   GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    // Start alignment keeps the picture at the box's top-left corner when the box is larger, which
    // is also where the opaque region is measured from.
    gtk_widget_set_halign(image_, GTK_ALIGN_START);
    gtk_widget_set_valign(image_, GTK_ALIGN_START);
    gtk_container_add(GTK_CONTAINER(box), image_);
    gtk_widget_show(image_);
    g_signal_connect(box, "enter-notify-event", G_CALLBACK(&GtkImageButtonControl::OnCrossing),
                     this);
    g_signal_connect(box, "leave-notify-event", G_CALLBACK(&GtkImageButtonControl::OnCrossing),
                     this);
    g_signal_connect(box, "button-press-event", G_CALLBACK(&GtkImageButtonControl::OnPress), this);
    g_signal_connect(box, "button-release-event", G_CALLBACK(&GtkImageButtonControl::OnRelease),
                     this);
}

GtkImageButtonControl::~GtkImageButtonControl() {
    // Disconnected first, because placed_ destroys the widget only after this body and a late
    // event would reach a half-destroyed object. The GtkImage holds its own reference to the
    // picture it shows, so the ones here can go before it.
    g_signal_handlers_disconnect_by_data(placed_.Widget(), this);
    for (GdkPixbuf* picture : pictures_) {
        if (picture != nullptr) {
            g_object_unref(picture);
        }
    }
}

bool GtkImageButtonControl::SetPicture(Picture which, const std::string& imageBytes) {
    GdkPixbuf* picture = DecodePicture(imageBytes);
    // Bytes that don't decode leave the previous picture in place.
    if (picture == nullptr) {
        return false;
    }
    GdkPixbuf*& slot = pictures_[SlotOf(which)];
    if (slot != nullptr) {
        g_object_unref(slot);
    }
    slot = picture;
    ApplyAutoSize();
    Repaint();
    return true;
}

void GtkImageButtonControl::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    ApplyAutoSize();
}

void GtkImageButtonControl::ApplyAutoSize() {
    // Only the normal picture sets the size, so the button doesn't change size when hovered or
    // pressed. Until that picture is loaded the designed bounds stay.
    if (autoSize_ && pictures_[kNormal] != nullptr) {
        Rect bounds = placed_.Bounds();
        bounds.width = gdk_pixbuf_get_width(pictures_[kNormal]);
        bounds.height = gdk_pixbuf_get_height(pictures_[kNormal]);
        placed_.SetBounds(bounds);
    }
}

void GtkImageButtonControl::Repaint() {
    // The pressed picture shows only while the pointer is over the button. Dragging off with the
    // button held shows the normal one, and coming back shows pressed again, because pressed_
    // lasts until the release. A state without a picture falls back to normal.
    int slot = pressed_ && hover_ ? kPressed : hover_ ? kHover : kNormal;
    if (pictures_[slot] == nullptr) {
        slot = kNormal;
    }
    gtk_image_set_from_pixbuf(GTK_IMAGE(image_), pictures_[slot]);
    // Where the form's colour is keyed away, the picture's transparent pixels go with it.
    GtkWidget* box = placed_.Widget();
    if (pictures_[slot] != nullptr) {
        g_object_set_data_full(G_OBJECT(box), kOpaqueRegionKey, OpaqueRegion(pictures_[slot]),
                               reinterpret_cast<GDestroyNotify>(&cairo_region_destroy));
    } else {
        // With no picture to measure, the old region is removed rather than left describing pixels
        // that are no longer shown.
        g_object_set_data(G_OBJECT(box), kOpaqueRegionKey, nullptr);
    }
    gtk_widget_queue_resize(box);
}

void GtkImageButtonControl::SetHint(const std::string& hint) {
    // A null text removes the tooltip; an empty hint is turned into that.
    gtk_widget_set_tooltip_text(placed_.Widget(), hint.empty() ? nullptr : hint.c_str());
}

gboolean GtkImageButtonControl::OnCrossing(GtkWidget* /*widget*/, GdkEventCrossing* event,
                                           gpointer self) {
    auto* button = static_cast<GtkImageButtonControl*>(self);
    button->hover_ = event->type == GDK_ENTER_NOTIFY;
    button->Repaint();
    return FALSE;
}

gboolean GtkImageButtonControl::OnPress(GtkWidget* /*widget*/, GdkEventButton* event,
                                        gpointer self) {
    auto* button = static_cast<GtkImageButtonControl*>(self);
    // A passing button leaves every press to the form; any other gives up the form's sizing
    // band.
    if (button->formPress_ && button->formPress_(event, !button->passesPointer_)) {
        return TRUE;
    }
    if (button->passesPointer_) {
        return TRUE;
    }
    // GDK sends GDK_2BUTTON_PRESS in addition to the ordinary press of a double click, so only
    // plain presses change the state.
    if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
        // The press itself proves that the pointer is on the button, so hover_ is set even if no
        // enter event came before it.
        button->pressed_ = true;
        button->hover_ = true;
        button->Repaint();
    }
    return TRUE;  // the press is the button's, not the form's
}

gboolean GtkImageButtonControl::OnRelease(GtkWidget* widget, GdkEventButton* event, gpointer self) {
    auto* button = static_cast<GtkImageButtonControl*>(self);
    const int which = SeamButton(event->button);
    const bool left = event->button == GDK_BUTTON_PRIMARY;
    // A left release counts only after a press this button accepted. Other buttons are not
    // tracked, so their releases go on to onMouseUp; buttons above 3 are dropped.
    if (event->button > 3 || (left && !button->pressed_)) {
        return TRUE;
    }
    GtkAllocation area{};
    gtk_widget_get_allocation(widget, &area);
    // Events come on the box's input window (box coordinates) or, failing that, on the form's.
    if (event->window != gtk_widget_get_window(widget)) {
        area.x = 0;
        area.y = 0;
    }
    // For a box at (100, 50), an event at (110, 55) on the form's window becomes (10, 5). On the
    // box's input window the event already says (10, 5), and the zeroed origin leaves it so.
    const Point at{static_cast<int>(event->x) - area.x, static_cast<int>(event->y) - area.y};
    const Point screen{static_cast<int>(event->x_root), static_cast<int>(event->y_root)};
    // The right and bottom edges are outside: with a width of 20, x may be 0 to 19.
    const bool inside = at.x >= 0 && at.y >= 0 && at.x < area.width && at.y < area.height;
    // Copies, taken before any handler runs: the click may destroy the button.
    const auto dispatch = button->dispatch_;
    const auto onClick = button->onClick;
    const auto onMouseUp = button->onMouseUp;
    if (left) {
        // State and picture are settled before the click runs, since button must not be used after
        // it. A release outside the area cancels the click but still reaches onMouseUp.
        button->pressed_ = false;
        button->hover_ = inside;
        button->Repaint();
        if (inside && onClick) {
            dispatch(onClick);
        }
    }
    if (onMouseUp) {
        // Captures by reference, so the dispatcher has to run the function before it returns. The
        // click comes before the mouse-up.
        dispatch([&] { onMouseUp(which, at, screen); });
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------

GtkPopupMenu::GtkPopupMenu(Dispatcher dispatch)
    : dispatch_(std::move(dispatch)), menu_(gtk_menu_new()) {
    // A new menu has a floating reference; sinking it makes this object an owner, to be matched by
    // the unref in the destructor.
    g_object_ref_sink(menu_);
}

GtkPopupMenu::~GtkPopupMenu() {
    // The handlers point at the Item objects, so they are cut before the items are freed.
    // Destroying the menu then destroys the item widgets inside it.
    for (const auto& item : items_) {
        g_signal_handlers_disconnect_by_data(item->widget, item.get());
    }
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
}

int GtkPopupMenu::AddItem(const std::string& caption, const std::string& shortcutText,
                          std::function<void()> onClick) {
    // Allocated on its own because the signal keeps a pointer to it: the address must stay the
    // same when items_ grows.
    auto item = std::make_unique<Item>();
    item->owner = this;
    item->widget = gtk_menu_item_new_with_label(caption.c_str());
    item->onClick = std::move(onClick);
    guint key = 0;
    GdkModifierType modifiers = static_cast<GdkModifierType>(0);
    if (!shortcutText.empty()) {
        // Sets key to 0 when the text is not a valid accelerator; the item then simply shows no
        // shortcut.
        gtk_accelerator_parse(shortcutText.c_str(), &key, &modifiers);
    }
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(item->widget));
    if (key != 0 && GTK_IS_ACCEL_LABEL(label)) {
        // Shown only, as the shortcut text of a Windows menu item.
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
    }
    g_signal_connect(item->widget, "activate", G_CALLBACK(&GtkPopupMenu::OnActivate), item.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item->widget);
    gtk_widget_show(item->widget);
    items_.push_back(std::move(item));
    // The index counts separators too: an item, a separator and an item get 0, 1 and 2.
    return static_cast<int>(items_.size()) - 1;
}

void GtkPopupMenu::AddSeparator() {
    // Has neither owner nor handler. It is kept in items_ so that indexes match positions in the
    // menu.
    auto item = std::make_unique<Item>();
    item->widget = gtk_separator_menu_item_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item->widget);
    gtk_widget_show(item->widget);
    items_.push_back(std::move(item));
}

void GtkPopupMenu::SetItemCaption(int index, const std::string& caption) {
    // An index out of range or one that names a separator is ignored; ItemCaption answers such an
    // index with an empty text.
    if (index >= 0 && index < ItemCount() && !GTK_IS_SEPARATOR_MENU_ITEM(items_[index]->widget)) {
        gtk_menu_item_set_label(GTK_MENU_ITEM(items_[index]->widget), caption.c_str());
    }
}

std::string GtkPopupMenu::ItemCaption(int index) const {
    if (index < 0 || index >= ItemCount() || GTK_IS_SEPARATOR_MENU_ITEM(items_[index]->widget)) {
        return "";
    }
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(items_[index]->widget));
    return label != nullptr ? label : "";
}

void GtkPopupMenu::Popup() {
    // With no event given, GTK uses the event it is handling at the moment for the pointer
    // position.
    gtk_menu_popup_at_pointer(GTK_MENU(menu_), nullptr);
}

void GtkPopupMenu::PopupAt(Point screen) {
    // A one-pixel rectangle of the root window at the point, the menu's top-left corner on it.
    const GdkRectangle point{screen.x, screen.y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu_), gdk_get_default_root_window(), &point,
                           GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

void GtkPopupMenu::OnActivate(GtkMenuItem* /*widget*/, gpointer self) {
    auto* item = static_cast<Item*>(self);
    if (item->onClick) {
        // A copy: the handler may change the menu.
        const auto onClick = item->onClick;
        item->owner->dispatch_(onClick);
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

// Only GTK runs inside: the leak checks' suppression list names this function for the colours
// GTK's status icon copies and keeps while it is constructed.
[[gnu::noinline]] GtkStatusIcon* LibraryOnlyNewStatusIcon() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkStatusIcon* icon = gtk_status_icon_new();
    G_GNUC_END_IGNORE_DEPRECATIONS
    return icon;
}

}  // namespace

G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // GtkStatusIcon is the XEmbed tray client GTK 3 offers

GtkTrayIcon::GtkTrayIcon(Dispatcher dispatch, const std::string& iconPng)
    : dispatch_(std::move(dispatch)), icon_(G_OBJECT(LibraryOnlyNewStatusIcon())) {
    GtkStatusIcon* icon = GTK_STATUS_ICON(icon_);
    // A new status icon is visible by default. It is hidden here until SetVisible asks for it, so
    // no icon appears before it is set up.
    gtk_status_icon_set_visible(icon, FALSE);
    // Bytes that can't be decoded give a named icon from the theme instead of a blank place in the
    // tray.
    if (GdkPixbuf* picture = DecodePicture(iconPng)) {
        gtk_status_icon_set_from_pixbuf(icon, picture);
        g_object_unref(picture);
    } else {
        gtk_status_icon_set_from_icon_name(icon, "application-x-executable");
    }
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(&GtkTrayIcon::OnButtonPress), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(&GtkTrayIcon::OnPopupMenu), this);
}

GtkTrayIcon::~GtkTrayIcon() {
    g_signal_handlers_disconnect_by_data(icon_, this);
    gtk_status_icon_set_visible(GTK_STATUS_ICON(icon_), FALSE);
    g_object_unref(icon_);
}

void GtkTrayIcon::SetHint(const std::string& hint) {
    gtk_status_icon_set_tooltip_text(GTK_STATUS_ICON(icon_), hint.c_str());
}

void GtkTrayIcon::SetVisible(bool visible) {
    visible_ = visible;
    gtk_status_icon_set_visible(GTK_STATUS_ICON(icon_), visible ? TRUE : FALSE);
}

G_GNUC_END_IGNORE_DEPRECATIONS

gboolean GtkTrayIcon::OnButtonPress(GObject* /*icon*/, GdkEventButton* event, gpointer self) {
    auto* tray = static_cast<GtkTrayIcon*>(self);
    // Other presses return FALSE, so GTK goes on to its own handling, which raises "popup-menu"
    // for the right button.
    if (event->type == GDK_2BUTTON_PRESS && event->button == 1 && tray->onDoubleClick) {
        const auto onDoubleClick = tray->onDoubleClick;
        tray->dispatch_(onDoubleClick);
        return TRUE;
    }
    return FALSE;
}

void GtkTrayIcon::OnPopupMenu(GObject* /*icon*/, guint /*button*/, guint /*time*/, gpointer self) {
    auto* tray = static_cast<GtkTrayIcon*>(self);
    if (tray->menu_ != nullptr) {
        // The menu pointer is copied so that the call doesn't depend on the tray still existing.
        // The tray doesn't own the menu, which has to outlive its use here.
        PopupMenu* menu = tray->menu_;
        tray->dispatch_([menu] { menu->Popup(); });
    }
}

// ---------------------------------------------------------------------------------------------
// Standard controls

GtkProgressBarControl::GtkProgressBarControl(GtkFixed* fixed, const Rect& bounds)
    : placed_(fixed, gtk_progress_bar_new(), bounds) {}

void GtkProgressBarControl::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    // The old position may lie outside the new range, so it is clamped again before painting.
    position_ = ClampPosition(position_, minimum_, maximum_);
    Paint();
}

void GtkProgressBarControl::SetPosition(int position) {
    position_ = ClampPosition(position, minimum_, maximum_);
    Paint();
}

void GtkProgressBarControl::Paint() {
    // Converted to double before subtracting, so extreme limits can't overflow int. With a range
    // of 0 to 200, position 50 gives 0.25. An empty or reversed range shows an empty bar instead
    // of dividing by zero.
    const double span = static_cast<double>(maximum_) - minimum_;
    const double fraction = span > 0 ? (static_cast<double>(position_) - minimum_) / span : 0.0;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(placed_.Widget()), fraction);
}

GtkCheckBoxControl::GtkCheckBoxControl(GtkFixed* fixed, const Rect& bounds, Dispatcher dispatch)
    : placed_(fixed, WithoutThemeMinimum(gtk_check_button_new_with_label("")), bounds),
      dispatch_(std::move(dispatch)) {
    g_signal_connect(placed_.Widget(), "toggled", G_CALLBACK(&GtkCheckBoxControl::OnToggled), this);
}

GtkCheckBoxControl::~GtkCheckBoxControl() {
    g_signal_handlers_disconnect_by_data(placed_.Widget(), this);
}

void GtkCheckBoxControl::SetCaption(const std::string& caption) {
    gtk_button_set_label(GTK_BUTTON(placed_.Widget()), caption.c_str());
}

std::string GtkCheckBoxControl::Caption() const {
    const char* label = gtk_button_get_label(GTK_BUTTON(placed_.Widget()));
    return label != nullptr ? label : "";
}

void GtkCheckBoxControl::SetChecked(bool checked) {
    // GTK emits "toggled" inside the call below when the state changes. The flag makes OnToggled
    // skip that emission, so onClick runs for the user's changes and not for the program's.
    setting_ = true;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(placed_.Widget()), checked ? TRUE : FALSE);
    setting_ = false;
}

bool GtkCheckBoxControl::Checked() const {
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(placed_.Widget())) != FALSE;
}

void GtkCheckBoxControl::OnToggled(GtkToggleButton* /*button*/, gpointer self) {
    auto* box = static_cast<GtkCheckBoxControl*>(self);
    if (!box->setting_ && box->onClick) {
        const auto handler = box->onClick;
        box->dispatch_(handler);
    }
}

GtkEditControl::GtkEditControl(GtkFixed* fixed, const Rect& bounds, Dispatcher dispatch)
    : placed_(fixed, WithoutThemeMinimum(gtk_entry_new()), bounds), dispatch_(std::move(dispatch)) {
    // No width of its own in characters: the placed width is the whole width.
    gtk_entry_set_width_chars(GTK_ENTRY(placed_.Widget()), 0);
    // Enter in the entry presses the window's default button, the one chosen with
    // GtkButtonControl::SetDefault.
    gtk_entry_set_activates_default(GTK_ENTRY(placed_.Widget()), TRUE);
    g_signal_connect(placed_.Widget(), "changed", G_CALLBACK(&GtkEditControl::OnChanged), this);
}

GtkEditControl::~GtkEditControl() {
    g_signal_handlers_disconnect_by_data(placed_.Widget(), this);
}

void GtkEditControl::SetText(const std::string& text) {
    // Unlike the check box there is no guard here: a text that differs from the current one raises
    // "changed" and so runs onChange.
    gtk_entry_set_text(GTK_ENTRY(placed_.Widget()), text.c_str());
}

std::string GtkEditControl::Text() const {
    return gtk_entry_get_text(GTK_ENTRY(placed_.Widget()));
}

void GtkEditControl::OnChanged(GtkEditable* /*editable*/, gpointer self) {
    auto* edit = static_cast<GtkEditControl*>(self);
    if (edit->onChange) {
        const auto handler = edit->onChange;
        edit->dispatch_(handler);
    }
}

GtkButtonControl::GtkButtonControl(GtkFixed* fixed, const Rect& bounds, Dispatcher dispatch)
    : placed_(fixed, WithoutThemeMinimum(gtk_button_new_with_label("")), bounds),
      dispatch_(std::move(dispatch)) {
    // gtk_window_set_default accepts only widgets that can be the default, so this must be set
    // before SetDefault is used.
    gtk_widget_set_can_default(placed_.Widget(), TRUE);
    g_signal_connect(placed_.Widget(), "clicked", G_CALLBACK(&GtkButtonControl::OnClicked), this);
}

GtkButtonControl::~GtkButtonControl() {
    g_signal_handlers_disconnect_by_data(placed_.Widget(), this);
}

void GtkButtonControl::SetCaption(const std::string& caption) {
    gtk_button_set_label(GTK_BUTTON(placed_.Widget()), caption.c_str());
}

std::string GtkButtonControl::Caption() const {
    const char* label = gtk_button_get_label(GTK_BUTTON(placed_.Widget()));
    return label != nullptr ? label : "";
}

void GtkButtonControl::SetDefault(bool isDefault) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(placed_.Widget());
    // For a widget outside a window, GTK returns the topmost ancestor or the widget itself,
    // neither of which can hold a default button.
    if (GTK_IS_WINDOW(toplevel)) {
        gtk_window_set_default(GTK_WINDOW(toplevel), isDefault ? placed_.Widget() : nullptr);
    }
}

void GtkButtonControl::SetCancel(bool isCancel) {
    cancel_ = isCancel;
    // The form finds its cancel button through this mark when Escape is pressed.
    g_object_set_data(G_OBJECT(placed_.Widget()), kCancelButtonKey, isCancel ? this : nullptr);
}

void GtkButtonControl::SetEnabled(bool enabled) {
    gtk_widget_set_sensitive(placed_.Widget(), enabled ? TRUE : FALSE);
}

bool GtkButtonControl::Enabled() const {
    // The button's own flag, as SetEnabled left it; an insensitive parent is not taken into
    // account.
    return gtk_widget_get_sensitive(placed_.Widget()) != FALSE;
}

void GtkButtonControl::Click() {
    // Emits "clicked", so a click from code takes the same path through OnClicked and the
    // dispatcher as one from the mouse.
    gtk_button_clicked(GTK_BUTTON(placed_.Widget()));
}

void GtkButtonControl::OnClicked(GtkButton* /*button*/, gpointer self) {
    auto* button = static_cast<GtkButtonControl*>(self);
    if (button->onClick) {
        const auto handler = button->onClick;
        button->dispatch_(handler);
    }
}

namespace {

// Builds a read-only text view inside a scrolled window and returns the window, which is what gets
// placed. The text view scrolls natively, so GTK puts no viewport between them and the constructor
// below can fetch the view as the window's direct child.
GtkWidget* NewMemoView() {
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
    // Tab leaves the text for the next control.
    gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(view), FALSE);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_widget_show(view);
    return scrolled;
}

}  // namespace

GtkMemoControl::GtkMemoControl(GtkFixed* fixed, const Rect& bounds)
    : placed_(fixed, NewMemoView(), bounds),
      view_(GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(placed_.Widget())))) {}

void GtkMemoControl::SetText(const std::string& text) {
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(view_), text.c_str(), -1);
}

std::string GtkMemoControl::Text() const {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view_);
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // Returns a newly allocated string, copied into the result and then freed.
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

void GtkMemoControl::AppendLine(const std::string& line) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view_);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    const std::string text = line + "\n";
    gtk_text_buffer_insert(buffer, &end, text.c_str(), -1);
    // Inserting text invalidates other iterators, so the end is taken afresh before the mark is
    // placed.
    gtk_text_buffer_get_end_iter(buffer, &end);
    GtkTextMark* mark = gtk_text_buffer_create_mark(buffer, nullptr, &end, FALSE);
    // Scrolling to a mark, unlike to an iterator, stays right when line heights are still being
    // computed. The mark has no name and is deleted at once, so marks don't pile up with each
    // appended line.
    gtk_text_view_scroll_mark_onscreen(view_, mark);
    gtk_text_buffer_delete_mark(buffer, mark);
}

// GDK numbers the buttons 1 left, 2 middle, 3 right; the interface has constants of its own for
// these. Further buttons keep their GDK number.
int SeamButton(guint gdkButton) {
    switch (gdkButton) {
        case GDK_BUTTON_PRIMARY:
            return kLeftButton;
        case GDK_BUTTON_SECONDARY:
            return kRightButton;
        case GDK_BUTTON_MIDDLE:
            return kMiddleButton;
        default:
            return static_cast<int>(gdkButton);
    }
}

GtkPictureControl::GtkPictureControl(GtkFixed* fixed, const Rect& bounds, Dispatcher dispatch)
    : placed_(fixed, gtk_event_box_new(), bounds),
      image_(gtk_image_new()),
      dispatch_(std::move(dispatch)) {
    GtkWidget* box = placed_.Widget();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
    gtk_widget_set_halign(image_, GTK_ALIGN_START);
    gtk_widget_set_valign(image_, GTK_ALIGN_START);
    gtk_container_add(GTK_CONTAINER(box), image_);
    gtk_widget_show(image_);
    g_signal_connect(box, "button-press-event", G_CALLBACK(&GtkPictureControl::OnPress), this);
}

GtkPictureControl::~GtkPictureControl() {
    g_signal_handlers_disconnect_by_data(placed_.Widget(), this);
    // Releases only the references held here; the GtkImage keeps its own to the frame on show
    // until placed_ destroys it.
    Clear();
}

gboolean GtkPictureControl::OnPress(GtkWidget* /*widget*/, GdkEventButton* event, gpointer self) {
    auto* picture = static_cast<GtkPictureControl*>(self);
    // A double click arrives as press, release, press, then this event. So onMouseDown has already
    // run twice when onDoubleClick runs.
    if (event->type == GDK_2BUTTON_PRESS) {
        if (event->button == GDK_BUTTON_PRIMARY && picture->onDoubleClick) {
            const auto handler = picture->onDoubleClick;
            picture->dispatch_(handler);
        }
        return TRUE;
    }
    // FALSE lets the press travel on to the parent widgets when there is no handler for it, and
    // also for a triple click's extra event.
    if (event->type != GDK_BUTTON_PRESS || !picture->onMouseDown) {
        return FALSE;
    }
    const auto handler = picture->onMouseDown;
    const int button = SeamButton(event->button);
    const int x = static_cast<int>(event->x);
    const int y = static_cast<int>(event->y);
    picture->dispatch_([&] { handler(button, x, y); });
    return TRUE;
}

// frames_ and delays_ run in parallel, one delay for each frame, so they are emptied together.
void GtkPictureControl::Clear() {
    for (GdkPixbuf* frame : frames_) {
        g_object_unref(frame);
    }
    frames_.clear();
    delays_.clear();
}

// Decodes into local lists and swaps them in only at the end, so failed data leaves the current
// picture and its frames untouched.
bool GtkPictureControl::Load(const std::string& imageBytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(imageBytes.data()),
                                imageBytes.size(), nullptr) != FALSE;
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
    GdkPixbufAnimation* animation =
        written && closed ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
    if (animation == nullptr) {
        g_object_unref(loader);
        return false;
    }
    std::vector<GdkPixbuf*> frames;
    std::vector<int> delays;
    // At least 1, so data for which no GIF frames are counted still yields one frame and
    // ShowFrame(0) has something to show.
    const int count = std::max(1, GifFrameCount(imageBytes));
    if (gdk_pixbuf_animation_is_static_image(animation) || count == 1) {
        // The animation owns its static image, and the loader owns the animation; the added
        // reference lets the frame outlive both.
        frames.push_back(
            GDK_PIXBUF(g_object_ref(gdk_pixbuf_animation_get_static_image(animation))));
        delays.push_back(0);
    } else {
        // Walks the animation once, frame by frame, on a clock of its own.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GTimeVal clock{0, 0};
        GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &clock);
        for (int i = 0; i < count; ++i) {
            // Copied because the iterator owns its pixbuf and may reuse it for the next frame.
            frames.push_back(gdk_pixbuf_copy(gdk_pixbuf_animation_iter_get_pixbuf(iter)));
            const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
            delays.push_back(std::max(0, delay));
            // A delay of -1 means the frame stays for good. It is stored as 0 and ends the walk,
            // since there is no later time to advance to.
            if (delay < 0) {
                break;
            }
            // Delays are in milliseconds and the clock adds microseconds: 100 becomes 100000. With
            // three frames of 100 ms the clock reads 0, 0.1 and 0.2 seconds as they are copied,
            // without any real waiting.
            g_time_val_add(&clock, static_cast<glong>(delay) * 1000);
            gdk_pixbuf_animation_iter_advance(iter, &clock);
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_object_unref(iter);
    }
    // Read before the loader is released, because the animation goes with it.
    width_ = gdk_pixbuf_animation_get_width(animation);
    height_ = gdk_pixbuf_animation_get_height(animation);
    g_object_unref(loader);
    Clear();
    frames_ = std::move(frames);
    delays_ = std::move(delays);
    ShowFrame(0);
    return true;
}

std::vector<Picture::Frame> GtkPictureControl::Frames() const {
    std::vector<Frame> frames;
    for (int delay : delays_) {
        frames.push_back({delay});
    }
    return frames;
}

void GtkPictureControl::ShowFrame(int index) {
    // An index outside the loaded frames, which includes any index before the first successful
    // load, leaves the picture as it is.
    if (index < 0 || static_cast<std::size_t>(index) >= frames_.size()) {
        return;
    }
    shown_ = index;
    gtk_image_set_from_pixbuf(GTK_IMAGE(image_), frames_[static_cast<std::size_t>(index)]);
}

}  // namespace hxz::platform::gtk
