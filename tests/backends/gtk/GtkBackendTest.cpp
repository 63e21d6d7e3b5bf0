// The GTK backend against a real X server (run under Xvfb): input arrives as real X events
// through XTest, so the filter, hook and hot key are exercised the way a user drives them.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "GtkTestSupport.h"
#include "ScopedEnv.h"
#include "platform/gtk/Application.h"
#include "platform/gtk/DesktopEntry.h"
#include "platform/gtk/DoubleClicks.h"
#include "platform/gtk/GifFrames.h"
#include "platform/gtk/Machine.h"
#include "platform/gtk/Shell.h"
#include "platform/gtk/System.h"

// Xlib last: its macros (None, Bool ...) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

using namespace hxz::platform;
using hxz::platform::gtk::GtkApp;
using Kind = hxz::platform::QueuedMessage::Kind;

namespace {

// GDK's default connection, so requests sent here share one stream with GDK's own and keep their
// order.
Display* XDisplay() {
    return gdk_x11_get_default_xdisplay();
}

using hxz::gtktest::PumpUntil;

// The round trip in XSync makes the server work through everything sent so far and return the
// resulting events. The loop then dispatches until nothing is ready, without blocking. It does not
// wait for timers or for work that finishes later, so use PumpUntil where an event must arrive.
void PumpPending() {
    XSync(XDisplay(), False);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// XTest sends a keycode, not a character. The keysym only selects the physical key, so a caller
// who wants a shifted key must hold XK_Shift_L down itself.
void FakeKey(KeySym keysym, bool press) {
    XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), keysym), press ? True : False,
                      CurrentTime);
    // Xlib buffers requests; the flush hands them to the server now instead of at some later call.
    XFlush(XDisplay());
}

// Always sends the release too: a key left down would repeat and still count as held in the next
// test.
void TapKey(KeySym keysym) {
    FakeKey(keysym, true);
    FakeKey(keysym, false);
}

// The click lands wherever the pointer is, so MovePointer decides which window gets it. X counts 1
// as the left button and 3 as the right.
void FakeButton(unsigned int button) {
    XTestFakeButtonEvent(XDisplay(), button, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), button, False, CurrentTime);
    XFlush(XDisplay());
}

// Takes absolute coordinates on the default screen, not positions inside a form.
void MovePointer(int x, int y) {
    XTestFakeMotionEvent(XDisplay(), DefaultScreen(XDisplay()), x, y, CurrentTime);
    XFlush(XDisplay());
}

// Another X client, as a second launcher process would be.
class OtherClient {
public:
    // A connection of its own is the point here: the server refuses a key grab only when a
    // different client holds it, so grabbing again over GDK's connection would prove nothing.
    OtherClient() : display_(XOpenDisplay(nullptr)) {}
    ~OtherClient() {
        // XCloseDisplay must not be given null, which is what XOpenDisplay returns when it fails.
        // Closing the connection also drops the grabs it still holds.
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    // True when this client could grab the key with every lock combination the backend uses.
    bool Grab(KeySym keysym) {
        // The flag is static and keeps the result of an earlier Grab, so it is cleared first.
        failed_ = false;
        // The error handler belongs to the whole process, GDK's connection included. It is swapped
        // only around this one request and put back before returning.
        XErrorHandler previous = XSetErrorHandler(&OtherClient::OnError);
        // AnyModifier clashes with an existing grab under any modifier combination. A single lock
        // variant left behind by the backend is therefore enough to make this fail.
        XGrabKey(display_, XKeysymToKeycode(display_, keysym), AnyModifier,
                 DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
        // X reports errors asynchronously. Without this round trip a refusal would arrive after
        // the old handler is back, and Grab would answer true.
        XSync(display_, False);
        XSetErrorHandler(previous);
        return !failed_;
    }
    // Undoes Grab with the same AnyModifier. The sync ensures the key is free on the server before
    // another connection asks for it.
    void Ungrab(KeySym keysym) {
        XUngrabKey(display_, XKeysymToKeycode(display_, keysym), AnyModifier,
                   DefaultRootWindow(display_));
        XSync(display_, False);
    }

private:
    // Xlib passes no user data to the handler, so the result travels through a static member. The
    // return value is ignored by Xlib.
    static int OnError(Display*, XErrorEvent*) {
        failed_ = true;
        return 0;
    }
    static inline bool failed_ = false;
    Display* display_;
};

// A shown form with the pointer over it and the messages the filter and hook saw.
class BackendTest : public testing::Test {
protected:
    // An ASSERT in here leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well. The bounds must be more than 50 wide and 40 high, or the pointer ends up
    // outside the form.
    void ShowForm(const Rect& bounds) {
        form = app.CreateForm({"TBackendTest", "backend test", bounds, true});
        form->Show();
        // On this backend a form's handle is its GtkWidget pointer carried as an integer.
        GtkWidget* widget = reinterpret_cast<GtkWidget*>(form->Handle());
        // X gives pointer input only to viewable windows, meaning mapped with every ancestor
        // mapped. The GdkWindow is null until the widget is realized, hence the first check.
        ASSERT_TRUE(PumpUntil([widget] {
            GdkWindow* window = gtk_widget_get_window(widget);
            return window != nullptr && gdk_window_is_viewable(window);
        }));
        // The plus sign turns the captureless lambda into a plain function pointer, as a GObject
        // signal needs; the fixture comes in as user data. Returning FALSE lets the event go on to
        // the other handlers.
        g_signal_connect(widget, "button-press-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) {
                             // Single presses only: GDK adds its own double-press events.
                             // (GTK may emit one press twice on a bare toplevel.)
                             if (event->type == GDK_BUTTON_PRESS) {
                                 ++static_cast<BackendTest*>(self)->widgetPresses;
                             }
                             return FALSE;
                         }),
                         this);
        // Counts the keys that got past the filter, which is how a test tells a handled key from
        // an unhandled one.
        g_signal_connect(widget, "key-press-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventKey*, gpointer self) {
                             ++static_cast<BackendTest*>(self)->widgetKeys;
                             return FALSE;
                         }),
                         this);
        // Puts the pointer at client position 50,40 whatever the bounds are. The double click test
        // expects exactly these coordinates.
        MovePointer(bounds.left + 50, bounds.top + 40);
        PumpPending();
    }
    // Returns a copy of the earliest message of that kind. A test that wants a later one has to
    // clear the list first.
    std::optional<QueuedMessage> Seen(Kind kind) const {
        for (const QueuedMessage& m : filtered) {
            if (m.kind == kind) {
                return m;
            }
        }
        return std::nullopt;
    }

    // Declared before the form because members are destroyed in reverse order: the form must go
    // while the application still exists.
    GtkApp app;
    std::unique_ptr<Form> form;
    std::vector<QueuedMessage> filtered;
    int widgetPresses = 0;
    int widgetKeys = 0;
};

