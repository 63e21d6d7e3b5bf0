// The user-interface seam's contract: one suite of tests, run against each backend through
// the backend's own factory.
#pragma once

#include <memory>
#include <string>

#include "platform/Ui.h"

namespace hxz::contract {

class UiBackend {
public:
    virtual ~UiBackend() = default;
    // A fresh application object of the backend.
    virtual std::unique_ptr<platform::Application> NewApplication() = 0;
    // Handles the events that are waiting, without blocking.
    virtual void Pump() = 0;
    // Presses Tab on the shown form (Shift+Tab with backward) as the user does, and lets the
    // application's loop handle it.
    virtual void PressTab(platform::Application& app, platform::Form& form, bool backward) = 0;
    // Why the case named test cannot apply to this backend; none when it applies.
    virtual const char* NotApplicable(const std::string& /*test*/) const { return nullptr; }
};

// The backend under test, defined once per test program.
UiBackend& Backend();

}  // namespace hxz::contract
