// The yardstick of the login screen benchmarks: the least a WebKitGTK program does to show the
// login page as the launcher shows it. A borderless 1199 x 703 window with one web view at
// 299,189 (847 x 487), the launcher's view settings, the page loaded at once; when the load
// finishes it appends "loaded" to the marker file, and SIGTERM ends it.
//
//   bare_webkit URL MARKER_FILE
//
// With --game it stands for the game window instead: a borderless 1110 x 688 window at 128,20
// (the game window's default place on a 1366 x 768 screen) with one view at 3,24 (1104 x 661).
// The view first loads FIRST_URL (the login page, so that its web process runs as the
// launcher's does); one second after that load finishes it appends "boot" to the marker file
// and loads BOOT_URL in the same view.
//
//   bare_webkit --game FIRST_URL BOOT_URL MARKER_FILE
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string_view>

namespace {

const char* gMarker = nullptr;
const char* gBootUrl = nullptr;
bool gBootScheduled = false;

void Mark(const char* text) {
    if (std::FILE* file = std::fopen(gMarker, "a")) {
        std::fputs(text, file);
        std::fclose(file);
    }
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer /*data*/) {
    if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    Mark("loaded\n");
    if (gBootUrl != nullptr && !gBootScheduled) {
        gBootScheduled = true;
        g_timeout_add(
            1000,
            [](gpointer data) -> gboolean {
                Mark("boot\n");
                webkit_web_view_load_uri(WEBKIT_WEB_VIEW(data), gBootUrl);
                return G_SOURCE_REMOVE;
            },
            view);
    }
}

}  // namespace

int main(int argc, char** argv) {
    gdk_set_allowed_backends("x11");
    const bool game = argc == 5 && std::string_view(argv[1]) == "--game";
    if (!gtk_init_check(&argc, &argv) || (argc != 3 && !game)) {
        std::fprintf(
            stderr,
            "usage: bare_webkit URL MARKER_FILE\n"
            "       bare_webkit --game FIRST_URL BOOT_URL MARKER_FILE (with an X display)\n");
        return 2;
    }
    const char* url = game ? argv[2] : argv[1];
    gMarker = game ? argv[4] : argv[2];
    gBootUrl = game ? argv[3] : nullptr;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    if (game) {
        gtk_window_set_default_size(GTK_WINDOW(window), 1110, 688);
        gtk_window_move(GTK_WINDOW(window), 128, 20);
    } else {
        gtk_window_set_default_size(GTK_WINDOW(window), 1199, 703);
    }
    GtkWidget* fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window), fixed);

    GtkWidget* view = webkit_web_view_new();
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (game) {
        gtk_widget_set_size_request(view, 1104, 661);
        gtk_fixed_put(GTK_FIXED(fixed), view, 3, 24);
    } else {
        gtk_widget_set_size_request(view, 847, 487);
        gtk_fixed_put(GTK_FIXED(fixed), view, 299, 189);
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);

    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_unix_signal_add(
        SIGTERM,
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);

    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_main();
    return 0;
}
