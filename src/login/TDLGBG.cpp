/*
 * Runs the background window: its constructor connects the form's events to the methods here and
 * then loads the picture. Show, move, resize and activation are passed on to the host, which
 * arranges the other windows. SyncLoginToBackground does the actual placing of a login form and
 * changes nothing on this window.
 */
#include "login/TDLGBG.h"

#include "app/BuildProfile.h"
#include "app/Log.h"
#include "platform/Controls.h"

namespace hxz::login {

TDLGBG::TDLGBG(app::Context& context, app::WindowHost& host)
    : FormWindow(context, host, {"TDLGBG", "DLGBG", {0, 0, 967, 599}, true}) {
    platform::FormEvents& e = form_->events;
    e.onShow = [this] { FormShow(); };
    e.onResize = [this] { FormResize(); };
    e.onMove = [this] { WMMove(); };
    e.onActivate = [this] { FormActivate(); };
    e.onMouseDown = [this](int button, int x, int y) { FormMouseDown(button, x, y); };
    FormCreate();
}

void TDLGBG::FormCreate() {
    form_->SetDoubleBuffered(true);
    blendAlpha_ = 255;
    LoadLayeredImage("dlqbg", 100);
}

void TDLGBG::LoadLayeredImage(const std::string& name, int percent) {
    platform::Application& app = context_.platform.app;
    const auto ShowMessage = [&](const std::string& text) {
        app.ShowMessageBox({text, context_.profile.AppTitleFormat, platform::MsgButtons::Ok,
                            platform::MsgIcon::None, 0, 0});
    };
    const auto resource = context_.platform.resources.Find(name);
    if (!resource) {
        ShowMessage(name + " :load error!");
        return;
    }
    // Any value out of range means fully opaque, so -1 gives 100 and not 0.
    if (percent < 0 || percent > 100) {
        percent = 100;
    }
    // percent x 2.55 to the nearest integer, halves to even, in exact integer arithmetic.
    const int scaled = percent * 255;
    int alpha = scaled / 100;
    const int rest = scaled % 100;
    // For 50 percent, 12750 gives 127 with rest 50; 127 is odd, so alpha becomes 128. For 30
    // percent, 7650 gives 76 with rest 50, and the even 76 stays.
    if (rest > 50 || (rest == 50 && alpha % 2 != 0)) {
        ++alpha;
    }
    blendAlpha_ = static_cast<std::uint8_t>(alpha);
    int width = 0;
    int height = 0;
    switch (form_->SetLayeredPicture(*resource, blendAlpha_, width, height)) {
        case platform::PictureResult::StreamError:
            ShowMessage(name + " :stream load error!");
            return;
        case platform::PictureResult::ImageError:
            ShowMessage(name + " :image load error!");
            return;
        case platform::PictureResult::Ok:
            break;
    }
    // Reached only on success: a failed load keeps the previous size, although blendAlpha_ already
    // holds the new value.
    pictureSize_ = {width, height};
}

void TDLGBG::SyncLoginToBackground(platform::Form& login, bool force) const {
    // While the background is hidden the login form stays where it is, even with force.
    if (!form_->Visible()) {
        return;
    }
    const platform::Rect mine = form_->Bounds();
    platform::Rect theirs = login.Bounds();
    if (theirs.top == mine.top && theirs.left == mine.left && !force) {
        return;
    }
    // Moves vertically first, then horizontally, in two separate calls; the login form keeps its
    // own width and height.
    theirs.top = mine.top;
    login.SetBounds(theirs);
    theirs.left = mine.left;
    login.SetBounds(theirs);
}

void TDLGBG::FormShow() {
    if (!centred_) {
        // Centred on the screen the first time the window shows.
        centred_ = true;
        form_->SetBounds(platform::CentreOver(form_->Bounds(), context_.platform.app.Screen(),
                                              platform::Rounding::TowardZero));
    }
    // Told on each show, not just the first, and after the centring, so the host finds the window
    // in its final place.
    host_.BackgroundShown();
}

void TDLGBG::FormResize() {
    host_.PlaceLoginOnBackground(true);
}

void TDLGBG::WMMove() {
    host_.PlaceLoginOnBackground(true);
}

void TDLGBG::FormActivate() {
    host_.ArrangeWindows();
}

void TDLGBG::FormMouseDown(int /*button*/, int /*x*/, int /*y*/) {
    // Any mouse button pressed on the form starts the drag, wherever the pointer is.
    form_->BeginDragMove();
}

}  // namespace hxz::login
