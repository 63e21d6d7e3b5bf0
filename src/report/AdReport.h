#pragma once

namespace hxz::app {
class Launcher;
}

namespace hxz::report {

// Starts the promoter report thread, which frees itself when done.
void StartAdReport(app::Launcher& launcher);

}  // namespace hxz::report
