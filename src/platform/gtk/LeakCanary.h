// Deliberate leaks that prove the leak checks see the backend's own allocations.
#pragma once

namespace hxz::platform::gtk {

// With HXZ_LEAK_CANARY=1 in a debug build: leaks one g_strdup and one operator new here, in a
// signal handler and in an idle callback, and one GtkWidget, each from a function of its own
// (LeakCanaryStartUp, LeakCanarySignal, LeakCanaryIdle, LeakCanaryWidget) that a leak report
// names, and says on stderr when all are made. Does nothing otherwise. gtk_init must have run.
void StartLeakCanary();

}  // namespace hxz::platform::gtk
