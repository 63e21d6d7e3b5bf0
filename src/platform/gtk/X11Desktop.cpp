/*
 * Talks to the X server directly for things done below GTK widgets: naming a window's class,
 * finding a top-level window by that name, testing keyboard focus and grabbing global hot keys.
 * The window functions keep no state; they translate a GTK window to its X id or walk the window
 * tree. Hot keys live in a list shared by registration and the event filter: registering grabs the
 * key on the root window and records it, and the filter matches incoming key events against the
 * records and calls the sink. Requests that may fail run inside an error trap, since an unhandled
 * X error would end the process.
 */
#include "platform/gtk/X11Desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>

#include "platform/gtk/KeyCodes.h"

namespace hxz::platform::gtk {

namespace {

// Windows MOD_* flags.
constexpr std::uint32_t kModAlt = 0x0001;
constexpr std::uint32_t kModControl = 0x0002;
constexpr std::uint32_t kModShift = 0x0004;
constexpr std::uint32_t kModWin = 0x0008;

// The modifiers a hot key is told apart by; the lock modifiers are not among them.
constexpr unsigned int kSignificantModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

Display* DefaultXDisplay() {
    return gdk_x11_get_default_xdisplay();
}

// Runs body with X errors caught and silenced; returns the first error code, 0 for none.
template <typename Body>
int WithErrorTrap(Body body) {
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    body();
    // Requests such as XGrabKey have no reply, so their errors only arrive with this sync, while
    // the trap is still in place.
    return gdk_x11_display_error_trap_pop(display);  // syncs first
}

unsigned int ModifierMaskOfKeysym(Display* display, KeySym keysym) {
    const KeyCode keycode = XKeysymToKeycode(display, keysym);
    // Unused slots of the modifier map hold 0, so an unmapped keysym would otherwise match one of
    // them and yield a wrong mask.
    if (keycode == 0) {
        return 0;
    }
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr) {
        return 0;
    }
    // The map is eight rows of max_keypermod keycodes, one row per modifier bit. With 4 per row, a
    // match at index 17 is row 4, so the mask is 1 << 4 = 16 (Mod2Mask).
    unsigned int mask = 0;
    for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[modifier * map->max_keypermod + k] == keycode) {
                mask = 1u << modifier;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

}  // namespace

void SetWindowClass(GtkWindow* window, const std::string& className) {
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    // A window that is not realized has no GdkWindow yet, so the call does nothing then and must
    // come after realization.
    if (gdkWindow == nullptr || !GDK_IS_X11_WINDOW(gdkWindow)) {
        return;
    }
    // XClassHint takes non-const char pointers, hence the local copies; they need to live only
    // until XSetClassHint returns.
    std::string name = className;
    std::string resClass = className;
    XClassHint hint;
    hint.res_name = name.data();
    hint.res_class = resClass.data();
    XSetClassHint(DefaultXDisplay(), GDK_WINDOW_XID(gdkWindow), &hint);
}

// Starts at the focused X window and climbs through its parents until it meets this toplevel or
// reaches the root.
bool HasInputFocus(GtkWindow* window) {
    GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window));
    if (own == nullptr || !GDK_IS_X11_WINDOW(own)) {
        return false;
    }
    Display* display = GDK_WINDOW_XDISPLAY(own);
    const Window target = GDK_WINDOW_XID(own);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // None and PointerRoot are special focus values rather than windows, so the loop must not
    // query them.
    const Window root = DefaultRootWindow(display);
    // GDK may put the focus on a child of the toplevel (its focus window).
    while (focus != None && focus != PointerRoot && focus != root) {
        if (focus == target) {
            return true;
        }
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, focus, &rootReturn, &parent, &children, &count) == 0) {
            return false;
        }
        if (children != nullptr) {
            XFree(children);
        }
        focus = parent;
    }
    return false;
}

bool TopLevelWindowExists(const std::string& className) {
    Display* display = DefaultXDisplay();
    bool found = false;
    // A return inside the lambda leaves only the lambda, so the trap is still popped and found
    // keeps its value.
    WithErrorTrap([&] {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) ==
            0) {
            return;
        }
        for (unsigned int i = 0; i < count && !found; ++i) {
            XClassHint hint{nullptr, nullptr};
            // A window may vanish between the two requests; the trap silences that.
            if (XGetClassHint(display, children[i], &hint) == 0) {
                continue;
            }
            for (const char* text : {hint.res_name, hint.res_class}) {
                if (text != nullptr && g_ascii_strcasecmp(text, className.c_str()) == 0) {
                    found = true;
                }
            }
            // Xlib allocates both strings for each window, so they are freed on every pass, a
            // match included.
            if (hint.res_name != nullptr) {
                XFree(hint.res_name);
            }
            if (hint.res_class != nullptr) {
                XFree(hint.res_class);
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
    });
    return found;
}

HotKeyGrabber::HotKeyGrabber(Sink sink) : sink_(std::move(sink)) {
    // The filter holds a raw pointer to this object; the destructor must remove it with the same
    // function and pointer pair.
    gdk_window_add_filter(gdk_get_default_root_window(), &HotKeyGrabber::Filter, this);
}

