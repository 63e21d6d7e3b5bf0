#include "desktop/DesktopAni.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "app/BuildProfile.h"
#include "app/Log.h"
#include "config/LauncherSettings.h"
#include "desktop/TRvbDesktopAniS5.h"
#include "launcher/Launcher.h"
#include "platform/DesktopEntry.h"

namespace hxz::desktop {
namespace {

std::optional<std::string> ReadTextFile(const std::string& path) {
    std::ifstream in(app::FsPath(path), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string UnescapeKeyFileValue(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                out += '\\';
                out += value[i];
        }
    }
    return out;
}

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string FigureFolder(app::Launcher& launcher) {
    platform::System& sys = launcher.platform.sys;
    if (sys.UserAutostartFolder().empty()) {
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

void StartDesktopAni(app::Launcher& launcher) {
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
    sys.ShellOpen("open", aniPath, DesktopAniStartArgs, folder, 0);
}

bool CreateDesktopAniWindow(app::Launcher& launcher) {
    launcher.desktopAniForm = std::make_unique<TRvbDesktopAniS5>(launcher);
    platform::Form& form = launcher.desktopAniForm->Form();
    form.Show();
    form.SendToBottom();
    return true;
}

std::string RunKeyValue(const std::string& ownPath) {
    return "\"" + ownPath + "\" " + DesktopAniRunArgs;
}

std::optional<std::string> RunKeyValueToWrite(const std::optional<std::string>& stored,
                                              const std::string& ownPath) {
    if (stored && *stored == ownPath) {
        return std::nullopt;
    }
    return RunKeyValue(ownPath);
}

std::optional<std::string> DesktopEntryExec(const std::string& fileText) {
    std::istringstream lines(fileText);
    std::string line;
    bool inEntry = false;
    while (std::getline(lines, line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#') {
            continue;
        }
        if (trimmed.front() == '[') {
            inEntry = trimmed == "[Desktop Entry]";
            continue;
        }
        const std::size_t eq = trimmed.find('=');
        if (inEntry && eq != std::string::npos && Trim(trimmed.substr(0, eq)) == "Exec") {
            return UnescapeKeyFileValue(Trim(trimmed.substr(eq + 1)));
        }
    }
    return std::nullopt;
}

std::string AutostartEntryText(const std::string& instanceTag, const std::string& ownPath) {
    const std::string exec = platform::QuoteExecArgument(ownPath) + " " +
                             platform::QuoteExecArgument(Trim(DesktopAniRunArgs));
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           platform::EscapeDesktopEntryValue(instanceTag) + "\n" +
           "Exec=" + platform::EscapeDesktopEntryValue(exec) + "\n";
}

std::optional<std::string> AutostartEntryToWrite(const std::optional<std::string>& stored,
                                                 const std::string& instanceTag,
                                                 const std::string& ownPath) {
    if (stored) {
        const std::optional<std::string> exec = DesktopEntryExec(*stored);
        if (exec && *exec == platform::QuoteExecArgument(ownPath)) {
            return std::nullopt;
        }
    }
    return AutostartEntryText(instanceTag, ownPath);
}

void RegisterAutostart(app::Launcher& launcher) {
    platform::System& sys = launcher.platform.sys;
    const std::string ownPath = sys.ProgramPath();
    const std::string& name = launcher.profile.InstanceTag;
    const std::string folder = sys.UserAutostartFolder();
    if (folder.empty()) {
        platform::Registry& registry = launcher.platform.registry;
        const auto stored =
            registry.ReadString(platform::RegistryRoot::LocalMachine, kRunKey, name);
        if (const auto value = RunKeyValueToWrite(stored, ownPath)) {
            // Refused without administrator rights: then no entry exists and none is reported.
            registry.WriteString(platform::RegistryRoot::LocalMachine, kRunKey, name, *value);
        }
        return;
    }
    // The user's own entry: every user who runs the figure, root included, gets one of their
    // own, and no other user's logon runs it.
    const std::string path = folder + name + ".desktop";
    if (const auto text = AutostartEntryToWrite(ReadTextFile(path), name, ownPath)) {
        try {
            std::filesystem::create_directories(app::FsPath(folder));
            sys.WriteTextFile(path, *text);
        } catch (const std::exception&) {
            // A folder that cannot be made or written: no entry, not reported.
        }
    }
}

}  // namespace hxz::desktop
