#include "cache/Tclearfrm.h"

namespace hxz::cache {

Tclearfrm::Tclearfrm(app::Launcher& launcher)
    : FormWindow(launcher, {"Tclearfrm", "清理缓存", {0, 0, 318, 231}, false}) {
    FormCreate();
}

void Tclearfrm::FormCreate() {}

}  // namespace hxz::cache
