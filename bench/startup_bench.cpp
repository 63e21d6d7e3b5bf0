// Start-up benchmark: process start to a moment the launcher reaches, in milliseconds.
//
//   startup_bench [--runs N] [--until-window CLASS] [--until-log FILE TEXT] -- PROGRAM ARGS...
//
// --until-window waits for a top-level window of that WM_CLASS name to be mapped (the main
// form is shown as the message loop starts); --until-log waits for TEXT to appear in FILE.
// The program is then ended with SIGTERM. Needs an X display (run it under xvfb-run).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Either half of WM_CLASS may match, the instance name or the class name; a window without the
// property never matches.
bool HasClass(Display* display, Window window, const std::string& wanted) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) {
        return false;
    }
    const bool match =
        (hint.res_name && wanted == hint.res_name) || (hint.res_class && wanted == hint.res_class);
    // Xlib allocated both strings for the caller, so they are freed here, once the comparison no
    // longer reads them.
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
}

// Reads the whole file afresh on each call, so text that arrives in several writes is still found.
// A file that does not exist yet reads as empty, which lets polling begin before the program
// creates it.
bool LogHas(const std::string& file, const std::string& text) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str().find(text) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::string windowClass;
    std::string logFile;
    std::string logText;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (a == "--until-window" && i + 1 < argc) {
            windowClass = argv[++i];
        } else if (a == "--until-log" && i + 2 < argc) {
            logFile = argv[++i];
            logText = argv[++i];
        }
    }
    // One test covers a missing "--" (i reaches argc) and a "--" with no program after it: with
    // argc 4 and "--" at index 3, 3 >= 3 prints the usage.
    if (i >= argc - 1 || (windowClass.empty() && logFile.empty())) {
        std::fprintf(stderr,
                     "usage: %s [--runs N] (--until-window CLASS | --until-log FILE TEXT) -- "
                     "PROGRAM ARGS...\n",
                     argv[0]);
        return 2;
    }
    // argv ends with a null pointer, so its tail already has the form execvp needs.
    char** program = argv + i + 1;

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    // On the root window this mask reports the mapping of its direct children, the top-level
    // windows.
    XSelectInput(display, root, SubstructureNotifyMask);

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        // Text left by an earlier run would end the wait at once.
        if (!logFile.empty()) {
            std::remove(logFile.c_str());
        }
        XSync(display, True);  // drop events of earlier runs
        // Taken before fork, so process creation and exec count towards the result.
        const auto start = Clock::now();
        const pid_t child = fork();
        if (child == 0) {
            execvp(program[0], program);
            // _exit skips the exit handlers and stdio buffers copied from the parent.
            _exit(127);
        }
        bool reached = false;
        const auto deadline = start + std::chrono::seconds(60);
        while (!reached && Clock::now() < deadline) {
            if (!windowClass.empty()) {
                // XNextEvent blocks on an empty queue; asking XPending first keeps the deadline in
                // force.
                while (XPending(display) > 0) {
                    XEvent e;
                    XNextEvent(display, &e);
                    if (e.type == MapNotify && HasClass(display, e.xmap.window, windowClass)) {
                        reached = true;
                    }
                }
            } else if (LogHas(logFile, logText)) {
                reached = true;
            }
            if (!reached) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // Measured before the program is ended, so its shutdown time stays out.
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        kill(child, SIGTERM);
        int status = 0;
        // Reaping the child here keeps successive runs from overlapping.
        waitpid(child, &status, 0);
        if (!reached) {
            std::fprintf(stderr, "run %d: not reached within 60 s\n", run + 1);
            return 1;
        }
        times.push_back(ms);
        std::printf("run %d: %.1f ms\n", run + 1, ms);
    }
    std::sort(times.begin(), times.end());
    // An even count takes the upper middle value: of 10, 20, 30 and 40, index 2 gives 30.
    std::printf("median: %.1f ms (min %.1f, max %.1f, %d runs)\n", times[times.size() / 2],
                times.front(), times.back(), runs);
    XCloseDisplay(display);
    return 0;
}
