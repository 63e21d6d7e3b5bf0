// The update progress window, polling the worker from its timer.
#pragma once

#include <memory>

#include "app/FormWindow.h"

namespace hxz::update {

class Tcheckupdate : public app::FormWindow {
public:
    explicit Tcheckupdate(app::Launcher& launcher);

    void FormCreate();
    void tmr1Timer();

    platform::Timer& tmr1() const { return *tmr1_; }

private:
    std::unique_ptr<platform::Timer> tmr1_;
};

}  // namespace hxz::update
