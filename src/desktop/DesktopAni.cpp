#include "desktop/DesktopAni.h"

namespace hxz::desktop {

void StartDesktopAni(app::Launcher& /*launcher*/) {
    // This build starts no animation copy.
}

bool CreateDesktopAniWindow(app::Launcher& /*launcher*/) {
    // This build has no animation window: the caller goes on in the normal mode.
    return false;
}

}  // namespace hxz::desktop
