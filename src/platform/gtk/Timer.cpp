#include "platform/gtk/Timer.h"

#include <utility>

namespace hxz::platform::gtk {

GtkTimer::GtkTimer(Application& app, std::function<void()> onTimer)
    : Timer(app, std::move(onTimer)) {}

GtkTimer::~GtkTimer() {
    Disarm();
}

void GtkTimer::Arm(std::uint32_t ms) {
    Disarm();
    // Timers rank below input, posted work and painting, like WM_TIMER.
    source_ = g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, ms, &GtkTimer::Fire, this, nullptr);
}

void GtkTimer::Disarm() {
    if (source_ != 0) {
        g_source_remove(source_);
        source_ = 0;
    }
}

gboolean GtkTimer::Fire(gpointer self) {
    // After false the timer may be gone; its source was removed or replaced already.
    return static_cast<GtkTimer*>(self)->Elapsed() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace hxz::platform::gtk
