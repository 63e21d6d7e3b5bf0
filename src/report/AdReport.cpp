#include "report/AdReport.h"

namespace hxz::report {

void StartAdReport(app::Launcher& /*launcher*/) {
    // The report thread comes with the reporting work.
}

}  // namespace hxz::report
