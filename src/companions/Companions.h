// The companion programs carried as resources: the local .NET server for the game's Flash
// content (written to the data folder and started hidden) and the desktop client's updater
// movie (written beside the launcher). Each is written byte for byte; a build may carry none
// of them, and then nothing is written or started.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hxz::app {
class Context;
}
namespace hxz::platform {
class Registry;
class Resources;
class System;
}  // namespace hxz::platform

namespace hxz::companions {

// Where the .NET Framework's setup lists its installed versions (HKEY_LOCAL_MACHINE).
inline constexpr const char* kNetSetupKey = "SOFTWARE\\Microsoft\\NET Framework Setup\\NDP";
inline constexpr const char* kServerName = "hxzhelper.exe";
inline constexpr const char* kServer4Name = "hxzhelper4.exe";
inline constexpr const char* kUpdaterMovieName = "update.swf";

// The version a setup sub-key's name stands for: up to three characters after its leading
// "v", read as a decimal number ("v2.0.50727" 2.0, "v4" 4, "v1.1.4322" 1.1); 0 when they are
// no number.
double NetVersionOfKeyName(std::string_view name);

struct NetFramework {
    double version = 0;    // the highest version found; 0 when none
    bool present = false;  // a version of 2.0 or later is installed
};
// The installed .NET Framework versions, from the sub-keys of kNetSetupKey that begin with a
// lower-case "v". Nothing when the key is missing.
NetFramework FindNetFramework(platform::Registry& registry);

// Replaces the file at path with the resource: the old file is deleted first (a failure, such
// as a running program holding it, is ignored) and the resource written only when the file is
// gone and the resource exists (a write error is ignored). True when it was written (or its
// write was tried).
bool ReplaceWithResource(platform::System& sys, const platform::Resources& resources,
                         const std::string& resourceName, const std::string& path);

// What this run found and wrote; written by PrepareCompanions only.
struct CompanionState {
    // File name of the companion server in the data folder.
    std::string ResourceServerName = kServerName;
    // Full paths of the companion programs this run wrote; only these are ever started.
    std::vector<std::string> CompanionsWritten;
    // The highest .NET Framework version installed (0: none), and whether one of 2.0 or later
    // is there, which the companion server needs.
    double NetFrameworkVersion = 0;
    bool NetFrameworkPresent = false;
};

// The .NET check, and for the launcher-window client kind the writing of both server builds
// into the data folder, which decides ResourceServerName.
void PrepareCompanions(app::Context& context, CompanionState& state);
// The desktop client's updater movie beside the launcher (desktop client kind only).
void ExtractUpdaterMovie(app::Context& context);
// Starts the server named by ResourceServerName from the data folder, hidden, when it was
// prepared for this client kind (StartWrittenServer).
void StartCompanionServer(app::Context& context, const CompanionState& state);
// Starts the server named by ResourceServerName from the data folder, hidden, only when this
// run wrote that file itself: a file found there may have been put by anyone who can write the
// folder. Otherwise logs "companion not written by this run, not started:<path>". True when
// it was started.
bool StartWrittenServer(app::Context& context, const CompanionState& state);

}  // namespace hxz::companions
