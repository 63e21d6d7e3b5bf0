#include "platform/gtk/Controls.h"

#include <algorithm>

namespace hxz::platform::gtk {

GdkPixbuf* DecodePicture(const std::string& bytes) {
    if (bytes.empty()) {
        return nullptr;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                                nullptr) != FALSE;
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
    GdkPixbuf* picture = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (picture != nullptr) {
        g_object_ref(picture);
    }
    g_object_unref(loader);
    return picture;
}

cairo_region_t* OpaqueRegion(GdkPixbuf* picture) {
    cairo_region_t* region = cairo_region_create();
    const int width = gdk_pixbuf_get_width(picture);
    const int height = gdk_pixbuf_get_height(picture);
    if (!gdk_pixbuf_get_has_alpha(picture) || gdk_pixbuf_get_n_channels(picture) != 4 ||
        gdk_pixbuf_get_bits_per_sample(picture) != 8) {
        const cairo_rectangle_int_t all{0, 0, width, height};
        cairo_region_union_rectangle(region, &all);
        return region;
    }
    const guchar* pixels = gdk_pixbuf_read_pixels(picture);
    const int stride = gdk_pixbuf_get_rowstride(picture);
    for (int y = 0; y < height; ++y) {
        const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        int x = 0;
        while (x < width) {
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

// ---------------------------------------------------------------------------------------------

PlacedWidget::PlacedWidget(GtkFixed* fixed, GtkWidget* widget, const Rect& bounds)
    : fixed_(fixed), widget_(widget), bounds_(bounds) {
    // Our own reference: the form may be destroyed before or after its controls.
    g_object_ref_sink(widget_);
    gtk_fixed_put(fixed_, widget_, bounds.left, bounds.top);
    gtk_widget_set_size_request(widget_, std::max(0, bounds.width), std::max(0, bounds.height));
    gtk_widget_show(widget_);
}

PlacedWidget::~PlacedWidget() {
    gtk_widget_destroy(widget_);
    g_object_unref(widget_);
}

void PlacedWidget::SetBounds(const Rect& bounds) {
    bounds_ = bounds;
    if (gtk_widget_get_parent(widget_) == GTK_WIDGET(fixed_)) {
        gtk_fixed_move(fixed_, widget_, bounds.left, bounds.top);
    }
    gtk_widget_set_size_request(widget_, std::max(0, bounds.width), std::max(0, bounds.height));
}

void PlacedWidget::SetVisible(bool visible) {
    gtk_widget_set_visible(widget_, visible ? TRUE : FALSE);
}

bool PlacedWidget::Visible() const {
    return gtk_widget_get_visible(widget_) != FALSE;
}

// ---------------------------------------------------------------------------------------------

GtkLabelControl::GtkLabelControl(GtkFixed* fixed, const Rect& bounds, const FontSpec& font)
    : placed_(fixed, gtk_label_new(""), bounds) {
    GtkLabel* label = GTK_LABEL(placed_.Widget());
    gtk_label_set_xalign(label, 0.0f);
    gtk_label_set_yalign(label, 0.0f);
    PangoAttrList* attributes = pango_attr_list_new();
    if (!font.name.empty()) {
        pango_attr_list_insert(attributes, pango_attr_family_new(font.name.c_str()));
    }
    // A negative height is the character height in pixels, as Windows fonts give it.
    const int pixels = font.height < 0 ? -font.height : font.height;
    if (pixels > 0) {
        pango_attr_list_insert(attributes, pango_attr_size_new_absolute(pixels * PANGO_SCALE));
    }
    const auto channel = [&font](int shift) {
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

void GtkLabelControl::UpdateOpaqueRegion() {
    GtkWidget* widget = placed_.Widget();
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(widget));
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    cairo_region_t* region = cairo_region_create();
    if (width > 0 && height > 0) {
        // The text drawn as the label draws it (top-left aligned), as coverage only.
        cairo_surface_t* coverage = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        cairo_t* cr = cairo_create(coverage);
        pango_cairo_show_layout(cr, layout);
        cairo_destroy(cr);
        cairo_surface_flush(coverage);
        const unsigned char* data = cairo_image_surface_get_data(coverage);
        const int stride = cairo_image_surface_get_stride(coverage);
        for (int y = 0; y < height; ++y) {
            const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            int x = 0;
            while (x < width) {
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
                                             Dispatcher dispatch)
    : placed_(fixed, gtk_event_box_new(), bounds),
      image_(gtk_image_new()),
      dispatch_(std::move(dispatch)) {
    GtkWidget* box = placed_.Widget();
    // Input only: the form shows through where the pictures are transparent.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_widget_add_events(box, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                   GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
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
    g_signal_handlers_disconnect_by_data(placed_.Widget(), this);
    for (GdkPixbuf* picture : pictures_) {
        if (picture != nullptr) {
            g_object_unref(picture);
        }
    }
}

bool GtkImageButtonControl::SetPicture(Picture which, const std::string& imageBytes) {
    GdkPixbuf* picture = DecodePicture(imageBytes);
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
    if (autoSize_ && pictures_[kNormal] != nullptr) {
        Rect bounds = placed_.Bounds();
        bounds.width = gdk_pixbuf_get_width(pictures_[kNormal]);
        bounds.height = gdk_pixbuf_get_height(pictures_[kNormal]);
        placed_.SetBounds(bounds);
    }
}

void GtkImageButtonControl::Repaint() {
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
        g_object_set_data(G_OBJECT(box), kOpaqueRegionKey, nullptr);
    }
    gtk_widget_queue_resize(box);
}

void GtkImageButtonControl::SetHint(const std::string& hint) {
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
    if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
        button->pressed_ = true;
        button->hover_ = true;
        button->Repaint();
    }
    return TRUE;  // the press is the button's, not the form's
}

gboolean GtkImageButtonControl::OnRelease(GtkWidget* widget, GdkEventButton* event, gpointer self) {
    auto* button = static_cast<GtkImageButtonControl*>(self);
    if (event->button != 1 || !button->pressed_) {
        return TRUE;
    }
    button->pressed_ = false;
    GtkAllocation area{};
    gtk_widget_get_allocation(widget, &area);
    // Events come on the box's input window (box coordinates) or, failing that, on the form's.
    if (event->window != gtk_widget_get_window(widget)) {
        area.x = 0;
        area.y = 0;
    }
    const bool inside = event->x >= area.x && event->y >= area.y &&
                        event->x < area.x + area.width && event->y < area.y + area.height;
    button->hover_ = inside;
    button->Repaint();
    if (inside && button->onClick) {
        // Last: the click may destroy the button.
        const auto dispatch = button->dispatch_;
        const auto onClick = button->onClick;
        dispatch(onClick);
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------

GtkPopupMenu::GtkPopupMenu(Dispatcher dispatch)
    : dispatch_(std::move(dispatch)), menu_(gtk_menu_new()) {
    g_object_ref_sink(menu_);
}

GtkPopupMenu::~GtkPopupMenu() {
    for (const auto& item : items_) {
        g_signal_handlers_disconnect_by_data(item->widget, item.get());
    }
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
}

int GtkPopupMenu::AddItem(const std::string& caption, const std::string& shortcutText,
                          std::function<void()> onClick) {
    auto item = std::make_unique<Item>();
    item->owner = this;
    item->widget = gtk_menu_item_new_with_label(caption.c_str());
    item->onClick = std::move(onClick);
    guint key = 0;
    GdkModifierType modifiers = static_cast<GdkModifierType>(0);
    if (!shortcutText.empty()) {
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
    return static_cast<int>(items_.size()) - 1;
}

void GtkPopupMenu::AddSeparator() {
    auto item = std::make_unique<Item>();
    item->widget = gtk_separator_menu_item_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item->widget);
    gtk_widget_show(item->widget);
    items_.push_back(std::move(item));
}

void GtkPopupMenu::SetItemCaption(int index, const std::string& caption) {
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
    gtk_menu_popup_at_pointer(GTK_MENU(menu_), nullptr);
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

G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // GtkStatusIcon is the XEmbed tray client GTK 3 offers

GtkTrayIcon::GtkTrayIcon(Dispatcher dispatch, const std::string& iconPng)
    : dispatch_(std::move(dispatch)), icon_(G_OBJECT(gtk_status_icon_new())) {
    GtkStatusIcon* icon = GTK_STATUS_ICON(icon_);
    gtk_status_icon_set_visible(icon, FALSE);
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
        PopupMenu* menu = tray->menu_;
        tray->dispatch_([menu] { menu->Popup(); });
    }
}

}  // namespace hxz::platform::gtk
