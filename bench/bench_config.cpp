// Cost of the configuration work in the login window's construction: data folder choice,
// machine identity, layout resource and the settings file read and written back, on real
// files in a temporary folder (the adapter list and drives come from the fake); and the settings
// pass on large files, whose goal line holds its CPU time per byte at 1 MiB to at most four
// times that at 64 KiB.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "BenchmarkFigures.h"
#include "FakePlatform.h"
#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "app/Log.h"
#include "config/LauncherSettings.h"
#include "config/LayoutConfiguration.h"
#include "launcher/Launcher.h"
#include "login/MachineIdentity.h"

using namespace hxz;

static void BM_ConfigurationAtConstruction(benchmark::State& state) {
    fake::TempDir tmp;
    fake::FakePlatform fp;
    fake::InstallShippedResources(fp);
    std::filesystem::create_directories(tmp.Path() / "prog");
    fp.sys.programPath = tmp.Folder() + "prog/hxzlogin";
    fp.machine.drives = {{"/data", tmp.Folder(), 8ull << 30}};
    fp.machine.adapters.resize(2);
    fp.machine.adapters[0].address = {0x08, 0x00, 0x27, 0xAA, 0xBB, 0xCC};
    fp.machine.adapters[1].address = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    platform::DetachedControl browser({258, 205, 672, 384}), label({760, 163, 66, 12}),
        close({866, 161, 20, 20}), mini({838, 161, 20, 20});
    for (auto _ : state) {
        const app::BuildProfile profile = app::FinishBuildProfile(
            app::BuiltInProfile(), config::EmbeddedSetupOverrides(fp.resources));
        app::Launcher launcher(fp.platform, profile);
        launcher.log.SetPath(tmp.Folder() + "log.txt");
        config::ChooseDataFolder(launcher);
        config::ResolveDataFolder(launcher);
        launcher.MacText = login::CollectMacText(fp.machine, fp.sys);
        config::LoadLayoutConfiguration(fp.resources, {browser, label, close, mini}, launcher.log);
        config::SettingsState settings;
        config::LoadLauncherSettings(launcher, settings);
        benchmark::DoNotOptimize(launcher.MacText);
    }
}
BENCHMARK(BM_ConfigurationAtConstruction)->Unit(benchmark::kMicrosecond);

// The settings pass and the layout text on large files: a settings file of blank lines before
// its [setup] section, and a layout text of blank lines before [iesetup]. Each file is read
// once and written once per pass, so the time grows linearly with the size ("_BigO" line).
static void BM_SettingsOfBlankLines(benchmark::State& state) {
    fake::TempDir tmp;
    fake::FakePlatform fp;
    const app::BuildProfile profile = fake::TestProfile();
    const std::size_t blankLines = static_cast<std::size_t>(state.range(0));
    const std::string settings = std::string(blankLines, '\n') +
                                 "[setup]\r\npmver=20140221\r\npm=http://a/{@mac}\r\nrun_1=1\r\n";
    const std::string path = tmp.Folder() + profile.SettingsFileName;
    fp.resources.items[config::kLayoutResourceName] =
        std::string(blankLines, '\n') + "[iesetup]\r\nx=258\r\ny=205\r\nw=672\r\nh=384\r\n";
    platform::DetachedControl browser({258, 205, 672, 384}), label({760, 163, 66, 12}),
        close({866, 161, 20, 20}), mini({838, 161, 20, 20});
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
            out << settings;
        }
        std::filesystem::remove(tmp.Path() / "log.txt");
        app::Launcher launcher(fp.platform, profile);
        launcher.log.SetPath(tmp.Folder() + "log.txt");
        launcher.DataFolder = tmp.Folder();
        state.ResumeTiming();
        config::LoadLayoutConfiguration(fp.resources, {browser, label, close, mini}, launcher.log);
        config::SettingsState settingsState;
        config::LoadLauncherSettings(launcher, settingsState);
        benchmark::DoNotOptimize(launcher.values.LoginPageUrl);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SettingsOfBlankLines)
    ->RangeMultiplier(4)
    ->Range(64 << 10, 1 << 20)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return hxz::bench::RunWithLinearGoals(argc, argv, {"BM_SettingsOfBlankLines"});
}