HotKeyGrabber::~HotKeyGrabber() {
    for (const Grab& grab : grabs_) {
        Ungrab(grab);
    }
    gdk_window_remove_filter(gdk_get_default_root_window(), &HotKeyGrabber::Filter, this);
}

std::vector<unsigned int> HotKeyGrabber::LockCombinations() const {
    Display* display = DefaultXDisplay();
    std::vector<unsigned int> locks{LockMask};
    for (KeySym keysym : {KeySym{XK_Num_Lock}, KeySym{XK_Scroll_Lock}}) {
        const unsigned int mask = ModifierMaskOfKeysym(display, keysym);
        // A key bound to no modifier adds nothing, and two keys sharing one modifier count once,
        // which keeps the subsets below distinct.
        if (mask != 0 && std::find(locks.begin(), locks.end(), mask) == locks.end()) {
            locks.push_back(mask);
        }
    }
    std::vector<unsigned int> combinations;
    // Each bit of subset switches one lock on. With LockMask (2) and Num Lock on 16, the results
    // are 0, 2, 16 and 18.
    for (unsigned int subset = 0; subset < (1u << locks.size()); ++subset) {
        unsigned int combined = 0;
        for (std::size_t bit = 0; bit < locks.size(); ++bit) {
            if ((subset & (1u << bit)) != 0) {
                combined |= locks[bit];
            }
        }
        combinations.push_back(combined);
    }
    return combinations;
}

bool HotKeyGrabber::Register(int id, std::uint32_t modifiers, std::uint32_t virtualKey) {
    // The id's earlier hot key is dropped first, so it is gone even when the new registration
    // fails.
    Unregister(id);
    Display* display = DefaultXDisplay();
    const unsigned int keysym = KeysymFromVirtualKey(virtualKey);
    const KeyCode keycode = keysym == 0 ? 0 : XKeysymToKeycode(display, keysym);
    if (keycode == 0) {
        return false;
    }
    Grab grab;
    grab.id = id;
    grab.modifiers = modifiers;
    grab.virtualKey = virtualKey;
    grab.keycode = keycode;
    // Alt plus Control (0x0001 | 0x0002) becomes Mod1Mask | ControlMask, 8 | 4 = 12. Other flag
    // bits do not affect the grab but still reach the sink through grab.modifiers.
    grab.xModifiers = ((modifiers & kModAlt) != 0 ? Mod1Mask : 0u) |
                      ((modifiers & kModControl) != 0 ? ControlMask : 0u) |
                      ((modifiers & kModShift) != 0 ? ShiftMask : 0u) |
                      ((modifiers & kModWin) != 0 ? Mod4Mask : 0u);
    const Window root = DefaultRootWindow(display);
    const int error = WithErrorTrap([&] {
        for (unsigned int locks : LockCombinations()) {
            // X matches a passive grab's modifiers exactly, so each lock combination needs a grab
            // of its own.
            XGrabKey(display, grab.keycode, grab.xModifiers | locks, root, False, GrabModeAsync,
                     GrabModeAsync);
        }
    });
    if (error != 0) {
        // Another client holds the key (BadAccess): release whatever part we got.
        Ungrab(grab);
        return false;
    }
    grabs_.push_back(grab);
    return true;
}

void HotKeyGrabber::Unregister(int id) {
    auto it =
        std::find_if(grabs_.begin(), grabs_.end(), [id](const Grab& g) { return g.id == id; });
    if (it == grabs_.end()) {
        return;
    }
    // Must precede the erase, which invalidates the reference to the record.
    Ungrab(*it);
    grabs_.erase(it);
}

void HotKeyGrabber::Ungrab(const Grab& grab) {
    Display* display = DefaultXDisplay();
    const Window root = DefaultRootWindow(display);
    WithErrorTrap([&] {
        for (unsigned int locks : LockCombinations()) {
            XUngrabKey(display, grab.keycode, grab.xModifiers | locks, root);
        }
    });
}

GdkFilterReturn HotKeyGrabber::Filter(GdkXEvent* xevent, GdkEvent* /*event*/, gpointer self) {
    auto* grabber = static_cast<HotKeyGrabber*>(self);
    const auto* x = static_cast<const XEvent*>(xevent);
    if (x->type != KeyPress && x->type != KeyRelease) {
        return GDK_FILTER_CONTINUE;
    }
    for (const Grab& grab : grabber->grabs_) {
        // Lock bits are masked out before comparing: state 0x1C (Control, Alt and Mod2) & 0x4D
        // gives 0x0C, which matches a Control+Alt grab.
        if (x->xkey.keycode == grab.keycode &&
            (x->xkey.state & kSignificantModifiers) == grab.xModifiers) {
            if (x->type == KeyPress) {
                // The loop is left right after this call, so it does not go on iterating a list
                // that the sink may have changed.
                grabber->sink_(grab.id, grab.modifiers, grab.virtualKey);
            }
            // The release of a hot key is swallowed too, without a report, so GDK handles neither
            // half of the keystroke.
            return GDK_FILTER_REMOVE;
        }
    }
    return GDK_FILTER_CONTINUE;
}

}  // namespace hxz::platform::gtk
