// Child controls of a form (placed on the form's GtkFixed in client coordinates), popup
// menus and the tray icon.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Controls.h"

namespace hxz::platform::gtk {

// Runs a callback from GTK into the launcher (Application::Dispatch).
using Dispatcher = std::function<void(const std::function<void()>&)>;

// Object data of a control's widget: the cairo_region_t of its visible pixels, in its own
// coordinates, where that is less than its whole rectangle.
inline constexpr char kOpaqueRegionKey[] = "hxz-opaque-region";
// Object data of a button's widget that Escape on its form clicks.
inline constexpr char kCancelButtonKey[] = "hxz-cancel-button";

// The pixels of a picture that are not fully transparent.
cairo_region_t* OpaqueRegion(GdkPixbuf* picture);

// The seam's number of a GDK mouse button (kLeftButton ...).
int SeamButton(guint gdkButton);

// Decodes PNG (or any format GdkPixbuf reads) bytes; null when they do not decode.
GdkPixbuf* DecodePicture(const std::string& bytes);

// Places one widget on a form's GtkFixed and keeps its bounds.
class PlacedWidget {
public:
    PlacedWidget(GtkFixed* fixed, GtkWidget* widget, const Rect& bounds);
    ~PlacedWidget();
    PlacedWidget(const PlacedWidget&) = delete;
    PlacedWidget& operator=(const PlacedWidget&) = delete;

    void SetBounds(const Rect& bounds);
    Rect Bounds() const { return bounds_; }
    void SetVisible(bool visible);
    bool Visible() const;
    GtkWidget* Widget() const { return widget_; }

private:
    GtkFixed* fixed_;
    GtkWidget* widget_;
    Rect bounds_;
};

class GtkLabelControl : public Label {
public:
    GtkLabelControl(GtkFixed* fixed, const Rect& bounds, const FontSpec& font);
    void SetBounds(const Rect& bounds) override { placed_.SetBounds(bounds); }
    Rect Bounds() const override { return placed_.Bounds(); }
    void SetVisible(bool visible) override { placed_.SetVisible(visible); }
    bool Visible() const override { return placed_.Visible(); }
    void SetCaption(const std::string& caption) override;
    std::string Caption() const override;

private:
    // A label has no background of its own: on a colour-keyed form only the pixels its text
    // covers are kept, so the key colour never shows behind the text.
    void UpdateOpaqueRegion();

    PlacedWidget placed_;
};

// An event box showing one of three pictures: pressed while the button is held, hover while
// the pointer is over it, normal otherwise. A release over the button is a click.
class GtkImageButtonControl : public ImageButton {
public:
    // formPress offers a press to the form (GtkForm::PressFromControl).
    using FormPress = std::function<bool(GdkEventButton* event, bool edgesOnly)>;
    GtkImageButtonControl(GtkFixed* fixed, const Rect& bounds, Dispatcher dispatch,
                          FormPress formPress);
    ~GtkImageButtonControl() override;
    void SetBounds(const Rect& bounds) override { placed_.SetBounds(bounds); }
    Rect Bounds() const override { return placed_.Bounds(); }
    void SetVisible(bool visible) override { placed_.SetVisible(visible); }
    bool Visible() const override { return placed_.Visible(); }
    bool SetPicture(Picture which, const std::string& imageBytes) override;
    void SetAutoSize(bool autoSize) override;
    void Repaint() override;
    void SetHint(const std::string& hint) override;
    void SetPassesPointer(bool passes) override { passesPointer_ = passes; }

private:
    static gboolean OnCrossing(GtkWidget* widget, GdkEventCrossing* event, gpointer self);
    static gboolean OnPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean OnRelease(GtkWidget* widget, GdkEventButton* event, gpointer self);
    void ApplyAutoSize();

    PlacedWidget placed_;
    GtkWidget* image_;
    Dispatcher dispatch_;
    FormPress formPress_;
    GdkPixbuf* pictures_[3] = {nullptr, nullptr, nullptr};
    bool autoSize_ = false;
    bool hover_ = false;
    bool pressed_ = false;
    bool passesPointer_ = false;
};

#define HXZ_GTK_PLACED_METHODS                    \
    void SetBounds(const Rect& bounds) override { \
        placed_.SetBounds(bounds);                \
    }                                             \
    Rect Bounds() const override {                \
        return placed_.Bounds();                  \
    }                                             \
    void SetVisible(bool visible) override {      \
        placed_.SetVisible(visible);              \
    }                                             \
    bool Visible() const override {               \
        return placed_.Visible();                 \
    }

// The focus of a control that takes it in widget.
#define HXZ_GTK_FOCUS_METHODS(widget)                \
    void Focus() override {                          \
        gtk_widget_grab_focus(widget);               \
    }                                                \
    bool HasFocus() const override {                 \
        return gtk_widget_is_focus(widget) != FALSE; \
    }

class GtkProgressBarControl : public ProgressBar {
public:
    GtkProgressBarControl(GtkFixed* fixed, const Rect& bounds);
    HXZ_GTK_PLACED_METHODS
    void SetRange(int minimum, int maximum) override;
    void SetPosition(int position) override;
    int Minimum() const override { return minimum_; }
    int Maximum() const override { return maximum_; }
    int Position() const override { return position_; }

private:
    void Paint();

