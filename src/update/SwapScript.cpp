#include "update/SwapScript.h"

namespace hxz::update {

void doCopyOnExit(app::Launcher& /*launcher*/) {
    // Nothing is ever pending until the update worker can download a new program.
}

}  // namespace hxz::update
