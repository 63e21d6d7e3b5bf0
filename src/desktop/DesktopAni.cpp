#include "desktop/DesktopAni.h"

namespace hxz::desktop {

void StartDesktopAni(app::Launcher& /*launcher*/) {
    // The animation copy is started by the desktop companion's own work.
}

bool CreateDesktopAniWindow(app::Launcher& /*launcher*/) {
    // The animation window comes with the desktop companion's own work.
    return false;
}

}  // namespace hxz::desktop
