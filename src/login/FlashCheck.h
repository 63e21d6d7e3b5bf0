#pragma once

namespace hxz::app {
class Launcher;
}

namespace hxz::login {

// Loads the Flash check page into the hidden check browser.
void StartFlashCheck(app::Launcher& launcher);

}  // namespace hxz::login
