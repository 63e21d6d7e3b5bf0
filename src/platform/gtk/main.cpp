// Entry point of the Linux launcher: GTK on X11 drives the portable core.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "launcher/Launcher.h"
#include "platform/gtk/LeakCanary.h"
#include "platform/gtk/SystemPlatform.h"

namespace {

// Arguments arrive in the locale's encoding; the core holds UTF-8.
std::string ArgumentAsUtf8(const char* argument) {
    const char* charset = nullptr;
    if (g_get_charset(&charset)) {
        return argument;
    }
    gchar* converted = g_locale_to_utf8(argument, -1, nullptr, nullptr, nullptr);
    if (converted == nullptr) {
        return argument;
    }
    std::string text = converted;
    g_free(converted);
    return text;
}

gboolean OnInterruptSignal(gpointer app) {
    static_cast<hxz::platform::gtk::GtkApp*>(app)->Terminate();
    return G_SOURCE_CONTINUE;
}

// The session's end or a shutdown: a player quits through the launcher's own quit.
gboolean OnTerminationSignal(gpointer app) {
    static_cast<hxz::platform::gtk::GtkApp*>(app)->SessionEnds();
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    // The hot key, window classes and the top-level scan are X11 matters.
    gdk_set_allowed_backends("x11");
    // Only the locale categories the user sees: numbers the core formats keep the C locale.
    gtk_disable_setlocale();
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    std::setlocale(LC_TIME, "");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "hxzlogin: cannot open the display\n");
        return hxz::app::NoDisplayExitStatus(argc > 1 ? argv[1] : "");
    }
    hxz::platform::gtk::StartLeakCanary();

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(ArgumentAsUtf8(argv[i]));
    }

    hxz::platform::gtk::SystemPlatform system;

    // SIGINT ends the loop as Terminate does, so the exit steps still run; SIGTERM is the end of
    // the session, whose exit steps leave a pending swap for the next start.
    const guint sigint = g_unix_signal_add(SIGINT, &OnInterruptSignal, &system.app);
    const guint sigterm = g_unix_signal_add(SIGTERM, &OnTerminationSignal, &system.app);

    int exitCode = 0;
    try {
        const hxz::app::BuildProfile profile = hxz::app::StartupProfile(system.platform.resources);
        hxz::app::Launcher launcher(system.platform, profile);
        exitCode = hxz::app::RunLauncher(launcher, args);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "hxzlogin: %s\n", error.what());
        exitCode = 3;
    } catch (...) {
        std::fprintf(stderr, "hxzlogin: unknown error\n");
        exitCode = 3;
    }
    g_source_remove(sigint);
    g_source_remove(sigterm);
    return exitCode;
}
