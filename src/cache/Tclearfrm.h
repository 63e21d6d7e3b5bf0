// The cache-cleaning dialog.
#pragma once

#include "app/FormWindow.h"

namespace hxz::cache {

class Tclearfrm : public app::FormWindow {
public:
    explicit Tclearfrm(app::Launcher& launcher);

    void FormCreate();
};

}  // namespace hxz::cache