// X treats Num Lock as a modifier, and a grab matches its modifier state exactly. A grab made for
// the bare key alone would go dead as soon as Num Lock is on, so the key is tried in both states.
TEST_F(BackendTest, HotKeyReachesTheFilterWithAndWithoutNumLock) {
    app.SetMessageFilter([this](const QueuedMessage& m) {
        filtered.push_back(m);
        return FilterDecision{};
    });
    const int id = app.HotKeyId("MyHotKey");
    // The 0 asks for no modifiers.
    ASSERT_TRUE(app.RegisterHotKey(id, 0, vk::F9));

    for (bool numLock : {false, true}) {
        filtered.clear();
        // Num Lock toggles on a full tap. The first tap turns it on for F9 and the second, below,
        // turns it off again, so the server's keyboard state does not leak into later tests.
        if (numLock) {
            TapKey(XK_Num_Lock);
        }
        TapKey(XK_F9);
        EXPECT_TRUE(PumpUntil([&] { return Seen(Kind::HotKey).has_value(); }))
            << "num lock " << numLock;
        if (numLock) {
            TapKey(XK_Num_Lock);
        }
        // The expectation above has already reported a missing message; this guard only avoids
        // reading an empty optional.
        if (auto m = Seen(Kind::HotKey)) {
            // A hot key belongs to no window, so its message carries target 0.
            EXPECT_EQ(m->target, 0u);
            EXPECT_EQ(m->key, vk::F9);
        }
    }
    // Must come before the second client's attempt, which succeeds only if every grab on the key
    // is gone.
    app.UnregisterHotKey(id);
    OtherClient other;
    EXPECT_TRUE(other.Grab(XK_F9)) << "the key stayed grabbed after UnregisterHotKey";
    other.Ungrab(XK_F9);
}

TEST_F(BackendTest, HotKeyHeldByAnotherClientFailsSilently) {
    OtherClient other;
    ASSERT_TRUE(other.Grab(XK_F9));
    // A refused grab comes back as an X error, which an unprepared handler would print. Capturing
    // stderr turns that output into a failure.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(app.RegisterHotKey(1, 0, vk::F9));
    // Lets late errors arrive while stderr is still captured.
    PumpPending();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    other.Ungrab(XK_F9);
    // The same id and key work as soon as the other client lets go, so the refused attempt left no
    // record that blocks a retry.
    EXPECT_TRUE(app.RegisterHotKey(1, 0, vk::F9));
    app.UnregisterHotKey(1);
}

TEST_F(BackendTest, KeysReachTheFilterAsVirtualKeysAndHandledOnesStopThere) {
    ASSERT_NO_FATAL_FAILURE(ShowForm({60, 50, 300, 200}));
    // One filter serves both halves of the test. It holds this flag by reference: true stops key
    // presses, false lets them through.
    bool handle = true;
    app.SetMessageFilter([&](const QueuedMessage& m) {
        FilterDecision decision;
        filtered.push_back(m);
        // Only the press is ever marked handled; the release passes in both halves.
        decision.handled = handle && m.kind == Kind::KeyDown;
        return decision;
    });

    TapKey(XK_F5);
    // The release follows the press, so once it is seen both messages are in the list and the
    // press can be read below.
    ASSERT_TRUE(PumpUntil([&] { return Seen(Kind::KeyUp).has_value(); }));
    EXPECT_EQ(Seen(Kind::KeyDown)->key, vk::F5);
    EXPECT_EQ(Seen(Kind::KeyDown)->target, form->Handle());
    EXPECT_EQ(widgetKeys, 0) << "a handled key reached the window";

    struct Case {
        KeySym keysym;
        bool shift;
        std::uint32_t vk;
    };
    // Virtual keys name the key and not the character it types. XK_a gives 'A' with and without
    // Shift, and Shift with 1 still gives '1'.
    const Case cases[] = {
        {XK_Return, false, vk::Return},
        {XK_Escape, false, vk::Escape},
        {XK_BackSpace, false, 0x08},
        {XK_Left, false, 0x25},
        {XK_a, false, 'A'},
        {XK_a, true, 'A'},
        {XK_1, true, '1'},
        {XK_F12, false, vk::F12},
    };
    handle = false;
    for (const Case& c : cases) {
        filtered.clear();
        // Shift has to go down before the tap and come up after it, as on a real keyboard.
        if (c.shift) {
            FakeKey(XK_Shift_L, true);
        }
        TapKey(c.keysym);
        if (c.shift) {
            FakeKey(XK_Shift_L, false);
        }
        // Matches on the expected key, because Shift sends messages of its own. A Shift release
        // from the case before may even arrive after the list was cleared.
        EXPECT_TRUE(PumpUntil([&] {
            for (const QueuedMessage& m : filtered) {
                if (m.kind == Kind::KeyUp && m.key == c.vk) {
                    return true;
                }
            }
            return false;
        })) << "keysym "
            << c.keysym;
        EXPECT_TRUE(std::any_of(
            filtered.begin(), filtered.end(),
            [&](const QueuedMessage& m) { return m.kind == Kind::KeyDown && m.key == c.vk; }))
            << "keysym " << c.keysym;
    }
    // Counts over the whole table; during the handled half the counter was still 0.
    EXPECT_GT(widgetKeys, 0) << "unhandled keys must reach the window";
}

