// The user-interface seam's contract: one suite of tests, run against each backend through
// the backend's own factory.
#pragma once

#include <functional>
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
    // Pointer input as the user gives it, at client points of a shown form, once whatever the
    // form holds is laid out; the application's loop has handled it when these return.
    // A press of button (platform::kLeftButton ...) at (x, y) and its release there.
    virtual void Click(platform::Application& app, platform::Form& form, int button, int x,
                       int y) = 0;
    // Two left clicks at (x, y) in quick succession.
    virtual void DoubleClick(platform::Application& app, platform::Form& form, int x, int y) = 0;
    // A left press at (x, y), the pointer moved by (dx, dy) with the button held, and the
    // release there.
    virtual void Drag(platform::Application& app, platform::Form& form, int x, int y, int dx,
                      int dy) = 0;
    // Runs the application's loop until done holds; false when it never did (the time a
    // backend gives its events to arrive ran out first).
    virtual bool PumpUntil(const std::function<bool()>& done) {
        Pump();
        return done();
    }
    // Picture bytes the backend decodes to that size (the fake decodes only such bytes).
    virtual void KnowPicture(platform::Application& /*app*/, const std::string& /*bytes*/,
                             int /*width*/, int /*height*/) {}
    // Why the case named test cannot apply to this backend; none when it applies.
    virtual const char* NotApplicable(const std::string& /*test*/) const { return nullptr; }
};

// The backend under test, defined once per test program.
UiBackend& Backend();

}  // namespace hxz::contract
