#include "companions/Companions.h"

namespace hxz::companions {

// The companion programs come with their own work; until then there is nothing to extract.
void PrepareCompanions(app::Launcher& /*launcher*/) {}
void ExtractUpdaterMovie(app::Launcher& /*launcher*/) {}
void StartCompanionServer(app::Launcher& /*launcher*/) {}

}  // namespace hxz::companions
