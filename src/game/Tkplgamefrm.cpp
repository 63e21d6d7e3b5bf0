#include "game/Tkplgamefrm.h"

#include "app/BuildProfile.h"
#include "login/Tkplloginfrm.h"

namespace hxz::game {

Tkplgamefrm::Tkplgamefrm(app::Launcher& launcher)
    : FormWindow(launcher, {"Tkplgamefrm", "kplgamefrm", {0, 0, 1000, 600}, true}) {
    FormCreate();
}

void Tkplgamefrm::FormCreate() {}

void Tkplgamefrm::ApplicationMessageFilter(const platform::Message& message, bool& handled) {
    app::Launcher& l = launcher_;
    login::Tkplloginfrm* login = l.loginForm.get();
    const auto highWord = [](std::intptr_t value) {
        return (static_cast<std::uintptr_t>(value) >> 16) & 0xFFFF;
    };

    if (message.code == platform::msg::LButtonDblClk) {
        // Maximising from the title zone comes with the game window's frame.
        return;
    }
    if (message.code == platform::msg::HotKey) {
        if (login && highWord(message.lParam) == platform::vk::F9 &&
            app::Profile().ClientKind != app::GameClient::DesktopClient) {
            login->mniNShowHideClick();
        }
    } else if (message.code == platform::msg::KeyDown && login) {
        if (message.wParam == platform::vk::F5) {
            if (login->Form().Visible() && !l.game.Running && !form_->Visible()) {
                login->ReloadLoginPage();
            }
        } else if (message.wParam == platform::vk::F12) {
            // The debug keys are switched on by the cache dialog, which comes with its own work.
        }
    }
    // Key routing into the game page starts once the game window hosts its browser.
    handled = false;
}

}  // namespace hxz::game
