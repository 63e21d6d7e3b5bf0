#include "login/FlashCheck.h"

namespace hxz::login {

void StartFlashCheck(app::Launcher& /*launcher*/) {
    // This build runs no Flash version check.
}

}  // namespace hxz::login
