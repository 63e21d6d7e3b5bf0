// Timers of the Win32 backend: WM_TIMER on the application window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "platform/Ui.h"

namespace hxz::platform::win32 {

class Win32Application;

class Win32Timer : public Timer {
public:
    Win32Timer(Win32Application& app, std::function<void()> onTimer);
    ~Win32Timer() override;

    // A WM_TIMER for this timer arrived.
    void Fire() { Elapsed(); }

protected:
    void Arm(std::uint32_t ms) override;
    void Disarm() override;

private:
    Win32Application& app_;
    UINT_PTR id_;
};

}  // namespace hxz::platform::win32
