// The yardstick of the login screen benchmarks: the least a WebKitGTK program does to show the
// login page as the launcher shows it. A borderless 1199 x 703 window with one web view at
// 299,189 (847 x 487), the launcher's view settings, the page loaded at once; when the load
// finishes it appends "loaded" to the marker file, and SIGTERM ends it.
//
//   bare_webkit URL MARKER_FILE
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

const char* gMarker = nullptr;

void OnLoadChanged(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer /*data*/) {
    if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    if (std::FILE* file = std::fopen(gMarker, "a")) {
        std::fputs("loaded\n", file);
        std::fclose(file);
    }
}

}  // namespace

int main(int argc, char** argv) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv) || argc != 3) {
        std::fprintf(stderr, "usage: bare_webkit URL MARKER_FILE (with an X display)\n");
        return 2;
    }
    gMarker = argv[2];

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1199, 703);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window), fixed);

    GtkWidget* view = webkit_web_view_new();
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_widget_set_size_request(view, 847, 487);
    gtk_fixed_put(GTK_FIXED(fixed), view, 299, 189);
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
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    return 0;
}
