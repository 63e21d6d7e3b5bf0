#include "update/UpdateParamFile.h"

namespace hxz::update {

void initloaclparam(app::Launcher& /*launcher*/) {
    // The parameter file's reading comes with the update parameter work.
}

}  // namespace hxz::update
