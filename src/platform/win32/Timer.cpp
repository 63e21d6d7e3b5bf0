#include "platform/win32/Timer.h"

#include <utility>

#include "platform/win32/Application.h"
#include "platform/win32/WinWindow.h"

namespace hxz::platform::win32 {

Win32Timer::Win32Timer(Win32Application& app, std::function<void()> onTimer)
    : app_(app), id_(app.nextTimerId_++), onTimer_(std::move(onTimer)) {
    app_.timers_[id_] = this;
}

Win32Timer::~Win32Timer() {
    KillTimer(app_.Window(), id_);
    app_.timers_.erase(id_);
}

void Win32Timer::SetInterval(std::uint32_t ms) {
    if (ms != interval_) {
        interval_ = ms;
        Update();
    }
}

void Win32Timer::SetEnabled(bool enabled) {
    if (enabled != enabled_) {
        enabled_ = enabled;
        Update();
    }
}

void Win32Timer::Fire() {
    if (!enabled_) {
        return;  // a tick already queued before the timer was switched off
    }
    // A copy: the handler may destroy this timer.
    auto handler = onTimer_;
    app_.Dispatch(handler);
}

void Win32Timer::Update() {
    KillTimer(app_.Window(), id_);
    if (enabled_ && interval_ > 0 && SetTimer(app_.Window(), id_, interval_, nullptr) == 0) {
        throw LastError("SetTimer");
    }
}

}  // namespace hxz::platform::win32
