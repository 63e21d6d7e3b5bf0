#include "companions/Companions.h"

namespace hxz::companions {

// This build carries no companion programs, so there is nothing to extract.
void PrepareCompanions(app::Launcher& /*launcher*/) {}
void ExtractUpdaterMovie(app::Launcher& /*launcher*/) {}
void StartCompanionServer(app::Launcher& /*launcher*/) {}

}  // namespace hxz::companions
