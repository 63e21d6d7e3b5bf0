// The X11 side of the desktop: window classes, the scan of top-level windows and the global
// hot key. Xlib's headers stay inside X11Desktop.cpp: their macros (None, Bool, Status ...)
// clash with ordinary C++ names.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hxz::platform::gtk {

// Sets WM_CLASS (res_name and res_class) of a realized toplevel to className, the name other
// processes look the window up by.
void SetWindowClass(GtkWindow* window, const std::string& className);

// True when a child of the root window carries className as its WM_CLASS name or class
// (without regard to case, as Windows compares class names). Looks at the root's direct
// children only, which are the toplevels when no window manager reparents them.
bool TopLevelWindowExists(const std::string& className);

// True when the X keyboard focus is on the window or inside it. A toplevel that GTK calls
// active only because the pointer is in it while the focus is on the root window is not:
// on Windows a window under the mouse is not the foreground window either.
bool HasInputFocus(GtkWindow* window);

// Global hot keys as passive key grabs on the root window, read through a GDK filter.
class HotKeyGrabber {
public:
    using Sink = std::function<void(int id, std::uint32_t modifiers, std::uint32_t virtualKey)>;

    explicit HotKeyGrabber(Sink sink);
    ~HotKeyGrabber();
    HotKeyGrabber(const HotKeyGrabber&) = delete;
    HotKeyGrabber& operator=(const HotKeyGrabber&) = delete;

    // modifiers are Windows MOD_* flags. False, without any report, when the key has no
    // keysym or another client holds the grab (BadAccess).
    bool Register(int id, std::uint32_t modifiers, std::uint32_t virtualKey);
    void Unregister(int id);

private:
    struct Grab {
        int id = 0;
        std::uint32_t modifiers = 0;
        std::uint32_t virtualKey = 0;
        unsigned int keycode = 0;
        unsigned int xModifiers = 0;
    };

    static GdkFilterReturn Filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
    void Ungrab(const Grab& grab);
    // The grab for every combination of the lock modifiers, so Num Lock or Caps Lock being
    // on does not make the key fall through.
    std::vector<unsigned int> LockCombinations() const;

    Sink sink_;
    std::vector<Grab> grabs_;
};

}  // namespace hxz::platform::gtk
