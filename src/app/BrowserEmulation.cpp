/*
 * Computes the browser control's registry setting without writing it; a path with no delimiter
 * serves whole as the value name.
 */
#include "app/BrowserEmulation.h"

namespace hxz::app {

BrowserEmulationSetting BrowserEmulationFor(const std::string& programPath) {
    const std::size_t cut = programPath.find_last_of("/\\");
    return {
        "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION",
        cut == std::string::npos ? programPath : programPath.substr(cut + 1), 11001};
}

}  // namespace hxz::app
