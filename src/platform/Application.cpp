#include <exception>
#include <stdexcept>
#include <string>

#include "platform/System.h"
#include "platform/Ui.h"

namespace hxz::platform {

// Out of line, so that each interface's type information has one home in the core library.
Application::~Application() = default;
Form::~Form() = default;
System::~System() = default;

void Form::Close() {
    bool allow = true;
    if (events.onCloseQuery) {
        events.onCloseQuery(allow);
    }
    if (!allow) {
        return;
    }
    Application& app = Owner();
    const bool isMain = app.MainForm() == this;
    Hide();
    if (events.onClose) {
        events.onClose();
    }
    if (isMain) {
        app.Terminate();
    }
}

void Application::Dispatch(const std::function<void()>& callback) noexcept {
    try {
        callback();
    } catch (...) {
        auto error = std::current_exception();
        if (exceptionHandler_) {
            try {
                exceptionHandler_(error);
            } catch (...) {
                // A handler that throws has nothing further to report to.
            }
            return;
        }
        ShowStandardErrorBox(error);
    }
}

void Application::ShowStandardErrorBox(std::exception_ptr error) noexcept {
    std::string text = "Unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    try {
        ShowMessageBox({text, "Error", MsgButtons::Ok, MsgIcon::Error, 0, 0});
    } catch (...) {
    }
}

}  // namespace hxz::platform
