// Cost of the configuration work in the login window's construction: data folder choice,
// machine identity, layout resource and the settings file read and written back, on real
// files in a temporary folder (the adapter list and drives come from the fake).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "FakePlatform.h"
#include "TestSupport.h"
#include "app/BuildProfile.h"
#include "app/Launcher.h"
#include "app/Log.h"
#include "config/LauncherSettings.h"
#include "config/LayoutConfiguration.h"
#include "login/MachineIdentity.h"

using namespace hxz;

static void BM_ConfigurationAtConstruction(benchmark::State& state) {
    fake::TempDir tmp;
    fake::FakePlatform fp;
    fake::ResetProcessState(fp.sys);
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
        app::ResetBuildProfile();
        app::FinaliseBuildProfile(
            [&](app::BuildProfile& p) { config::ApplyEmbeddedSetupOverrides(fp.resources, p); });
        app::Launcher launcher(fp.platform);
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

BENCHMARK_MAIN();
