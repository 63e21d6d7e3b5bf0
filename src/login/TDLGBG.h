// The layered background window: the application's main window.
#pragma once

#include "app/FormWindow.h"

namespace hxz::login {

class TDLGBG : public app::FormWindow {
public:
    explicit TDLGBG(app::Launcher& launcher);

    void FormCreate();
};

}  // namespace hxz::login
