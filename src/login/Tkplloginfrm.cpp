#include "login/Tkplloginfrm.h"

namespace hxz::login {

Tkplloginfrm::Tkplloginfrm(app::Launcher& launcher)
    : FormWindow(launcher, {"Tkplloginfrm", "kplloginfrm", {0, 0, 956, 611}, true}) {
    FormCreate();
}

void Tkplloginfrm::FormCreate() {
    // Settings, identity, layout and the login browser are prepared here by their own work.
}

void Tkplloginfrm::SwallowException(std::exception_ptr /*error*/) {}

bool Tkplloginfrm::IsLoginBrowserWindow(platform::NativeWindow /*target*/) const {
    // No login browser exists yet, so no window can be it.
    return false;
}

}  // namespace hxz::login
