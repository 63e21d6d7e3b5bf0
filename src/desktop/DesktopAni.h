// The desktop animation: the copy of the launcher that shows the figure, and its autostart entry.
#pragma once

#include <string>

namespace hxz::app {
class Launcher;
}

namespace hxz::desktop {

inline constexpr const char* kDesktopAniClassName = "TRvbDesktopAniS5";
// Parameters of the animation copy as the launcher starts it.
inline constexpr const char* DesktopAniStartArgs = " startani=1&noupdate=1";
// Parameters of the animation copy as the system starts it at logon.
inline constexpr const char* DesktopAniRunArgs = " autorun=1&noupdate=1&startani=1";

// The folder of the figure's copy: the temporary folder where autostart may run a program from
// there, otherwise the user's own data folder (made when missing); empty when that folder
// cannot be had.
std::string FigureFolder(app::Launcher& launcher);
// Starts the copy of the launcher that runs the desktop animation: copies the own program file
// into FigureFolder (nothing without one), tells the copy in its INI file where the launcher is,
// starts it.
void StartDesktopAni(app::Launcher& launcher);
// Creates and shows the desktop animation window as the only window. False when there is
// no window to run a message loop for.
bool CreateDesktopAniWindow(app::Launcher& launcher);

// Registers the running program to start at logon with the logon switches, unless its entry
// starts the bare own path already; a refused entry is not reported.
void RegisterAutostart(app::Launcher& launcher);

}  // namespace hxz::desktop