    PlacedWidget placed_;
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
};

class GtkCheckBoxControl : public CheckBox {
public:
    GtkCheckBoxControl(GtkFixed* fixed, const Rect& bounds, Dispatcher dispatch);
    ~GtkCheckBoxControl() override;
    HXZ_GTK_PLACED_METHODS
    HXZ_GTK_FOCUS_METHODS(placed_.Widget())
    void SetCaption(const std::string& caption) override;
    std::string Caption() const override;
    void SetChecked(bool checked) override;
    bool Checked() const override;

private:
    static void OnToggled(GtkToggleButton* button, gpointer self);

    PlacedWidget placed_;
    Dispatcher dispatch_;
    bool setting_ = false;
};

class GtkEditControl : public Edit {
public:
    GtkEditControl(GtkFixed* fixed, const Rect& bounds, Dispatcher dispatch);
    ~GtkEditControl() override;
    HXZ_GTK_PLACED_METHODS
    HXZ_GTK_FOCUS_METHODS(placed_.Widget())
    void SetText(const std::string& text) override;
    std::string Text() const override;

private:
    static void OnChanged(GtkEditable* editable, gpointer self);

    PlacedWidget placed_;
    Dispatcher dispatch_;
};

class GtkButtonControl : public Button {
public:
    GtkButtonControl(GtkFixed* fixed, const Rect& bounds, Dispatcher dispatch);
    ~GtkButtonControl() override;
    HXZ_GTK_PLACED_METHODS
    HXZ_GTK_FOCUS_METHODS(placed_.Widget())
    void SetCaption(const std::string& caption) override;
    std::string Caption() const override;
    void SetDefault(bool isDefault) override;
    void SetCancel(bool isCancel) override;
    void SetEnabled(bool enabled) override;
    bool Enabled() const override;
    bool IsCancel() const { return cancel_; }
    // Clicks the button as the user would.
    void Click();

private:
    static void OnClicked(GtkButton* button, gpointer self);

    PlacedWidget placed_;
    Dispatcher dispatch_;
    bool cancel_ = false;
};

class GtkMemoControl : public Memo {
public:
    GtkMemoControl(GtkFixed* fixed, const Rect& bounds);
    HXZ_GTK_PLACED_METHODS
    HXZ_GTK_FOCUS_METHODS(GTK_WIDGET(view_))
    void SetText(const std::string& text) override;
    std::string Text() const override;
    void AppendLine(const std::string& line) override;

private:
    PlacedWidget placed_;
    GtkTextView* view_;
};

// A GtkImage in an input-only event box showing a still picture or one frame of an animation
// at a time; the frames and their delays are read from a GdkPixbufAnimation.
class GtkPictureControl : public Picture {
public:
    GtkPictureControl(GtkFixed* fixed, const Rect& bounds, Dispatcher dispatch);
    ~GtkPictureControl() override;
    HXZ_GTK_PLACED_METHODS
    bool Load(const std::string& imageBytes) override;
    int ImageWidth() const override { return width_; }
    int ImageHeight() const override { return height_; }
    std::vector<Frame> Frames() const override;
    void ShowFrame(int index) override;
    int ShownFrame() const override { return shown_; }

private:
    void Clear();
    static gboolean OnPress(GtkWidget* widget, GdkEventButton* event, gpointer self);

    PlacedWidget placed_;
    GtkWidget* image_;
    Dispatcher dispatch_;
    std::vector<GdkPixbuf*> frames_;
    std::vector<int> delays_;
    int width_ = 0;
    int height_ = 0;
    int shown_ = 0;
};

#undef HXZ_GTK_FOCUS_METHODS
#undef HXZ_GTK_PLACED_METHODS

class GtkPopupMenu : public PopupMenu {
public:
    explicit GtkPopupMenu(Dispatcher dispatch);
    ~GtkPopupMenu() override;
    GtkPopupMenu(const GtkPopupMenu&) = delete;
    GtkPopupMenu& operator=(const GtkPopupMenu&) = delete;

    int AddItem(const std::string& caption, const std::string& shortcutText,
                std::function<void()> onClick) override;
    void AddSeparator() override;
    void SetItemCaption(int index, const std::string& caption) override;
    std::string ItemCaption(int index) const override;
    int ItemCount() const override { return static_cast<int>(items_.size()); }
    void Popup() override;
    void PopupAt(Point screen) override;

private:
    struct Item {
        GtkPopupMenu* owner = nullptr;
        GtkWidget* widget = nullptr;
        std::function<void()> onClick;
    };
    static void OnActivate(GtkMenuItem* item, gpointer self);

    Dispatcher dispatch_;
    GtkWidget* menu_;
    std::vector<std::unique_ptr<Item>> items_;
};

// The notification-area icon. Without a tray host (plain Xvfb) it simply stays unseen.
class GtkTrayIcon : public TrayIcon {
public:
    GtkTrayIcon(Dispatcher dispatch, const std::string& iconPng);
    ~GtkTrayIcon() override;
    GtkTrayIcon(const GtkTrayIcon&) = delete;
    GtkTrayIcon& operator=(const GtkTrayIcon&) = delete;

    void SetHint(const std::string& hint) override;
    void SetVisible(bool visible) override;
    bool Visible() const override { return visible_; }
    void SetPopupMenu(PopupMenu* menu) override { menu_ = menu; }

private:
    static gboolean OnButtonPress(GObject* icon, GdkEventButton* event, gpointer self);
    static void OnPopupMenu(GObject* icon, guint button, guint time, gpointer self);

    Dispatcher dispatch_;
    GObject* icon_;
    PopupMenu* menu_ = nullptr;
    bool visible_ = false;
};

}  // namespace hxz::platform::gtk