TEST_F(BackendTest, TheFilterRunsInsideAModalFormsLoop) {
    ASSERT_NO_FATAL_FAILURE(ShowForm({60, 50, 300, 200}));
    // The dialog is owned by the shown form and gets its own loop from ShowModal, which is the
    // loop the filter has to be called from.
    auto dialog = app.CreateForm(
        {"TBackendDialog", "dialog", {80, 70, 200, 120}, false, nullptr, form.get()});
    app.SetMessageFilter([&](const QueuedMessage& m) {
        FilterDecision decision;
        filtered.push_back(m);
        // EndModal makes sense only while the dialog's loop runs, so the filter checks Modal
        // first. The 5 comes back as ShowModal's result and shows that the filter, not the guard,
        // ended the loop.
        if (m.kind == Kind::HotKey && dialog->Modal()) {
            decision.handled = true;
            dialog->EndModal(5);
        }
        return decision;
    });
    // A loop the filter never sees ends after five seconds with Cancel.
    auto guard = app.CreateTimer([&] { dialog->Close(); });
    // Only the interval is set here. The timer is enabled when the dialog shows, so the five
    // seconds count from then.
    guard->SetInterval(5000);
    dialog->events.onShow = [&] {
        guard->SetEnabled(true);
        // Posted instead of delivered directly, so that the hot key is handled by the loop the
        // dialog runs and not inside the show handler.
        app.Post([&] { app.DeliverHotKey(vk::F9); });
    };
    EXPECT_EQ(dialog->ShowModal(), 5);
    ASSERT_TRUE(Seen(Kind::HotKey).has_value());
    EXPECT_EQ(Seen(Kind::HotKey)->key, vk::F9);
}

// Follows one right click through three set-ups: a hook that swallows it, a hook that only
// watches, and no hook.
TEST_F(BackendTest, HookSwallowsRightClicksBeforeTheWidgetSeesThem) {
    ASSERT_NO_FATAL_FAILURE(ShowForm({40, 30, 300, 200}));
    std::vector<QueuedMessage> hooked;
    bool swallow = true;
    ASSERT_TRUE(app.InstallMessageHook([&](const QueuedMessage& m) {
        if (m.kind == Kind::RightButtonDown) {
            hooked.push_back(m);
        }
        // True swallows the message. The hook still records the press in the second round, when it
        // lets it pass.
        return swallow && m.kind == Kind::RightButtonDown;
    }));
    app.SetMessageFilter([this](const QueuedMessage& m) {
        filtered.push_back(m);
        return FilterDecision{};
    });

    FakeButton(3);
    ASSERT_TRUE(PumpUntil([&] { return !hooked.empty(); }));
    // The hook has seen the press, but the release and any wrongly forwarded press may still be on
    // their way. They must arrive before the zero counts below mean anything.
    PumpPending();
    // Reading element 0 is fine because the wait above ended only with a non-empty list.
    EXPECT_EQ(hooked[0].target, form->Handle());
    EXPECT_EQ(widgetPresses, 0) << "a swallowed right click reached the window";
    EXPECT_FALSE(Seen(Kind::RightButtonDown)) << "a swallowed message still reached the filter";
    // The press's other messages (the release, pointer motion) pass as Other, with a target.
    ASSERT_TRUE(Seen(Kind::Other).has_value());
    EXPECT_NE(Seen(Kind::Other)->target, 0u);

    // The hook holds the flag by reference, so this changes its answer without installing it
    // again.
    swallow = false;
    FakeButton(3);
    ASSERT_TRUE(PumpUntil([&] { return widgetPresses > 0; }));
    EXPECT_TRUE(Seen(Kind::RightButtonDown));

    app.RemoveMessageHook();
    hooked.clear();
    // Compares against the count so far instead of an exact number, since one press may reach the
    // widget handler twice.
    const int before = widgetPresses;
    FakeButton(3);
    ASSERT_TRUE(PumpUntil([&] { return widgetPresses > before; }));
    // The press reached the widget, so an empty list means the removed hook was really not asked.
    EXPECT_TRUE(hooked.empty());
}

// Four quick clicks are two double clicks, as on Windows: the third press starts over (GDK
// takes it for a triple click and the fourth for nothing).
TEST_F(BackendTest, DoubleClicksAreReportedInClientCoordinatesAndTheThirdPressStartsOver) {
    // With the form at 200,100 the pointer rests at 250,140 on the screen, which is 50,40 inside
    // the form. The two pairs cannot be confused below.
    ASSERT_NO_FATAL_FAILURE(ShowForm({200, 100, 300, 200}));
    app.SetMessageFilter([this](const QueuedMessage& m) {
        filtered.push_back(m);
        return FilterDecision{};
    });
    // Sent back to back, well inside any double click time: presses 1 and 2 make one pair, 3 and 4
    // the other.
    for (int click = 0; click < 4; ++click) {
        FakeButton(1);
    }
    ASSERT_TRUE(PumpUntil([&] { return widgetPresses >= 4; }));
    // The widget may count a press twice, so the wait above can end before the fourth press is
    // through. This collects the rest.
    PumpPending();
    std::vector<QueuedMessage> doubleClicks;
    for (const QueuedMessage& m : filtered) {
        if (m.kind == Kind::LeftDoubleClick) {
            doubleClicks.push_back(m);
        }
    }
    ASSERT_EQ(doubleClicks.size(), 2u);
    for (const QueuedMessage& m : doubleClicks) {
        // Client coordinates; screen coordinates would read 250 and 140.
        EXPECT_EQ(m.x, 50);
        EXPECT_EQ(m.y, 40);
        EXPECT_EQ(m.target, form->Handle());
    }
}

