#include "report/AdReport.h"

namespace hxz::report {

void StartAdReport(app::Launcher& /*launcher*/) {
    // This build sends no ad report.
}

}  // namespace hxz::report
