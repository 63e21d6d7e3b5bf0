#include "login/TDLGBG.h"

namespace hxz::login {

TDLGBG::TDLGBG(app::Launcher& launcher)
    : FormWindow(launcher, {"TDLGBG", "DLGBG", {0, 0, 967, 599}, true}) {
    FormCreate();
}

void TDLGBG::FormCreate() {
    // The translucent picture and its timer come with the background window's own work.
}

}  // namespace hxz::login
