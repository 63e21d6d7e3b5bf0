// The layered background window: the application's main window. It shows the translucent
// background picture, is the window the user drags, and keeps the login window on itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/FormWindow.h"

namespace hxz::login {

class TDLGBG : public app::FormWindow {
public:
    explicit TDLGBG(app::Launcher& launcher);

    void FormCreate();
    void FormShow();
    void FormResize();
    void FormActivate();
    void FormMouseDown(int button, int x, int y);
    void WMMove();
    void tmr1Timer();

    // Loads a PNG resource as the window's layered content at its current position.
    void LoadLayeredImage(const std::string& name, int percent);
    // Moves the login window to this window's top-left corner.
    void SyncLoginToBackground(bool force);

    // Constant alpha of the layered update.
    std::uint8_t BlendAlpha() const { return blendAlpha_; }
    platform::Timer& tmr1() const { return *tmr1_; }

private:
    std::unique_ptr<platform::Timer> tmr1_;
    std::uint8_t blendAlpha_ = 255;
    bool centred_ = false;
};

}  // namespace hxz::login
