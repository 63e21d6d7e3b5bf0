#include "login/Tkplloginfrm.h"

#include "app/Log.h"
#include "app/Text.h"
#include "config/LayoutConfiguration.h"
#include "login/MachineIdentity.h"

namespace hxz::login {

Tkplloginfrm::Tkplloginfrm(app::Launcher& launcher)
    : FormWindow(launcher, {"Tkplloginfrm", "kplloginfrm", {0, 0, 956, 611}, true}),
      wbrwsrwth1_(std::make_unique<platform::DetachedControl>(platform::Rect{258, 205, 672, 384})),
      lblVer_(std::make_unique<platform::DetachedControl>(platform::Rect{760, 163, 66, 12})),
      smgbtnclose_(std::make_unique<platform::DetachedControl>(platform::Rect{866, 161, 20, 20})),
      smgbtnmini_(std::make_unique<platform::DetachedControl>(platform::Rect{838, 161, 20, 20})) {
    FormCreate();
}

void Tkplloginfrm::FormCreate() {
    app::Launcher& l = launcher_;
    try {
        config::ChooseDataFolder(l);
        config::ResolveDataFolder(l);
    } catch (...) {
    }
    try {
        l.MacText = CollectMacText(l.platform.machine, l.platform.sys);
    } catch (...) {
        l.MacText.clear();
    }
    app::Log(app::Format("app param:(%s):(%s)", {l.DataFolder, l.MacText}));
    try {
        config::LoadLayoutConfiguration(l.platform.resources,
                                        {*wbrwsrwth1_, *lblVer_, *smgbtnclose_, *smgbtnmini_});
    } catch (...) {
    }
    config::LoadLauncherSettings(l, settings_);
}

void Tkplloginfrm::SwallowException(std::exception_ptr /*error*/) {}

bool Tkplloginfrm::IsLoginBrowserWindow(platform::NativeWindow /*target*/) const {
    // No login browser widget exists yet, so no window can be it.
    return false;
}

}  // namespace hxz::login
