#pragma once

namespace hxz::app {
class Launcher;
}

namespace hxz::companions {

// The .NET check and the extraction of the companion programs into the data folder.
void PrepareCompanions(app::Launcher& launcher);
// The desktop client's updater movie (desktop client kind only).
void ExtractUpdaterMovie(app::Launcher& launcher);
// Starts the extracted companion server.
void StartCompanionServer(app::Launcher& launcher);

}  // namespace hxz::companions