// Standard controls take the bounds the core gives them even below the theme's minimum sizes
// (an entry's is 150 pixels wide, a button's 34 high), so that neighbours placed by design never
// overlap: the cache dialog's controls at their designed places.
TEST_F(BackendTest, StandardControlsTakeExactlyTheirBounds) {
    auto dialog = app.CreateForm({"TControlsProbe", "controls", {100, 100, 318, 231}, true});
    const Rect boxBounds{24, 16, 129, 17};
    const Rect editBounds{24, 111, 121, 21};
    const Rect buttonBounds{176, 111, 97, 32};
    const Rect memoBounds{2, 149, 313, 79};
    // The creation order matters: the allocations are read back in this order and compared
    // position by position.
    auto box = dialog->CreateCheckBox(boxBounds);
    auto edit = dialog->CreateEdit(editBounds);
    auto button = dialog->CreateButton(buttonBounds);
    auto memo = dialog->CreateMemo(memoBounds);
    box->SetCaption("清理缓存");
    edit->SetText("YES");
    button->SetCaption("清理");
    memo->AppendLine("一行");
    dialog->Show();
    GtkWidget* window = reinterpret_cast<GtkWidget*>(dialog->Handle());
    // A widget has no useful allocation before its first layout. The full width of 318 on the
    // window shows that the layout has run.
    ASSERT_TRUE(PumpUntil([window] {
        return gtk_widget_get_mapped(window) && gtk_widget_get_allocated_width(window) == 318;
    }));
    PumpPending();
    // The placed widgets in the order they were created.
    GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(window));
    // The list belongs to the caller and is freed below, but the widgets in it do not.
    GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
    // Writes a rectangle as one text, such as "24,111 121x21", so that a failed comparison prints
    // readable places.
    const auto text = [](int x, int y, int w, int h) {
        return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
               std::to_string(h);
    };
    std::vector<std::string> allocated;
    for (GList* child = children; child != nullptr; child = child->next) {
        GtkAllocation area{};
        gtk_widget_get_allocation(GTK_WIDGET(child->data), &area);
        allocated.push_back(text(area.x, area.y, area.width, area.height));
    }
    g_list_free(children);
    // A check box's text line may be taller than its design; it only must not reach the row
    // below it, the hint's at 49.
    ASSERT_EQ(allocated.size(), 4u);
    int boxHeight = 0;
    // The starred fields are read but not stored, so only the height comes out: "24,16 129x20"
    // gives 20.
    std::sscanf(allocated[0].c_str(), "%*d,%*d %*dx%d", &boxHeight);
    // With the box's top at 16 the height may be at most 33.
    EXPECT_LE(boxBounds.top + boxHeight, 49);
    // The box was judged by its height above. Its entry now takes the designed text, so the
    // comparison at the end is decided by the other three controls.
    allocated[0] = text(boxBounds.left, boxBounds.top, boxBounds.width, boxBounds.height);
    std::vector<std::string> designed;
    for (const Rect& r : {boxBounds, editBounds, buttonBounds, memoBounds}) {
        designed.push_back(text(r.left, r.top, r.width, r.height));
    }
    EXPECT_EQ(allocated, designed);
}

// With no window manager there is no frame and nobody to move the window, so the place asked for
// must be the place on the screen, to the pixel.
TEST_F(BackendTest, FormsArePlacedExactlyWithoutAWindowManager) {
    auto main = app.CreateForm({"TMainProbe", "main", {120, 80, 320, 240}, true});
    int shows = 0;
    main->events.onShow = [&] { ++shows; };
    main->Show();
    GtkWidget* widget = reinterpret_cast<GtkWidget*>(main->Handle());
    ASSERT_TRUE(
        PumpUntil([widget] { return gdk_window_is_viewable(gtk_widget_get_window(widget)); }));
    // Showing the form once raises onShow exactly once.
    EXPECT_EQ(shows, 1);
    int x = 0, y = 0;
    // Asks for the position relative to the root window, so it does not depend on what the form
    // itself reports.
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 80);
    EXPECT_EQ(gdk_window_get_width(gtk_widget_get_window(widget)), 320);
    EXPECT_EQ(gdk_window_get_height(gtk_widget_get_window(widget)), 240);
    // The form's own answer has to agree with the real window measured above.
    EXPECT_EQ(main->Bounds(), (Rect{120, 80, 320, 240}));
}

// The Windows backend decodes an empty picture and fails on its bytes (ImageError); this one
// has no bytes to read at all.
TEST_F(BackendTest, AnEmptyLayeredPictureIsAStreamError) {
    auto layered = app.CreateForm({"TLayeredProbe", "l", {50, 60, 10, 10}, true});
    int width = 0;
    int height = 0;
    EXPECT_EQ(layered->SetLayeredPicture("", 255, width, height), PictureResult::StreamError);
    // The refused picture leaves the form's place and size untouched.
    EXPECT_EQ(layered->Bounds(), (Rect{50, 60, 10, 10}));
}

