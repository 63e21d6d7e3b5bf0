// The embedded layout text: placement of the login window's controls and the [setup]
// overrides of the build profile.
#include "FakePlatform.h"
#include "FuzzSupport.h"
#include "app/BuildProfile.h"
#include "app/Log.h"
#include "config/LayoutConfiguration.h"

using namespace hxz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fake::FakePlatform fp;
    // No log file: the log line is built and then lost.
    static app::DiagnosticLog log(fp.sys, "");
    fp.resources.items[config::kLayoutResourceName] = fuzz::Text(data, size);
    platform::DetachedControl browser({258, 205, 672, 384});
    platform::DetachedControl label({760, 163, 66, 12});
    platform::DetachedControl close({866, 161, 20, 20});
    platform::DetachedControl mini({838, 161, 20, 20});
    config::LoadLayoutConfiguration(fp.resources, {browser, label, close, mini}, log);
    app::FinishBuildProfile(app::BuiltInProfile(), config::EmbeddedSetupOverrides(fp.resources));
    return 0;
}
