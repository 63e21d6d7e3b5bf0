// The settings file and the update parameter file as they are read at start-up, with the
// macros of the addresses replaced, on a real file in a folder of the target's own.
#include <filesystem>
#include <fstream>

#include "FakePlatform.h"
#include "FuzzSupport.h"
#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "app/Text.h"
#include "config/LauncherSettings.h"
#include "launcher/Launcher.h"
#include "update/UpdateParamFile.h"

using namespace hxz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fake::TempDir tmp;
    static fake::FakePlatform fp;
    static const app::BuildProfile profile = fake::TestProfile();
    const auto [fileText, mac] = fuzz::TwoTexts(data, size);
    const std::string path = tmp.Folder() + profile.SettingsFileName;
    {
        std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
        out.write(fileText.data(), static_cast<std::streamsize>(fileText.size()));
    }
    app::Launcher launcher(fp.platform, profile);
    launcher.DataFolder = tmp.Folder();
    launcher.MacText = mac;
    config::SettingsState state;
    config::LoadLauncherSettings(launcher, state);

    const update::UpdateParams params = update::ReadUpdateParams(fp.profiles, path);
    fuzz::Require(params.lastver.size() <= fileText.size() + 64);

    const std::string replaced = app::ReplaceAllIgnoreCase(fileText, "{@mac}", mac);
    fuzz::Require(app::ReplaceAllIgnoreCase(replaced, "", "x") == replaced);
    app::ParseInteger(fileText);
    return 0;
}
