#include "game/Tkplgamefrm.h"

namespace hxz::game {

Tkplgamefrm::Tkplgamefrm(app::Launcher& launcher)
    : FormWindow(launcher, {"Tkplgamefrm", "kplgamefrm", {0, 0, 1000, 600}, true}) {
    FormCreate();
}

void Tkplgamefrm::FormCreate() {}

void Tkplgamefrm::ApplicationMessageFilter(const platform::Message& /*message*/,
                                           bool& /*handled*/) {
    // Hot keys, reload keys and the game page's key routing are handled here by their own work.
}

}  // namespace hxz::game