// A separator has no caption here (the Windows menu answers "-"), nor has an index beyond the
// items.
TEST_F(BackendTest, APopupMenuAnswersAnEmptyCaptionForSeparatorsAndBeyondItsItems) {
    auto menu = app.CreatePopupMenu();
    menu->AddItem("刷新", "F5", [] {});
    // The separator counts as an item: the entry is index 0, the separator index 1, and the count
    // 2.
    menu->AddSeparator();
    EXPECT_EQ(menu->ItemCaption(1), "");
    EXPECT_EQ(menu->ItemCaption(7), "");
    // An index below zero is answered like one past the end.
    EXPECT_EQ(menu->ItemCaption(-1), "");
    menu->SetItemCaption(7, "显示");  // nothing to change
    // Setting a caption beyond the items neither adds one nor fails.
    EXPECT_EQ(menu->ItemCount(), 2);
}

// ---------------------------------------------------------------------------------------------
// System and machine facts.

using hxz::fake::ScopedEnv;

class TempFolder {
public:
    // mkdtemp writes the final name over the six X's in place, so it needs a writable buffer and
    // not a literal. The folder it makes is open to its owner only.
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hxzgtkXXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    // Removes the whole tree. Tests declare the folder before the ScopedEnv that points into it,
    // so the variable's guard is gone before the folder is.
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// Reads the bytes unchanged, line ends included. A file that cannot be opened gives an empty text,
// which then fails the caller's comparison.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(LinuxSystem, ExpandsWindowsAndShellReferencesAndKeepsUnknownOnes) {
    ScopedEnv a("HXZ_A", "alpha");
    ScopedEnv none("HXZ_NONE", nullptr);
    gtk::LinuxSystem sys;
    // Anything that does not resolve stays as written, delimiters included. In "%%HXZ_A%" the
    // first percent sign has no name after it and stays, and the scan goes on at the second,
    // giving "%alpha". An unclosed "${HXZ_A" is left alone even though the variable exists.
    const std::pair<const char*, const char*> cases[] = {
        {"%HXZ_A%\\x", "alpha\\x"},     {"$HXZ_A/x", "alpha/x"},
        {"${HXZ_A}x", "alphax"},        {"%HXZ_NONE%/x", "%HXZ_NONE%/x"},
        {"$HXZ_NONE/x", "$HXZ_NONE/x"}, {"${HXZ_NONE}", "${HXZ_NONE}"},
        {"100% $ 5", "100% $ 5"},       {"%%HXZ_A%", "%alpha"},
        {"${HXZ_A", "${HXZ_A"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(sys.ExpandEnvironment(text), expected) << text;
    }
}

TEST(LinuxSystem, TempFolderEndsWithTheDelimiter) {
    gtk::LinuxSystem sys;
    {
        // A folder of the user's that nobody else may write to is used as it is.
        TempFolder own;
        // Two trailing slashes go in and exactly one comes out.
        ScopedEnv tmp("TMPDIR", (own.path.string() + "//").c_str());
        EXPECT_EQ(sys.TempFolder(), own.path.string() + "/");
    }
    // Without TMPDIR the answer is a folder under /tmp that carries the user's id, and asking for
    // it also creates it.
    ScopedEnv tmp("TMPDIR", nullptr);
    const std::string own = "/tmp/hxzlogin-" + std::to_string(getuid());
    EXPECT_EQ(sys.TempFolder(), own + "/");
    struct stat facts {};
    // lstat does not follow a symbolic link, so the mode checked is that of the entry itself.
    ASSERT_EQ(lstat(own.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0700u);
}

TEST(LinuxSystem, DesktopFolderComesFromTheXdgSettings) {
    TempFolder home;
    ScopedEnv homeEnv("HOME", home.path.c_str());
    // These two variables would outrank or redirect the lookup. With them cleared, HOME alone
    // decides.
    ScopedEnv desktopEnv("XDG_DESKTOP_DIR", nullptr);
    ScopedEnv configEnv("XDG_CONFIG_HOME", nullptr);
    gtk::LinuxSystem sys;
    // Without a settings file the answer falls back to Desktop under HOME, although no such folder
    // exists here.
    EXPECT_EQ(sys.DesktopFolder(), home.path.string() + "/Desktop");

    std::filesystem::create_directories(home.path / ".config");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next question. The same object then gives a new answer, so the settings are read on each
    // call and not kept.
    std::ofstream(home.path / ".config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                           "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                                                           "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n";
    EXPECT_EQ(sys.DesktopFolder(), home.path.string() + "/桌面");

    // The environment variable wins over the file that is still there, and its trailing slash is
    // dropped.
    ScopedEnv direct("XDG_DESKTOP_DIR", "/srv/desk/");
    EXPECT_EQ(sys.DesktopFolder(), "/srv/desk");

    // The second argument stands in for $HOME, so "$HOME/" becomes "/h". Leading spaces are
    // allowed and an escaped quote is resolved; relative, commented and unquoted values give an
    // empty text.
    const std::pair<const char*, const char*> lines[] = {
        {"XDG_DESKTOP_DIR=\"/abs/Desk top\"", "/abs/Desk top"},
        {"  XDG_DESKTOP_DIR=\"$HOME/\"", "/h"},
        {"XDG_DESKTOP_DIR=\"$HOME/a\\\"b\"", "/h/a\"b"},
        {"XDG_DESKTOP_DIR=\"relative/path\"", ""},
        {"#XDG_DESKTOP_DIR=\"/commented\"", ""},
        {"XDG_DESKTOP_DIR=/unquoted", ""},
    };
    for (const auto& [line, expected] : lines) {
        EXPECT_EQ(gtk::DesktopDirFromUserDirs(line, "/h"), expected) << line;
    }
}

TEST(LinuxSystem, ShellLinkBecomesAnExecutableDesktopEntry) {
    TempFolder folder;
    gtk::LinuxSystem sys;
    const std::string desktop = (folder.path / "Desk").string();  // does not exist yet
    // In order: the link's path, the target, its arguments, the working folder and the shown name.
    const ShellLinkSpec design{desktop + "/星澜录.lnk", "/opt/my games/hxz login",
                               "startani=1&noupdate=1", "/opt/my games/", "星澜录 100%"};
    sys.WriteShellLink(design);
    const auto path = std::filesystem::path(desktop) / "星澜录.desktop";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(desktop) / "星澜录.lnk"));
    struct stat facts {};
    ASSERT_EQ(stat(path.c_str(), &facts), 0);
    // The exact mode is checked, so the result may not vary with the process's umask.
    EXPECT_EQ(facts.st_mode & 0777, 0755u);
    const std::string text = ReadText(path);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    // The percent sign stays single in Name; only Exec doubles it.
    EXPECT_NE(text.find("\nName=星澜录 100%\n"), std::string::npos);
    // The target is quoted for its space and the argument for its ampersand.
    EXPECT_NE(text.find("\nExec=\"/opt/my games/hxz login\" \"startani=1&noupdate=1\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nPath=/opt/my games/\n"), std::string::npos);

    // Written again over the old one.
    sys.WriteShellLink({desktop + "/星澜录.LNK", "/bin/true", "", "/", "again"});
    EXPECT_NE(ReadText(path).find("\nName=again\n"), std::string::npos);

    // A folder that cannot be made is reported.
    std::ofstream(folder.path / "file") << "x";
    EXPECT_THROW(
        sys.WriteShellLink({(folder.path / "file/x.lnk").string(), "/bin/true", "", "/", "x"}),
        std::runtime_error);
}

TEST(LinuxSystem, ExecLineQuotesWhatTheDesktopEntryRulesReserve) {
    // Two layers apply in turn. Exec quoting puts a backslash before a dollar sign, a backquote or
    // a backslash, then the key file's own escape doubles every backslash. One backslash in a path
    // becomes two and then four.
    const std::pair<ShellLinkSpec, const char*> cases[] = {
        {{"/d/a.lnk", "/bin/plain", "", "", "n"}, "Exec=/bin/plain\n"},
        {{"/d/a.lnk", "/bin/x", "a b  \"c d\"", "", "n"}, "Exec=/bin/x a b \"c d\"\n"},
        {{"/d/a.lnk", "/p/$x`y", "50%", "", "n"}, "Exec=\"/p/\\\\$x\\\\`y\" 50%%\n"},
        {{"/d/a.lnk", "/p/back\\slash", "", "", "n"}, "Exec=\"/p/back\\\\\\\\slash\"\n"},
    };
    for (const auto& [design, expected] : cases) {
        const std::string text = gtk::DesktopEntryText(design);
        EXPECT_NE(text.find(expected), std::string::npos)
            << design.target << " " << design.arguments << "\n"
            << text;
    }
    EXPECT_EQ(gtk::DesktopEntryPath("/d/x.lnk"), "/d/x.desktop");
    // Only an ending on the last part of the path is replaced. A folder called d.lnk keeps its
    // name, and a name without the ending just gets .desktop added.
    EXPECT_EQ(gtk::DesktopEntryPath("/d.lnk/x"), "/d.lnk/x.desktop");
}

TEST(LinuxShell, StartProgramRunsProgramsFromThePathWithTheirParameters) {
    TempFolder folder;
    gtk::LinuxSystem sys;
    gtk::LinuxShell shell(sys);
    const auto made = folder.path / "made it";
    // The quotes keep "made it" one argument, and the file name is relative, so it appears in the
    // right place only if the working folder was applied. The program itself is found through
    // PATH.
    ASSERT_TRUE(shell.StartProgram("touch", "\"made it\"", folder.path.string(), 0));
    // The program runs on its own; wait for it (bounded) rather than for time.
    for (int i = 0; i < 500 && !std::filesystem::exists(made); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(std::filesystem::exists(made));
    // A program that cannot be found must be reported to the caller, as must an empty name.
    EXPECT_FALSE(shell.StartProgram("no-such-program-hxz.exe", "", "", 0));
    EXPECT_FALSE(shell.StartProgram("", "", "", 0));
}

TEST(DesktopEntry, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
    struct Case {
        const char* argument;
        const char* quoted;
    };
    // Only the Exec layer is applied here, so each reserved character gets a single backslash. A
    // percent sign is doubled but needs no quotes, and an empty argument becomes a pair of quotes
    // so that it is not lost.
    const Case cases[] = {
        {"/opt/hxz/hxzlogin", "/opt/hxz/hxzlogin"},
        {"/opt/my games/hxz", "\"/opt/my games/hxz\""},
        {"autorun=1&noupdate=1&startani=1", "\"autorun=1&noupdate=1&startani=1\""},
        {"/opt/a\"b$c`d\\e", "\"/opt/a\\\"b\\$c\\`d\\\\e\""},
        {"/opt/100%", "/opt/100%%"},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gtk::QuoteExecArgument(c.argument), c.quoted) << c.argument;
    }
}

TEST(DesktopEntry, TheExecValueIsReadFromTheEntryGroupOnly) {
    // The second case goes through every step: spaces around the key and value and the carriage
    // return are dropped, then the escapes for space, backslash and newline are resolved. An
    // unknown escape stays as it is. An empty Exec gives an empty text, while a missing one gives
    // no value.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"[Desktop Entry]\nExec=/opt/hxz/hxzlogin\n", "/opt/hxz/hxzlogin"},
        {"  [Desktop Entry]  \r\n# Exec=/commented\n  Exec  =  a\\sb\\\\c\\n \r\n", "a b\\c\n"},
        {"[Other]\nExec=/elsewhere\n[Desktop Entry]\nName=x\n", std::nullopt},
        {"[Desktop Entry]\nName=x\n[Other]\nExec=/elsewhere\n", std::nullopt},
        {"Exec=/before/any/group\n", std::nullopt},
        {"[Desktop Entry]\nExecutable=/x\nExec=/y\\q\n", "/y\\q"},
        {"[Desktop Entry]\nExec=\n", ""},
        {"", std::nullopt},
    };
    for (const auto& [text, exec] : cases) {
        EXPECT_EQ(gtk::DesktopEntryExec(text), exec) << text;
    }
}

