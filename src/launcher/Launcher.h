// The process context: start-up values, the update worker and the single window instances.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BuildProfile.h"
#include "app/Log.h"
#include "platform/Platform.h"
#include "report/ReportThreads.h"
#include "update/UpdateSession.h"

namespace hxz::update {
class Tcheckupdate;
}  // namespace hxz::update
namespace hxz::login {
class TDLGBG;
class Tkplloginfrm;
}  // namespace hxz::login
namespace hxz::game {
class Tkplgamefrm;
}
namespace hxz::cache {
class Tclearfrm;
}
namespace hxz::desktop {
class TRvbDesktopAniS5;
}

namespace hxz::app {

// The update mode handed to the worker; the launcher runs only for 1 and 2.
inline constexpr std::int32_t kUpdateMode = 1;

struct StartupValues {
    bool AutoUpdate = true;
    bool StartAni = false;
    bool AutoRun = false;
    std::string BuildTag;
    std::string TempFolder;
    std::string UpdateParamPath = ".\\aa_updateself_param.ini";
    std::string VersionRequestUrl;
    std::int32_t UpdateMode = kUpdateMode;
    int HotKeyId = 0;
    bool MessageHookSet = false;
    int ExitStepsRun = 0;  // how often the exit steps ran (once on every way out)
};

// Game state shared by the two main windows.
struct GameShared {
    bool Running = false;
    std::string CurrentZone;
    // A desktop-client boot address went to the updater program; it never happens twice.
    bool AirClientStarted = false;
    // F12 opens the login page in the shell; switched by the cache dialog.
    bool DebugKeysEnabled = false;
    // File name of the companion server in the data folder.
    std::string ResourceServerName = "hxzhelper.exe";
    // Full paths of the companion programs this run wrote; only these are ever started.
    std::vector<std::string> CompanionsWritten;
    // The highest .NET Framework version installed (0: none), and whether one of 2.0 or later
    // is there, which the companion server needs.
    double NetFrameworkVersion = 0;
    bool NetFrameworkPresent = false;
};

// Login screen state shared by the login and background windows.
struct LoginScreenShared {
    bool LauncherShown = true;       // the launcher's windows are meant to be visible
    bool MessageBoxShowing = false;  // the Flash prompt is open
    bool LoginShownOnce = false;
    std::optional<std::uint32_t> LoadedSinceTick;  // first tick the page was seen loaded
    bool WaitUpdateLogged = false;
    std::int32_t BackgroundWidth = 0;  // size of the loaded background picture
    std::int32_t BackgroundHeight = 0;
};

class Launcher {
public:
    // The profile is finished before the launcher exists and outlives it.
    Launcher(platform::Platform& platform, const BuildProfile& profile);
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    platform::Platform& platform;
    // This build's finished profile; constant for the whole run.
    const BuildProfile& profile;
    StartupValues start;
    // Taken from the build profile when the launcher is made; every reader of a value that
    // changes at run time reads it here. Interface thread only.
    RunTimeValues values;
    // The diagnostic log of this launcher; start-up points it at the temporary folder.
    DiagnosticLog log;
    // The ad report and server-name threads; they use the log and the platform, so teardown
    // stops and joins them first.
    report::ReportThreads reports;

    // The self-update: its worker, what the worker shares with the windows and the exit path,
    // the download's place, the own checksum and the version shown.
    update::UpdateSession update;
    std::unique_ptr<login::TDLGBG> background;
    std::unique_ptr<login::Tkplloginfrm> loginForm;
    std::unique_ptr<update::Tcheckupdate> checkUpdateForm;
    std::unique_ptr<game::Tkplgamefrm> gameForm;
    std::unique_ptr<cache::Tclearfrm> clearForm;
    // The only window of a desktop animation process.
    std::unique_ptr<desktop::TRvbDesktopAniS5> desktopAniForm;

    // Folder of the settings file and the companion programs (with trailing delimiter).
    std::string DataFolder;
    // The MAC addresses of all adapters as one upper-case hexadecimal text.
    std::string MacText;

    // Shared state, grouped by the subsystem that owns it. All of it is used on the interface
    // thread only.
    GameShared game;
    LoginScreenShared loginScreen;
};

// The profile this build runs with: the built-in one finished with the embedded
// configuration's overrides (none when the configuration cannot be read).
BuildProfile StartupProfile(const platform::Resources& resources);

// The process's start-up sequence, message loop and teardown. Returns the exit code; an
// exception escaping start-up runs the exit steps and is then rethrown to the entry point.
int RunLauncher(Launcher& launcher, const std::vector<std::string>& args);

// Key=value lookup over "&"-joined pairs; never fails.
std::string ReadParamValue(const std::string& source, const std::string& key);
// Sets AutoUpdate, StartAni and AutoRun from the first command-line argument.
void ApplySwitches(StartupValues& values, const std::string& firstArgument);
// The executable's own file name marks a debug copy that asks whether to update.
bool IsDebugCopyName(const std::string& exeFileName);
// The text of the debug-copy question.
std::string DebugCopyPrompt(const BuildProfile& profile, const RunTimeValues& values);

// The thread message hook's decision: true turns the message into a null message.
bool SuppressRightClickHook(const Launcher& launcher, const platform::QueuedMessage& message);

}  // namespace hxz::app
