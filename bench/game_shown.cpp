// Game window benchmark probe: the time from a text appearing in a file (the moment of the game
// boot) to the game page showing on the screen, in milliseconds.
//
//   game_shown FILE TEXT X Y [TIMEOUT_MS]
//
// It polls FILE every 2 ms until it holds TEXT, then the screen pixel at X,Y (root window
// coordinates) every 2 ms until it shows the golden face of the game page's first button
// (the demo game page's gradient #ffe7a3 - #e0b452 - #c48f2c). Neither the boot page, the
// empty view, the game window's frame nor the login screen show that colour there. Prints
// "shown N ms" and "boot at HH:MM:SS.mmm" (the wall clock of the boot moment, to set beside
// the demo platform's request log) and exits 0, or exits 1 after TIMEOUT_MS (default 30000) of
// either wait. Needs an X display.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

bool FileHas(const std::string& file, const std::string& text) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str().find(text) != std::string::npos;
}

bool Golden(Display* display, int x, int y) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0);
    const int r = static_cast<int>((pixel & image->red_mask) >> 16);
    const int g = static_cast<int>((pixel & image->green_mask) >> 8);
    const int b = static_cast<int>(pixel & image->blue_mask);
    XDestroyImage(image);
    return r > 180 && g > 120 && b < 170 && r - b > 50;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: game_shown FILE TEXT X Y [TIMEOUT_MS]\n");
        return 2;
    }
    const std::string file = argv[1];
    const std::string text = argv[2];
    const int x = std::atoi(argv[3]);
    const int y = std::atoi(argv[4]);
    const auto timeout = std::chrono::milliseconds(argc == 6 ? std::atoi(argv[5]) : 30000);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "game_shown: no X display\n");
        return 2;
    }
    const auto step = std::chrono::milliseconds(2);

    auto deadline = Clock::now() + timeout;
    while (!FileHas(file, text)) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "game_shown: '%s' never appeared in %s\n", text.c_str(),
                         file.c_str());
            return 1;
        }
        std::this_thread::sleep_for(step);
    }
    const auto boot = Clock::now();
    const auto bootWall = std::chrono::system_clock::now();
    deadline = boot + timeout;
    while (!Golden(display, x, y)) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "game_shown: the game page never showed at %d,%d\n", x, y);
            return 1;
        }
        std::this_thread::sleep_for(step);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - boot).count();
    std::printf("shown %.1f ms\n", ms);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(bootWall);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::printf("boot at %s.%03d\n", stamp,
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     bootWall.time_since_epoch())
                                     .count() %
                                 1000));
    XCloseDisplay(display);
    return 0;
}
