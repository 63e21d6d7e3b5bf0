// The layered background window: the application's main window. It shows the translucent
// background picture, is the window the user drags, and keeps the login window on itself: the
// login window follows this window's show, move and resize events, and a move of the login
// window alone is undone on the login window's own move event.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/FormWindow.h"

namespace hxz::login {

class TDLGBG : public app::FormWindow {
public:
    TDLGBG(app::Context& context, app::WindowHost& host);

    void FormCreate();
    void FormShow();
    void FormResize();
    void FormActivate();
    void FormMouseDown(int button, int x, int y);
    void WMMove();

    // Loads a PNG resource as the window's layered content at its current position.
    void LoadLayeredImage(const std::string& name, int percent);
    // Moves login to this window's top-left corner while this window shows (force: also
    // when it is there already).
    void SyncLoginToBackground(platform::Form& login, bool force) const;
    // The size of the loaded picture (zero before one loaded).
    platform::Size PictureSize() const { return pictureSize_; }

    // Constant alpha of the layered update.
    std::uint8_t BlendAlpha() const { return blendAlpha_; }

private:
    std::uint8_t blendAlpha_ = 255;
    bool centred_ = false;
    platform::Size pictureSize_;
};

}  // namespace hxz::login
