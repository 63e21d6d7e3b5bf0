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
    Win32Timer(const Win32Timer&) = delete;
    Win32Timer& operator=(const Win32Timer&) = delete;

    // As the classic toolkit timer: a new interval or a switch from off to on starts a
    // fresh interval; enabling an enabled timer changes nothing.
    void SetInterval(std::uint32_t ms) override;
    std::uint32_t Interval() const override { return interval_; }
    void SetEnabled(bool enabled) override;
    bool Enabled() const override { return enabled_; }

    // A WM_TIMER for this timer arrived.
    void Fire();

private:
    void Update();

    Win32Application& app_;
    UINT_PTR id_;
    std::function<void()> onTimer_;
    std::uint32_t interval_ = 1000;
    bool enabled_ = false;
};

}  // namespace hxz::platform::win32
