#include "desktop/DesktopAni.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "app/BuildProfile.h"
#include "app/Context.h"
#include "app/Log.h"
#include "config/LauncherSettings.h"

namespace hxz::desktop {

std::string FigureFolder(app::Context& launcher) {
    platform::System& sys = launcher.platform.sys;
    if (launcher.platform.shell.AutostartMayRunFromTempFolder()) {
        return launcher.start.TempFolder;
    }
    // The logon entry runs the copy by its path: a temporary folder that another user can make
    // again after a restart would let them choose what runs, so the copy lives in the user's
    // own data folder.
    const std::vector<platform::DriveFacts> drives = launcher.platform.machine.FixedDrives();
    if (drives.empty()) {
        return "";
    }
    const std::string folder = config::DataFolderOn(drives.front().root, sys.PathDelimiter());
    std::error_code error;
    std::filesystem::create_directories(app::FsPath(folder), error);
    return error ? "" : folder;
}

void StartDesktopAni(app::Context& launcher) {
    platform::System& sys = launcher.platform.sys;
    const std::string ownPath = sys.ProgramPath();
    const std::string folder = FigureFolder(launcher);
    if (folder.empty()) {
        return;
    }
    const std::string aniPath = folder + launcher.profile.DesktopAniExeName;
    // A copy that fails leaves whatever is at that path; it is started all the same.
    sys.CopyFileTo(ownPath, aniPath);
    try {
        launcher.platform.profiles.WriteString(aniPath + ".ini", "setup", "srcpath", ownPath);
    } catch (const std::exception&) {
        // Without the INI file the figure starts its own program file.
    }
    launcher.platform.shell.StartProgram(aniPath, DesktopAniStartArgs, folder, 0);
}

void RegisterAutostart(app::Context& launcher) {
    const std::string ownPath = launcher.platform.sys.ProgramPath();
    const std::string& name = launcher.profile.InstanceTag;
    platform::Shell& shell = launcher.platform.shell;
    // An entry that starts the bare own path is left as it is.
    if (!shell.AutostartStartsOnly(name, ownPath)) {
        // Refused without the rights: then no entry exists and none is reported.
        shell.SetAutostart(name, ownPath, DesktopAniRunArgs);
    }
}

}  // namespace hxz::desktop
