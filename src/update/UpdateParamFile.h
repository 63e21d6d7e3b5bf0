#pragma once

namespace hxz::app {
class Launcher;
}

namespace hxz::update {

// Reads the update parameter file of the last run (at start-up).
void initloaclparam(app::Launcher& launcher);

}  // namespace hxz::update
