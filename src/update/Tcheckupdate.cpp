#include "update/Tcheckupdate.h"

#include "app/BuildProfile.h"

namespace hxz::update {

Tcheckupdate::Tcheckupdate(app::Launcher& launcher)
    : FormWindow(launcher, {"Tcheckupdate", app::ui::UpdateWindowCaption, {0, 0, 347, 90}, true}),
      tmr1_(launcher.platform.app.CreateTimer([this] { tmr1Timer(); })) {
    tmr1_->SetInterval(500);
    tmr1_->SetEnabled(false);
    FormCreate();
}

void Tcheckupdate::FormCreate() {}

void Tcheckupdate::tmr1Timer() {
    // Polling of the worker's state comes with the progress window's own work.
}

}  // namespace hxz::update