TEST(LinuxShell, TheAutostartEntryRunsTheProgramWithItsParametersUnderTheName) {
    TempFolder config;
    ScopedEnv configEnv("XDG_CONFIG_HOME", (config.path / "new").c_str());  // made when missing
    gtk::LinuxSystem sys;
    gtk::LinuxShell shell(sys);
    // The space forces quotes and the backslash passes through both escaping layers.
    const std::string own = "/opt/my games/a\\b";
    const auto entry = config.path / "new" / "autostart" / "hxz_tag.desktop";
    // The parameters start with a space, which does not turn up in the written line.
    ASSERT_TRUE(shell.SetAutostart("hxz_tag", own, " autorun=1&noupdate=1&startani=1"));
    // Exec quoting, then the key file's own escape of the backslash.
    EXPECT_EQ(ReadText(entry),
              "[Desktop Entry]\nType=Application\nName=hxz_tag\n"
              "Exec=\"/opt/my games/a\\\\\\\\b\" \"autorun=1&noupdate=1&startani=1\"\n");
    // Reading undoes only the key file's layer: the four backslashes in the file come back as two,
    // still inside the Exec quotes.
    EXPECT_EQ(gtk::DesktopEntryExec(ReadText(entry)),
              "\"/opt/my games/a\\\\b\" \"autorun=1&noupdate=1&startani=1\"");
    // The path matches, but the entry also passes parameters.
    EXPECT_FALSE(shell.AutostartStartsOnly("hxz_tag", own));

    // Only an entry that runs the bare path, as its Exec rules write it, starts it alone.
    const std::pair<const char*, bool> stored[] = {
        {"[Desktop Entry]\nExec=/opt/hxz/hxzlogin\n", true},
        {"[Desktop Entry]\nExec=\"/opt/hxz/hxzlogin\"\n", false},
        {"[Desktop Entry]\nExec=/opt/hxz/hxzlogin x\n", false},
        {"[Other]\nExec=/opt/hxz/hxzlogin\n", false},
    };
    for (const auto& [text, alone] : stored) {
        std::ofstream(entry) << text;
        EXPECT_EQ(shell.AutostartStartsOnly("hxz_tag", "/opt/hxz/hxzlogin"), alone) << text;
    }
    // No entry of that name exists, which counts as no.
    EXPECT_FALSE(shell.AutostartStartsOnly("other_tag", "/opt/hxz/hxzlogin"));

    EXPECT_TRUE(shell.ClearAutostart("hxz_tag"));
    EXPECT_FALSE(std::filesystem::exists(entry));
    // Clearing an entry that is already gone is a success too.
    EXPECT_TRUE(shell.ClearAutostart("hxz_tag"));

    // A folder that cannot be made (a file is in its way) leaves nothing.
    std::ofstream(config.path / "blocked") << "x";
    // The configuration folder is now a plain file, so no autostart folder can be made below it.
    ScopedEnv blockedEnv("XDG_CONFIG_HOME", (config.path / "blocked").c_str());
    EXPECT_FALSE(shell.SetAutostart("hxz_tag", own, ""));
}

