// Base of the launcher's window classes: owns the seam form and reaches the process context.
#pragma once

#include <memory>
#include <string>

#include "launcher/Launcher.h"
#include "platform/Ui.h"

namespace hxz::app {

class FormWindow {
public:
    FormWindow(Launcher& launcher, const platform::FormSpec& design)
        : launcher_(launcher), form_(launcher.platform.app.CreateForm(design)) {}
    virtual ~FormWindow() = default;
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    platform::Form& Form() const { return *form_; }

protected:
    // A line in the launcher's diagnostic log.
    void Log(const std::string& message) const { launcher_.log.Write(message); }

    Launcher& launcher_;
    std::unique_ptr<platform::Form> form_;
};

}  // namespace hxz::app
