#include "login/FlashCheck.h"

namespace hxz::login {

void StartFlashCheck(app::Launcher& /*launcher*/) {
    // The Flash version check comes with its own work.
}

}  // namespace hxz::login
