// Base of the launcher's window classes: owns the seam form and reaches the shared context and
// the host that carries the flows between windows.
#pragma once

#include <memory>
#include <string>

#include "app/Context.h"
#include "app/WindowHost.h"
#include "platform/Ui.h"

namespace hxz::app {

class FormWindow {
public:
    FormWindow(Context& context, WindowHost& host, const platform::FormSpec& design)
        : context_(context), host_(host), form_(context.platform.app.CreateForm(design)) {}
    virtual ~FormWindow() = default;
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    platform::Form& Form() const { return *form_; }

protected:
    // A line in the launcher's diagnostic log.
    void Log(const std::string& message) const { context_.log.Write(message); }

    Context& context_;
    WindowHost& host_;
    std::unique_ptr<platform::Form> form_;
};

}  // namespace hxz::app
