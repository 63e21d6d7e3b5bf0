/*
 * Builds the per-user registry value that selects the browser control's document mode and writes
 * it; the value is named after the bare file name, so C:\Apps\a.exe is recorded as a.exe.
 */
#include "platform/win32/BrowserEmulation.h"

#include "platform/Paths.h"

namespace hxz::platform::win32 {

BrowserEmulationSetting BrowserEmulationFor(const std::string& programPath) {
    return {
        "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION",
        FileNameOf(programPath, '\\'), 11001};
}

bool SetBrowserEmulation(Registry& registry, const std::string& programPath) {
    const BrowserEmulationSetting setting = BrowserEmulationFor(programPath);
    return registry.WriteNumber(RegistryRoot::CurrentUser, setting.key, setting.valueName,
                                setting.value);
}

}  // namespace hxz::platform::win32
