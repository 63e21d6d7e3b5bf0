// The desktop animation: the copy of the launcher that shows the figure, and its autostart entry.
#pragma once

#include <string>

namespace hxz::app {
class Context;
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
std::string FigureFolder(app::Context& launcher);
// Starts the copy of the launcher that runs the desktop animation: copies the own program file
// into FigureFolder (nothing without one), tells the copy in its INI file where the launcher is,
// starts it.
void StartDesktopAni(app::Context& launcher);

// Registers the running program to start at logon with the logon switches, unless its entry
// starts the bare own path already; a refused entry is not reported.
void RegisterAutostart(app::Context& launcher);

}  // namespace hxz::desktop
