// The contract suite on the GTK backend (run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "UiContract.h"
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
        // A property change on the form after the keys: once the loop has seen it, it has
        // taken the key events in as well, since the server sends events in order.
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

private:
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
