#include "platform/win32/Timer.h"

#include <utility>

#include "platform/win32/Application.h"
#include "platform/win32/WinWindow.h"

namespace hxz::platform::win32 {

Win32Timer::Win32Timer(Win32Application& app, std::function<void()> onTimer)
    : Timer(app, std::move(onTimer)), app_(app), id_(app.nextTimerId_++) {
    app_.timers_[id_] = this;
}

Win32Timer::~Win32Timer() {
    Disarm();
    app_.timers_.erase(id_);
}

// SetTimer with an id in use replaces that timer and starts a fresh interval.
void Win32Timer::Arm(std::uint32_t ms) {
    if (SetTimer(app_.Window(), id_, ms, nullptr) == 0) {
        throw LastError("SetTimer");
    }
}

void Win32Timer::Disarm() {
    KillTimer(app_.Window(), id_);
}

}  // namespace hxz::platform::win32
