// The user-interface seam's contract: one suite of tests, run against each backend through
// the backend's own factory.
#pragma once

#include <memory>

#include "platform/Ui.h"

namespace hxz::contract {

class UiBackend {
public:
    virtual ~UiBackend() = default;
    // A fresh application object of the backend.
    virtual std::unique_ptr<platform::Application> NewApplication() = 0;
    // Handles the events that are waiting, without blocking.
    virtual void Pump() = 0;
};

// The backend under test, defined once per test program.
UiBackend& Backend();

}  // namespace hxz::contract
