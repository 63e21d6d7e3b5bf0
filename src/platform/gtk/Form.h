// Forms of the GTK backend: a GtkWindow with a GtkFixed holding the controls.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Controls.h"
#include "platform/Ui.h"

namespace hxz::platform::gtk {

class GtkApp;

class GtkForm : public Form {
public:
    GtkForm(GtkApp& app, const FormSpec& design);
    ~GtkForm() override;
    GtkForm(const GtkForm&) = delete;
    GtkForm& operator=(const GtkForm&) = delete;

    NativeWindow Handle() const override;
    std::string ClassName() const override { return className_; }
    void SetCaption(const std::string& caption) override;
    std::string Caption() const override;
    void SetBounds(const Rect& bounds) override;
    Rect Bounds() const override { return bounds_; }
    void Show() override;
    void Hide() override;
    bool Visible() const override;

    std::unique_ptr<Label> CreateLabel(const Rect& bounds, const FontSpec& font) override;
    std::unique_ptr<ImageButton> CreateImageButton(const Rect& bounds) override;
    // A WebKitWebView (WebBrowser.h).
    std::unique_ptr<WebBrowser> CreateWebBrowser(const Rect& bounds) override;
    // A view related to sibling's (WebBrowser.h).
    std::unique_ptr<WebBrowser> CreateWebBrowserSharing(const Rect& bounds,
                                                        WebBrowser& sibling) override;
    std::unique_ptr<ProgressBar> CreateProgressBar(const Rect& bounds) override;
    std::unique_ptr<CheckBox> CreateCheckBox(const Rect& bounds) override;
    std::unique_ptr<Edit> CreateEdit(const Rect& bounds) override;
    std::unique_ptr<Button> CreateButton(const Rect& bounds) override;
    std::unique_ptr<Memo> CreateMemo(const Rect& bounds) override;
    std::unique_ptr<Picture> CreatePicture(const Rect& bounds) override;
    // Maximised is placed by the form itself: without a window manager nobody else would.
    void Maximize(const Rect& bounds) override;
    void Minimize() override;
    void Restore() override;
    WindowState State() const override { return state_; }
    void SetMinimumSize(int width, int height) override;
    void SetEnabled(bool enabled) override;
    bool Enabled() const override;
    void SetTaskbarButton(bool shown) override;
    void SendToBottom() override;
    // Keyed: the form's own background is cut away (X shape) and only its visible controls
    // remain, which is what a keyed form colour shows on Windows.
    void SetColor(std::uint32_t color, bool keyed) override;
    // The picture is painted with its alpha (an RGBA visual where a compositor runs) and
    // fully transparent pixels are cut away with an X shape, as Windows does without
    // composition.
    PictureResult SetLayeredPicture(const std::string& pngBytes, std::uint8_t constantAlpha,
                                    int& width, int& height) override;
    void BeginDragMove() override;
    void BringToTop() override;
    void SetTopMost(bool topMost) override;
    bool IsForeground() const override;
    bool SetForeground() override;

    GtkWindow* Window() const { return window_; }
    // A press on a control, offered to the form: an edge or corner of the form's hit test
    // resizes; unless edgesOnly the caption moves and any other point is the form's own
    // press. True when the form took it.
    bool PressFromControl(GdkEventButton* event, bool edgesOnly);
    // The application iconifies the form: the state change that follows is no request of the
    // window manager's.
    void IconifyForApplication();

    // Double buffering (SetDoubleBuffered) needs nothing here: GTK 3 draws every window
    // through an off-screen buffer of its own and shows only finished frames.

protected:
    void RunModalLoop(const bool& done) override;
    void WakeModalLoop() override;

private:
    static gboolean OnWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
    static gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
    static gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static gboolean OnTabFocus(GtkWidget* fixed, GtkDirectionType direction, gpointer self);
    void SetState(WindowState state);
    // Reports a window manager's state change as the system's request for it.
    void ReportSystemCommand(SystemCommand command);
    // Leaves the window manager's maximised state without reporting it.
    void LeaveManagerMaximized();
    static void OnShowSignal(GtkWidget* widget, gpointer self);
    static void OnHideSignal(GtkWidget* widget, gpointer self);
    static void OnActiveChanged(GObject* object, GParamSpec* property, gpointer self);
    static gboolean OnDeleteEvent(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean OnConfigureEvent(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
    static gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static void OnLayout(GtkWidget* widget, GdkRectangle* allocation, gpointer self);
    static gboolean OnMoveQuiet(gpointer self);
    void ApplyKeyedShape();
    // A framed form's size hints: exactly its size.
    void FixFramedSize();
    // A press at (x, y) of the form's client area (PressFromControl).
    bool Press(GdkEventButton* event, int x, int y, bool edgesOnly);

    GtkApp& app_;
    std::string className_;
    GtkWindow* window_ = nullptr;
    GtkFixed* fixed_ = nullptr;  // holds the controls at client coordinates
    GtkCssProvider* css_ = nullptr;
    cairo_surface_t* picture_ = nullptr;
    std::uint8_t pictureAlpha_ = 255;
    bool keyed_ = false;
    const GdkEventButton* lastPress_ = nullptr;
    guint32 lastPressTime_ = 0;
    std::function<HitArea(int x, int y)> hitTest_;
    bool framed_ = false;  // a dialog's frame: fixed size
    WindowState state_ = WindowState::Normal;
    WindowState beforeMinimize_ = WindowState::Normal;
    bool applicationIconify_ = false;
    // Maximised by the window manager rather than placed by the launcher.
    bool managerMaximized_ = false;
    Rect normalBounds_;
    HitArea cursorArea_ = HitArea::Client;
    Rect bounds_;
    std::optional<Rect> requested_;  // the last SetBounds, until the server confirms it
    gint64 requestedAt_ = 0;
    guint moveQuietTimer_ = 0;  // runs from each move until the moves stop
};

}  // namespace hxz::platform::gtk
