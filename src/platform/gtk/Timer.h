// Timers of the GTK backend: GLib timeout sources at idle priority.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>

#include "platform/Ui.h"

namespace hxz::platform::gtk {

class GtkTimer : public Timer {
public:
    GtkTimer(Application& app, std::function<void()> onTimer);
    ~GtkTimer() override;

protected:
    void Arm(std::uint32_t ms) override;
    void Disarm() override;

private:
    static gboolean Fire(gpointer self);

    guint source_ = 0;
};

}  // namespace hxz::platform::gtk
