// The contract suite on the GTK backend (run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "GtkTestSupport.h"
#include "UiContract.h"
#include "platform/Controls.h"
#include "platform/gtk/Application.h"
#include "platform/gtk/Form.h"

// After the project's headers: X11's macros would clash with their names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace hxz::contract {

namespace {

class GtkBackend : public UiBackend {
public:
    std::unique_ptr<platform::Application> NewApplication() override {
        return std::make_unique<platform::gtk::GtkApp>();
    }
    void Pump() override {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    void PressTab(platform::Application& /*app*/, platform::Form& form, bool backward) override {
        GdkWindow* window =
            gtk_widget_get_window(GTK_WIDGET(static_cast<platform::gtk::GtkForm&>(form).Window()));
        Display* display = GDK_WINDOW_XDISPLAY(window);
        int left = 0;
        int top = 0;
        gdk_window_get_origin(window, &left, &top);
        // Without a window manager the keyboard goes to the window under the pointer.
        XTestFakeMotionEvent(display, DefaultScreen(display), left + 1, top + 1, CurrentTime);
        const auto key = [display](KeySym symbol, bool down) {
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down ? True : False,
                              CurrentTime);
        };
        if (backward) {
            key(XK_Shift_L, true);
        }
        key(XK_Tab, true);
        key(XK_Tab, false);
        if (backward) {
            key(XK_Shift_L, false);
        }
        Sync(form);
    }

    void Click(platform::Application& /*app*/, platform::Form& form, int button, int x,
               int y) override {
        PointAt(form, x, y);
        const unsigned int which = XButton(button);
        XTestFakeButtonEvent(XDisplayOf(form), which, True, CurrentTime);
        XTestFakeButtonEvent(XDisplayOf(form), which, False, CurrentTime);
        Sync(form);
    }
    void DoubleClick(platform::Application& /*app*/, platform::Form& form, int x, int y) override {
        PointAt(form, x, y);
        for (int click = 0; click < 2; ++click) {
            XTestFakeButtonEvent(XDisplayOf(form), 1, True, CurrentTime);
            XTestFakeButtonEvent(XDisplayOf(form), 1, False, CurrentTime);
        }
        Sync(form);
    }
    void Drag(platform::Application& /*app*/, platform::Form& form, int x, int y, int dx,
              int dy) override {
        PointAt(form, x, y);
        Display* display = XDisplayOf(form);
        // Screen coordinates of the start: the form may move under the pointer.
        const int startX = origin_.x + x;
        const int startY = origin_.y + y;
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        Sync(form);
        for (int step = 1; step <= 4; ++step) {
            XTestFakeMotionEvent(display, DefaultScreen(display), startX + dx * step / 4,
                                 startY + dy * step / 4, CurrentTime);
            Sync(form);
        }
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        Sync(form);
    }
    bool PumpUntil(const std::function<bool()>& done) override { return gtktest::PumpUntil(done); }

private:
    static Display* XDisplayOf(platform::Form& form) {
        return GDK_WINDOW_XDISPLAY(gtk_widget_get_window(Widget(form)));
    }
    static GtkWidget* Widget(platform::Form& form) {
        return GTK_WIDGET(static_cast<platform::gtk::GtkForm&>(form).Window());
    }
    static unsigned int XButton(int button) {
        return button == platform::kRightButton ? 3 : button == platform::kLeftButton ? 1 : 2;
    }
    // True when the widget and everything shown inside it is on the screen and laid out.
    static bool LaidOut(GtkWidget* widget) {
        if (!gtk_widget_get_visible(widget)) {
            return true;
        }
        if (!gtk_widget_get_mapped(widget) || gtk_widget_get_allocated_width(widget) <= 1) {
            return false;
        }
        bool all = true;
        if (GTK_IS_CONTAINER(widget)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* child = children; child != nullptr && all; child = child->next) {
                all = LaidOut(GTK_WIDGET(child->data));
            }
            g_list_free(children);
        }
        return all;
    }
    // Waits until the form is shown and laid out, then puts the pointer on its client point
    // (x, y); the loop has seen the motion when this returns.
    void PointAt(platform::Form& form, int x, int y) {
        GtkWidget* widget = Widget(form);
        const bool ready = gtktest::PumpUntil([widget] {
            GdkWindow* window = gtk_widget_get_window(widget);
            return window != nullptr && gdk_window_is_viewable(window) && LaidOut(widget);
        });
        EXPECT_TRUE(ready) << "the form was not shown and laid out";
        gdk_window_get_origin(gtk_widget_get_window(widget), &origin_.x, &origin_.y);
        Display* display = XDisplayOf(form);
        XTestFakeMotionEvent(display, DefaultScreen(display), origin_.x + x, origin_.y + y,
                             CurrentTime);
        Sync(form);
    }
    // A property change on the form after the input: once the loop has seen it, it has taken
    // the input in as well, since the server sends events in order.
    void Sync(platform::Form& form) {
        GdkWindow* window = gtk_widget_get_window(Widget(form));
        Display* display = GDK_WINDOW_XDISPLAY(window);
        bool marked = false;
        gdk_window_add_filter(window, &GtkBackend::SeeMark, &marked);
        const long value = 1;
        XChangeProperty(display, GDK_WINDOW_XID(window), MarkAtom(display), XA_INTEGER, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        XFlush(display);
        while (!marked) {
            g_main_context_iteration(nullptr, TRUE);
        }
        gdk_window_remove_filter(window, &GtkBackend::SeeMark, &marked);
        Pump();
    }

    platform::Point origin_;
    static Atom MarkAtom(Display* display) { return XInternAtom(display, "HXZ_TEST_MARK", False); }
    static GdkFilterReturn SeeMark(GdkXEvent* native, GdkEvent* /*event*/, gpointer marked) {
        const auto* event = static_cast<XEvent*>(native);
        if (event->type == PropertyNotify &&
            event->xproperty.atom == MarkAtom(event->xproperty.display)) {
            *static_cast<bool*>(marked) = true;
        }
        return GDK_FILTER_CONTINUE;
    }
};

}  // namespace

UiBackend& Backend() {
    static GtkBackend backend;
    return backend;
}

}  // namespace hxz::contract

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
