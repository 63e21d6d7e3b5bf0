// The Linux launcher with the desktop figure switched on, as a build whose profile enables it
// would be: what desktop_figure.sh runs under Xvfb.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/BuildProfile.h"
#include "launcher/Launcher.h"
#include "platform/gtk/SystemPlatform.h"

namespace {

gboolean OnTerminationSignal(gpointer app) {
    static_cast<hxz::platform::gtk::GtkApp*>(app)->Terminate();
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    gdk_set_allowed_backends("x11");
    gtk_disable_setlocale();
    std::setlocale(LC_CTYPE, "");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "desktop figure: cannot open the display\n");
        return 2;
    }
    std::vector<std::string> args(argv + 1, argv + argc);

    hxz::platform::gtk::SystemPlatform system;
    hxz::app::BuildProfile profile = hxz::app::StartupProfile(system.platform.resources);
    profile.DesktopAniEnabled = true;
    // The entry lands in the user's own autostart folder, which the script points into its
    // work folder.
    profile.DesktopAniAutostart = g_strcmp0(g_getenv("HXZ_TEST_AUTOSTART"), "1") == 0;

    const guint sigterm = g_unix_signal_add(SIGTERM, &OnTerminationSignal, &system.app);
    int exitCode = 0;
    try {
        hxz::app::Launcher launcher(system.platform, profile);
        exitCode = hxz::app::RunLauncher(launcher, args);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "desktop figure: %s\n", error.what());
        exitCode = 3;
    }
    g_source_remove(sigterm);
    return exitCode;
}