TEST(DoubleClicks, APressCompletesOneWhenItsPredecessorWasCloseAndNoDoubleClickItself) {
    using Press = gtk::DoubleClicks::Press;
    // Only the addresses matter: they stand for two different windows.
    int a = 0;
    int b = 0;
    struct Case {
        const char* what;
        std::vector<Press> presses;
        std::vector<bool> completes;
    };
    // A press is window, button, time in milliseconds, x and y. Both limits are inclusive: 400 ms
    // and 5 pixels still pair, 401 ms or 6 pixels do not. For the clock's wrap, 0x40 minus
    // 0xFFFFFF00 in 32 bits is 0x140, or 320 ms, so the pair counts.
    const Case cases[] = {
        {"two quick presses", {{&a, 1, 1000, 10, 10}, {&a, 1, 1400, 15, 5}}, {false, true}},
        {"too slow", {{&a, 1, 1000, 10, 10}, {&a, 1, 1401, 10, 10}}, {false, false}},
        {"too far", {{&a, 1, 1000, 10, 10}, {&a, 1, 1100, 16, 10}}, {false, false}},
        {"another window", {{&a, 1, 1000, 10, 10}, {&b, 1, 1100, 10, 10}}, {false, false}},
        {"another button", {{&a, 3, 1000, 10, 10}, {&a, 1, 1100, 10, 10}}, {false, false}},
        {"the third press starts over",
         {{&a, 1, 1000, 10, 10},
          {&a, 1, 1100, 10, 10},
          {&a, 1, 1200, 10, 10},
          {&a, 1, 1300, 10, 10},
          {&a, 1, 1400, 10, 10}},
         {false, true, false, true, false}},
        {"a slow press is a new first one",
         {{&a, 1, 1000, 10, 10}, {&a, 1, 2000, 10, 10}, {&a, 1, 2100, 10, 10}},
         {false, false, true}},
        {"across the clock's wrap",
         {{&a, 1, 0xFFFFFF00u, 10, 10}, {&a, 1, 0x40, 10, 10}},
         {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gtk::DoubleClicks clicks;
        std::vector<bool> completes;
        for (const Press& press : c.presses) {
            // The arguments are the time limit and the distance limit the cases above are built
            // around.
            completes.push_back(clicks.Completes(press, 400, 5));
        }
        EXPECT_EQ(completes, c.completes);
        // Only the press that completed the last double click counts as having done so.
        for (std::size_t i = 0; i < c.presses.size(); ++i) {
            // True for a completing press with no completing press after it. For the five-press
            // case that is index 3; the single press after it does not take that away.
            const bool last =
                c.completes[i] && std::find(c.completes.begin() + static_cast<long>(i) + 1,
                                            c.completes.end(), true) == c.completes.end();
            EXPECT_EQ(clicks.Completed(c.presses[i]), last) << "press " << i;
        }
    }
}

TEST(GifFrames, FramesAreCountedUpToTheTrailer) {
    std::ifstream in(std::filesystem::path(HXZ_SOURCE_DIR) / "resources" / "desktopani.gif",
                     std::ios::binary);
    // The extra parentheses keep the compiler from reading this line as a function declaration.
    const std::string figure((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    ASSERT_FALSE(figure.empty());
    EXPECT_EQ(gtk::GifFrameCount(figure), 10);
    // Cut short anywhere inside the frames, or not a GIF: no count.
    EXPECT_EQ(gtk::GifFrameCount(figure.substr(0, figure.size() / 2)), 0);
    // The first 13 bytes of a GIF are its signature and screen descriptor, so no frame has begun.
    EXPECT_EQ(gtk::GifFrameCount(figure.substr(0, 13)), 0);
    // Same length and same frames, with only the signature damaged.
    EXPECT_EQ(gtk::GifFrameCount("PNG" + figure.substr(3)), 0);
    EXPECT_EQ(gtk::GifFrameCount(""), 0);
}

TEST(LinuxMachine, AdaptersLeaveOutLoopbackAndAlwaysNameAnAddress) {
    gtk::LinuxMachine machine;
    std::vector<AdapterRecord> adapters;
    try {
        // Having no adapter to report is signalled by an exception, which is a fact about the
        // machine, so the test is skipped and not failed.
        adapters = machine.Adapters();
    } catch (const std::system_error&) {
        GTEST_SKIP() << "this machine has no network interface but loopback";
    }
    for (const AdapterRecord& a : adapters) {
        EXPECT_NE(a.adapterName, "lo");
        EXPECT_FALSE(a.ipAddresses.empty()) << a.adapterName;
        EXPECT_NE(a.index, 0u) << a.adapterName;
        EXPECT_TRUE(a.type == 6 || a.type == 71) << a.adapterName;
        EXPECT_EQ(a.currentIp.size(), a.ipAddresses.front().address == "0.0.0.0" ? 0u : 1u)
            << a.adapterName;
    }
}

// A Windows bias is the number of minutes to add to local time to get UTC, so zones east of
// Greenwich are negative. The TZ variable is POSIX text with the same sign, counted in hours.
TEST(LinuxMachine, TimeZoneGivesWindowsStyleBiases) {
    gtk::LinuxMachine machine;
    {
        ScopedEnv tz("TZ", "UTC0");
        const TimeZoneFacts facts = machine.TimeZone();
        EXPECT_EQ(facts.bias, 0);
        EXPECT_EQ(facts.daylightBias, 0);
        EXPECT_FALSE(facts.standardInForce)
            << "without a daylight rule Windows reports no standard time either";
    }
    {
        ScopedEnv tz("TZ", "CST-8");
        const TimeZoneFacts facts = machine.TimeZone();
        // CST-8 is eight hours ahead of UTC: -8 times 60 is -480.
        EXPECT_EQ(facts.bias, -480);
        EXPECT_EQ(facts.standardName, "CST");
    }
    {
        ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        const TimeZoneFacts facts = machine.TimeZone();
        EXPECT_EQ(facts.bias, -60);
        // The daylight bias comes on top of the standard one, so summer time is -120 in all.
        // Nothing is asked about which time is in force, as that depends on the day the test runs.
        EXPECT_EQ(facts.daylightBias, -60);
        EXPECT_EQ(facts.standardName, "CET");
        EXPECT_EQ(facts.daylightName, "CEST");
    }
    // The variable is restored by now, but the C library keeps the zone it last read until it is
    // told to look again.
    tzset();
}

TEST(LinuxMachine, TheDataRootIsTheOneFixedDrive) {
    TempFolder folder;
    // Neither level exists yet, and the free space must still be answered.
    const std::string root = (folder.path / "not/yet").string();
    ScopedEnv data("XDG_DATA_HOME", root.c_str());
    gtk::LinuxMachine machine;
    const auto drives = machine.FixedDrives();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].name, root);
    // The name has no trailing slash, the root has one.
    EXPECT_EQ(drives[0].root, root + "/");
    EXPECT_GT(drives[0].freeBytes, 0u);

    // A relative path is not accepted, so the answer falls back to .local/share under HOME. The
    // guards nest on the same variable and unwind in reverse, which brings back the first value.
    ScopedEnv relative("XDG_DATA_HOME", "relative");
    ScopedEnv home("HOME", folder.path.c_str());
    EXPECT_EQ(machine.FixedDrives()[0].root, folder.path.string() + "/.local/share/");
}

}  // namespace

int main(int argc, char** argv) {
    // Runs first so that the test framework takes its own flags out of the arguments before GTK
    // reads them.
    testing::InitGoogleTest(&argc, argv);
    // Must come before GTK opens a display. The helpers talk to an X connection, which a Wayland
    // session would not offer.
    gdk_set_allowed_backends("x11");
    // Unlike gtk_init this returns on failure, so a missing display gives a message and exit code
    // 1.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no X display: run under tests/e2e/with-xvfb.sh\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
