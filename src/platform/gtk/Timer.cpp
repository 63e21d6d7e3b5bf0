#include "platform/gtk/Timer.h"

#include <utility>

#include "platform/gtk/Application.h"

namespace hxz::platform::gtk {

// A timer's state outlives the Timer object while its own callback runs, so the callback
// may destroy or re-arm its timer.
struct TimerState {
    GtkApp* app = nullptr;
    std::function<void()> onTimer;
    std::uint32_t interval = 1000;
    bool enabled = false;
    guint source = 0;
};

GtkTimer::GtkTimer(GtkApp& app, std::function<void()> onTimer)
    : state_(std::make_shared<TimerState>()) {
    state_->app = &app;
    state_->onTimer = std::move(onTimer);
}

GtkTimer::~GtkTimer() {
    Disarm();
}

void GtkTimer::SetInterval(std::uint32_t ms) {
    if (ms == state_->interval) {
        return;
    }
    state_->interval = ms;
    if (state_->enabled) {
        Arm();
    }
}

std::uint32_t GtkTimer::Interval() const {
    return state_->interval;
}

void GtkTimer::SetEnabled(bool enabled) {
    if (enabled == state_->enabled) {
        return;
    }
    state_->enabled = enabled;
    if (enabled) {
        Arm();
    } else {
        Disarm();
    }
}

bool GtkTimer::Enabled() const {
    return state_->enabled;
}

void GtkTimer::Arm() {
    Disarm();
    if (state_->interval == 0 || !state_->onTimer) {
        return;  // an interval of 0 never fires, as with the design's timer control
    }
    auto holder = std::make_unique<std::shared_ptr<TimerState>>(state_);
    // Timers rank below input, posted work and painting, like WM_TIMER.
    state_->source = g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, state_->interval, &GtkTimer::Fire,
                                        holder.release(), &GtkTimer::Release);
}

void GtkTimer::Disarm() {
    if (state_->source != 0) {
        g_source_remove(state_->source);
        state_->source = 0;
    }
}

gboolean GtkTimer::Fire(gpointer data) {
    std::shared_ptr<TimerState> state = *static_cast<std::shared_ptr<TimerState>*>(data);
    const guint self = g_source_get_id(g_main_current_source());
    auto callback = state->onTimer;
    state->app->Dispatch(callback);
    // Disabled, re-armed or destroyed from inside the callback: this source is done.
    return state->source == self ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void GtkTimer::Release(gpointer data) {
    std::unique_ptr<std::shared_ptr<TimerState>>(static_cast<std::shared_ptr<TimerState>*>(data))
        .reset();
}

}  // namespace hxz::platform::gtk
