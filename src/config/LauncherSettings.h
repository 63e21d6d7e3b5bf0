// The per-installation settings file and the data folder that holds it.
#pragma once

#include <cstdint>
#include <string>

namespace hxz::app {
class Context;
}

namespace hxz::config {

// Values kept while the login window is built.
struct SettingsState {
    bool RunOnce = false;
    std::string OneShotPage;
};

// megabytes of a byte count, rounded to the nearest integer with halves to even.
std::uint64_t RoundedMegabytes(std::uint64_t bytes);

// The data folder below a drive's root (with its trailing delimiter).
std::string DataFolderOn(const std::string& root, char delimiter);
// Picks the drive for the data folder; sets DataFolder or clears UseDataFolder. Returns the
// chosen drive's name ("c:" when none qualifies).
std::string ChooseDataFolder(app::Context& launcher);
// An installed copy keeps everything beside itself; otherwise the data folder is created.
void ResolveDataFolder(app::Context& launcher);
// Settings file, write-back, macros and the one-shot page.
void LoadLauncherSettings(app::Context& launcher, SettingsState& state);
// The desktop client's login page and its extra pass over the file (client kind 6 only).
void ApplyDesktopClientSettings(app::Context& launcher);

// The program's own folder, with trailing delimiter.
std::string ProgramFolder(app::Context& launcher);
// The program's folder holds a file of that name.
bool ProgramFolderHolds(app::Context& launcher, const std::string& fileName);

}  // namespace hxz::config
