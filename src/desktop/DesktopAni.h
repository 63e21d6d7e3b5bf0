#pragma once

namespace hxz::app {
class Launcher;
}

namespace hxz::desktop {

inline constexpr const char* kDesktopAniClassName = "TRvbDesktopAniS5";

// Starts the copy of the launcher that runs the desktop animation.
void StartDesktopAni(app::Launcher& launcher);
// Creates and shows the desktop animation window as the only window. False when there is
// no window to run a message loop for.
bool CreateDesktopAniWindow(app::Launcher& launcher);

}  // namespace hxz::desktop
