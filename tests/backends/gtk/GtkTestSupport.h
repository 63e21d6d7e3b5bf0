// Helpers shared by the GTK backend tests.
#pragma once

#include <glib.h>

#include <functional>

namespace hxz::gtktest {

// Runs the main loop until done() holds; gives up once the time is up, so a missing event
// fails the test instead of hanging it.
inline bool PumpUntil(const std::function<bool()>& done, guint timeoutMs = 10000) {
    bool expired = false;
    const guint watchdog = g_timeout_add(
        timeoutMs,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired) {
        g_main_context_iteration(nullptr, TRUE);
    }
    if (!expired) {
        g_source_remove(watchdog);
    }
    return done();
}

}  // namespace hxz::gtktest
