#include "config/LauncherSettings.h"

#include <filesystem>
#include <memory>

#include "app/BuildProfile.h"
#include "app/Context.h"
#include "app/Log.h"
#include "app/Text.h"
#include "platform/Paths.h"

namespace hxz::config {
namespace {

constexpr const char* kSection = "setup";
constexpr const char* kDefaultStamp = "20140221";

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(app::FsPath(path), ec);
}

bool FolderExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(app::FsPath(path), ec);
}

std::string SettingsPath(const app::Context& launcher) {
    return launcher.DataFolder + launcher.profile.SettingsFileName;
}

// A boolean the way profile files store them: any non-zero integer is true, a non-number
// gives the default.
bool ReadFlag(platform::ProfileFile& file, const char* key, bool defaultValue) {
    const auto value = app::ParseInteger(file.ReadString(kSection, key, defaultValue ? "1" : "0"));
    return value ? *value != 0 : defaultValue;
}

// Layer 3: stored values for the four replaceable entries.
void ReadStoredEntries(app::RunTimeValues& v, platform::ProfileFile& file, bool storedIsCurrent) {
    for (const app::ReplaceableEntry& r : app::kReplaceableEntries) {
        std::string& entry = v.*r.value;
        if (storedIsCurrent || entry.empty()) {
            std::string value = file.ReadString(kSection, r.key, entry);
            if (!value.empty()) {
                entry = std::move(value);
            }
        }
    }
}

void WriteEntries(const app::RunTimeValues& v, const std::string& buildStamp,
                  platform::ProfileFile& file) {
    file.WriteString(kSection, "pmver", buildStamp);
    for (const app::ReplaceableEntry& r : app::kReplaceableEntries) {
        file.WriteString(kSection, r.key, v.*r.value);
    }
}

std::string ReplaceMacros(const std::string& text, const std::string& mac,
                          const std::string& promoterId) {
    return app::ReplaceAllIgnoreCase(app::ReplaceAllIgnoreCase(text, "{@mac}", mac), "{@pmid}",
                                     promoterId);
}

}  // namespace

std::uint64_t RoundedMegabytes(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1048576;
    const std::uint64_t whole = bytes / kMiB;
    const std::uint64_t rest = bytes % kMiB;
    if (rest * 2 > kMiB || (rest * 2 == kMiB && (whole & 1) != 0)) {
        return whole + 1;
    }
    return whole;
}

std::string ProgramFolder(app::Context& launcher) {
    platform::System& sys = launcher.platform.sys;
    return platform::FolderOf(sys.ProgramPath(), sys.PathDelimiter());
}

std::string DataFolderOn(const std::string& root, char delimiter) {
    return root + "vrtqgame" + delimiter + "hxz" + delimiter;
}

bool ProgramFolderHolds(app::Context& launcher, const std::string& fileName) {
    return FileExists(ProgramFolder(launcher) + fileName);
}

std::string ChooseDataFolder(app::Context& launcher) {
    const char delimiter = launcher.platform.sys.PathDelimiter();
    launcher.DataFolder.clear();
    std::string chosen = "c:";
    std::string chosenRoot;
    std::uint64_t best = 0;
    for (const platform::DriveFacts& drive : launcher.platform.machine.FixedDrives()) {
        const std::string folder = DataFolderOn(drive.root, delimiter);
        if (FolderExists(folder)) {
            chosen = drive.name;
            chosenRoot = drive.root;
            best = drive.freeBytes;
            launcher.log.Write(app::Format("check has dir:(%s)", {folder}));
            break;
        }
        if (drive.freeBytes > best) {
            chosen = drive.name;
            chosenRoot = drive.root;
            best = drive.freeBytes;
        }
    }
    if (RoundedMegabytes(best) <= 512) {
        launcher.values.UseDataFolder = false;
    } else {
        launcher.DataFolder = DataFolderOn(chosenRoot, delimiter);
    }
    return chosen;
}

void ResolveDataFolder(app::Context& launcher) {
    try {
        const app::BuildProfile& p = launcher.profile;
        if (launcher.values.UseDataFolder) {
            for (const std::string& marker :
                 {p.UpdaterExeName, p.SettingsFileName, std::string("hxzhelper4.exe"),
                  std::string("hxzhelper.exe")}) {
                if (ProgramFolderHolds(launcher, marker)) {
                    launcher.DataFolder = ProgramFolder(launcher);
                    return;
                }
            }
            std::filesystem::create_directories(app::FsPath(launcher.DataFolder));
        } else {
            launcher.DataFolder = ProgramFolder(launcher);
        }
    } catch (...) {
        // The data folder keeps what it had.
    }
}

void LoadLauncherSettings(app::Context& launcher, SettingsState& state) {
    const app::BuildProfile& build = launcher.profile;
    app::RunTimeValues& p = launcher.values;
    platform::ProfileFiles& profiles = launcher.platform.profiles;
    const std::string path = SettingsPath(launcher);
    const bool useFile = !launcher.DataFolder.empty() && (p.UseDataFolder || FileExists(path));
    if (useFile) {
        // One read of the file for every key and one write for every change.
        std::unique_ptr<platform::ProfileFile> file;
        try {
            file = profiles.Open(path);
            const std::string stamp = file->ReadString(kSection, "pmver", kDefaultStamp);
            ReadStoredEntries(p, *file, stamp == build.BuildStamp);
            state.OneShotPage = file->ReadString(kSection, "pm_1", p.LoginPageUrl);
            state.RunOnce = ReadFlag(*file, "run_1", true);
        } catch (...) {
            // The entries keep what they reached; the file is still written back.
        }
        try {
            if (!file) {
                file = profiles.Open(path);
            }
            WriteEntries(p, build.BuildStamp, *file);
            file->WriteString(kSection, "run_1", "0");
            file->WriteString(kSection, "pm_1", state.OneShotPage);
            file->Save();
        } catch (...) {
            // A settings file that cannot be written changes nothing else.
        }
    }

    const std::string& mac = launcher.MacText;
    p.AdReportUrl = ReplaceMacros(p.AdReportUrl, mac, p.PromoterId);
    p.LoginPageUrl = ReplaceMacros(p.LoginPageUrl, mac, p.PromoterId);
    p.AirLoginPageUrl = ReplaceMacros(p.AirLoginPageUrl, mac, p.PromoterId);
    state.OneShotPage = ReplaceMacros(state.OneShotPage, mac, p.PromoterId);

    if (state.RunOnce && !state.OneShotPage.empty()) {
        p.LoginPageUrl = state.OneShotPage;
    }
}

void ApplyDesktopClientSettings(app::Context& launcher) {
    const app::BuildProfile& build = launcher.profile;
    app::RunTimeValues& p = launcher.values;
    if (build.ClientKind != app::GameClient::DesktopClient) {
        return;
    }
    const bool installed = ProgramFolderHolds(launcher, build.UpdaterExeName);
    if (!installed && !p.LoginPageUrl.empty()) {
        return;
    }
    if (installed && !launcher.DataFolder.empty()) {
        const std::string path = SettingsPath(launcher);
        if (p.UseDataFolder || FileExists(path)) {
            try {
                const auto file = launcher.platform.profiles.Open(path);
                const std::string stamp = file->ReadString(kSection, "pmver", kDefaultStamp);
                ReadStoredEntries(p, *file, stamp == build.BuildStamp);
                WriteEntries(p, build.BuildStamp, *file);
                file->Save();
            } catch (...) {
                // The extra pass is best effort.
            }
        }
    }
    p.LoginPageUrl = p.AirLoginPageUrl;
}

}  // namespace hxz::config
