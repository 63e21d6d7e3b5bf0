// What every part of the launcher reaches: the seam, the diagnostic log and the values start-up
// settles. The windows, the update worker and the sessions belong to the launcher itself.
#pragma once

#include <cstdint>
#include <string>

#include "app/BuildProfile.h"
#include "app/Log.h"
#include "platform/Platform.h"

namespace hxz::app {

// The update mode handed to the worker; the launcher runs only for 1 and 2.
inline constexpr std::int32_t kUpdateMode = 1;

struct StartupValues {
    bool AutoUpdate = true;
    bool StartAni = false;
    bool AutoRun = false;
    // "probe=1": start-up builds the windows, shows nothing and ends with 0 (a swap's check that
    // a new program starts at all).
    bool Probe = false;
    // "badmd5=<checksum>": the release a rolled-back swap names as bad.
    std::string BadRelease;
    std::string BuildTag;
    std::string TempFolder;
    std::string UpdateParamPath = ".\\aa_updateself_param.ini";
    std::string VersionRequestUrl;
    std::int32_t UpdateMode = kUpdateMode;
    int HotKeyId = 0;
    bool MessageHookSet = false;
    int ExitStepsRun = 0;  // how often the exit steps ran (once on every way out)
    // The user's session ends: the exit steps leave a pending swap for the next start.
    bool SessionEnding = false;
};

class Context {
public:
    // The profile is finished before the launcher exists and outlives it.
    Context(platform::Platform& p, const BuildProfile& finished)
        : platform(p), profile(finished), values(RunTimeValues::From(finished)), log(p.sys) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    platform::Platform& platform;
    // This build's finished profile; constant for the whole run.
    const BuildProfile& profile;
    StartupValues start;
    // Taken from the finished build profile when the launcher is made; every reader of a value
    // that changes at run time reads it here. Interface thread only.
    RunTimeValues values;
    // The diagnostic log of this launcher; start-up points it at the temporary folder.
    DiagnosticLog log;
    // Folder of the settings file and the companion programs (with trailing delimiter).
    std::string DataFolder;
    // The MAC addresses of all adapters as one upper-case hexadecimal text.
    std::string MacText;

protected:
    ~Context() = default;
};

}  // namespace hxz::app
