// Asks an X window's client whether it still answers: sends the window manager's ping
// (_NET_WM_PING) to the window and waits for the client to send it back to the root window, as
// a client whose event loop runs does at once.
//
//   hxz_window_ping WINDOW [TIMEOUT_MS]
//
// Prints the answer's delay in milliseconds and exits 0; exits 1 when no answer came within the
// timeout (default 2000 ms), 2 on bad arguments or when there is no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool SupportsPing(Display* display, Window window, Atom ping) {
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count) == 0)
        return false;
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || protocols[i] == ping;
    XFree(protocols);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: hxz_window_ping WINDOW [TIMEOUT_MS]\n");
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const long timeoutMs = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 2000;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || window == 0 || timeoutMs <= 0) {
        std::fprintf(stderr, "hxz_window_ping: no display or bad arguments\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    const Atom protocolsAtom = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    if (!SupportsPing(display, window, ping)) {
        std::fprintf(stderr, "hxz_window_ping: window 0x%lx takes no ping\n", window);
        return 1;
    }
    // The answer goes to the root window's substructure listeners.
    XSelectInput(display, root, SubstructureNotifyMask);

    using Clock = std::chrono::steady_clock;
    const long stamp = static_cast<long>(Clock::now().time_since_epoch().count() & 0x7fffffff);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocolsAtom;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);

    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent reply{};
            XNextEvent(display, &reply);
            if (reply.type == ClientMessage && reply.xclient.message_type == protocolsAtom &&
                static_cast<Atom>(reply.xclient.data.l[0]) == ping &&
                reply.xclient.data.l[1] == stamp &&
                static_cast<Window>(reply.xclient.data.l[2]) == window) {
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
                std::printf("%lld\n", static_cast<long long>(ms.count()));
                XCloseDisplay(display);
                return 0;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    std::fprintf(stderr, "hxz_window_ping: window 0x%lx did not answer within %ld ms\n", window,
                 timeoutMs);
    XCloseDisplay(display);
    return 1;
}
