// The game window: the borderless frame that hosts the game page.
#pragma once

#include "app/FormWindow.h"
#include "platform/Types.h"

namespace hxz::game {

class Tkplgamefrm : public app::FormWindow {
public:
    explicit Tkplgamefrm(app::Launcher& launcher);

    void FormCreate();
    // The application-wide message filter, installed by start-up once all windows exist.
    void ApplicationMessageFilter(const platform::Message& message, bool& handled);
};

}  // namespace hxz::game
