#include "platform/gtk/LeakCanary.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hxz::platform::gtk {

#ifndef NDEBUG

namespace {

// The last leak passes through here so that no optimisation drops the allocation; it is
// cleared at once, so nothing keeps the block reachable.
void* volatile lastLeak = nullptr;

void Drop(void* block) {
    lastLeak = block;
    lastLeak = nullptr;
}

// Each leak comes from a function of its own, never inlined: its name is the innermost frame
// of ours in the report.
[[gnu::noinline]] void LeakCanaryStartUp() {
    Drop(g_strdup("leak canary: start-up"));
    Drop(new int(1));  // NOLINT: the leak is the point
}

[[gnu::noinline]] void LeakCanaryWidget() {
    // A floating label nobody sinks or destroys.
    Drop(gtk_label_new("leak canary"));
}

[[gnu::noinline]] void LeakCanarySignal(GtkAdjustment* /*adjustment*/, gpointer /*data*/) {
    Drop(g_strdup("leak canary: signal"));
    Drop(new int(2));  // NOLINT: the leak is the point
}

[[gnu::noinline]] gboolean LeakCanaryIdle(gpointer /*data*/) {
    Drop(g_strdup("leak canary: idle"));
    Drop(new int(3));  // NOLINT: the leak is the point
    // The signal is emitted from the loop too, so its stack holds dispatch and emission frames.
    GtkAdjustment* adjustment = gtk_adjustment_new(0, 0, 10, 1, 1, 0);
    g_object_ref_sink(adjustment);
    g_signal_connect(adjustment, "value-changed", G_CALLBACK(LeakCanarySignal), nullptr);
    gtk_adjustment_set_value(adjustment, 5);
    g_object_unref(adjustment);
    // The leak test ends the launcher once it reads this.
    std::fputs("leak canary: every leak made\n", stderr);
    return G_SOURCE_REMOVE;
}

}  // namespace

void StartLeakCanary() {
    const char* wanted = std::getenv("HXZ_LEAK_CANARY");
    if (wanted == nullptr || std::strcmp(wanted, "1") != 0) {
        return;
    }
    LeakCanaryStartUp();
    LeakCanaryWidget();
    // At the priority of events, so a busy loop does not hold it back.
    g_idle_add_full(G_PRIORITY_DEFAULT, &LeakCanaryIdle, nullptr, nullptr);
}

#else

void StartLeakCanary() {}

#endif

}  // namespace hxz::platform::gtk
