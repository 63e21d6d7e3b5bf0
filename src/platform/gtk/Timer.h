// Timers of the GTK backend: GLib timeout sources at idle priority.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Ui.h"

namespace hxz::platform::gtk {

class GtkApp;
struct TimerState;

class GtkTimer : public Timer {
public:
    GtkTimer(GtkApp& app, std::function<void()> onTimer);
    ~GtkTimer() override;
    GtkTimer(const GtkTimer&) = delete;
    GtkTimer& operator=(const GtkTimer&) = delete;

    void SetInterval(std::uint32_t ms) override;
    std::uint32_t Interval() const override;
    void SetEnabled(bool enabled) override;
    bool Enabled() const override;

private:
    void Arm();
    void Disarm();
    static gboolean Fire(gpointer data);
    static void Release(gpointer data);

    std::shared_ptr<TimerState> state_;
};

}  // namespace hxz::platform::gtk
