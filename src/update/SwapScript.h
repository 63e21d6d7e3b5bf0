#pragma once

namespace hxz::app {
class Launcher;
}

namespace hxz::update {

// At exit: copies a verified new program over the launcher's file, when one is pending.
void doCopyOnExit(app::Launcher& launcher);

}  // namespace hxz::update
