// The desktop animation: the copy of the launcher that shows the figure, and its autostart entry.
#pragma once

#include <optional>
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
// The per-machine Run key (Windows).
inline constexpr const char* kRunKey = "SOFTWARE\\MicroSoft\\Windows\\CurrentVersion\\Run";

// The folder of the figure's copy: the temporary folder where logon starts go through the Run
// key, the user's own data folder (made when missing) where they go through a per-user entry
// folder; empty when that folder cannot be had.
std::string FigureFolder(app::Launcher& launcher);
// Starts the copy of the launcher that runs the desktop animation: copies the own program file
// into FigureFolder (nothing without one), tells the copy in its INI file where the launcher is,
// starts it.
void StartDesktopAni(app::Launcher& launcher);
// Creates and shows the desktop animation window as the only window. False when there is
// no window to run a message loop for.
bool CreateDesktopAniWindow(app::Launcher& launcher);

// The Run key value for the program at ownPath: the quoted path, then the logon switches.
std::string RunKeyValue(const std::string& ownPath);
// The value to store under the Run key given what is stored there; nothing when the stored
// value is the bare own path and stays as it is.
std::optional<std::string> RunKeyValueToWrite(const std::optional<std::string>& stored,
                                              const std::string& ownPath);

// The Exec value of a desktop entry file's [Desktop Entry] group as written (key-file escapes
// undone); nothing when the file has none.
std::optional<std::string> DesktopEntryExec(const std::string& fileText);
// The autostart entry for the program at ownPath, named by the build's instance tag.
std::string AutostartEntryText(const std::string& instanceTag, const std::string& ownPath);
// The text to store as the autostart entry given the file there (nothing when none); nothing
// when the entry runs the bare own path and stays as it is.
std::optional<std::string> AutostartEntryToWrite(const std::optional<std::string>& stored,
                                                 const std::string& instanceTag,
                                                 const std::string& ownPath);

// Registers the running program to start at logon with the logon switches: under the machine's
// Run key (nothing is written without administrator rights) or as an entry in the user's own
// autostart folder (made when missing).
void RegisterAutostart(app::Launcher& launcher);

}  // namespace hxz::desktop
