/*
 * Implements how forms close and run modally, how timers tick, and how callbacks are run.
 * Form::Raise, Timer::Elapsed and Application::SessionEnds run their handlers through
 * Application::Dispatch, which catches whatever they throw. Close, ShowModal and EndModal work
 * together through modal_ and modalDone_: setting modalDone_ and waking the loop is what ends a
 * modal showing. Application holds a plain pointer to its main form, which the form's destructor
 * clears.
 */
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/System.h"
#include "platform/Ui.h"

namespace hxz::platform {

// Out of line, so that each interface's type information has one home in the core library.
Application::~Application() = default;
System::~System() = default;

Form::~Form() {
    owner_.FormGone(*this);
}

void Form::Raise(const std::function<void()>& event) {
    if (event) {
        // A copy, because the handler may replace or clear this very event while it runs.
        const auto handler = event;
        owner_.Dispatch(handler);
    }
}

void Form::SetDoubleBuffered(bool on) {
    if (on != doubleBuffered_) {
        doubleBuffered_ = on;
        DoubleBufferingChanged();
    }
}

void Form::Close() {
    bool allow = true;
    if (events.onCloseQuery) {
        events.onCloseQuery(allow);
    }
    if (!allow) {
        return;
    }
    Application& app = Owner();
    // Settled before Hide and onClose, which may run code that changes the main form.
    const bool isMain = app.MainForm() == this;
    Hide();
    if (events.onClose) {
        events.onClose();
    }
    // Hiding does not end a modal loop. The result stays kModalCancel unless EndModal has set
    // another. The form's members are still used here, so onClose must not delete the form.
    if (modal_ && !modalDone_) {
        modalDone_ = true;
        WakeModalLoop();
    }
    if (isMain) {
        app.Terminate();
    }
}

int Form::ShowModal() {
    if (modal_) {
        throw std::logic_error("the form is shown modally already");
    }
    Form* const owner = ownerForm_;
    // An owner that was disabled already, for example by another modal form, must stay so
    // afterwards.
    const bool ownerWasEnabled = owner != nullptr && owner->Enabled();
    if (ownerWasEnabled) {
        owner->SetEnabled(false);
    }
    modal_ = true;
    modalDone_ = false;
    modalResult_ = kModalCancel;
    // The owner takes input again however the loop ends.
    struct Ending {
        Form& form;
        Form* owner;
        bool enable;
        ~Ending() {
            form.modal_ = false;
            if (enable) {
                owner->SetEnabled(true);
            }
        }
    } ending{*this, owner, ownerWasEnabled};
    Show();
    // Handlers run by Show may already have ended the form or the application; the loop would then
    // wait for a wake-up that has passed.
    if (!modalDone_ && !Owner().Terminated()) {
        RunModalLoop(modalDone_);
    }
    // EndModal leaves the hiding to this line. The owner is enabled after it, when ending goes out
    // of scope.
    Hide();
    return modalResult_;
}

void Form::EndModal(int result) {
    if (!modal_) {
        Hide();
        return;
    }
    modalResult_ = result;
    // A second call before the loop has ended only replaces the result.
    if (!modalDone_) {
        modalDone_ = true;
        WakeModalLoop();
    }
}

std::unique_ptr<Form> Application::CreateForm(const FormSpec& design) {
    auto form = NewForm(design);
    // The first form becomes the main form. After that one is destroyed, the next form created
    // takes its place.
    if (mainForm_ == nullptr) {
        mainForm_ = form.get();
        MainFormChanged();
    }
    return form;
}

void Application::SetShowMainForm(bool show) {
    showMainForm_ = show;
    if (mainForm_ != nullptr) {
        MainFormChanged();
    }
}

void Application::FormGone(const Form& form) {
    if (mainForm_ == &form) {
        mainForm_ = nullptr;
    }
}

MsgResult DismissedResult(MsgButtons buttons) {
    switch (buttons) {
        case MsgButtons::OkCancel:
        case MsgButtons::YesNoCancel:
            return MsgResult::Cancel;
        case MsgButtons::YesNo:
            return MsgResult::No;
        case MsgButtons::Ok:
            break;
    }
    return MsgResult::Ok;
}

// Turns a result the box did not offer into its dismissal answer: Cancel from a YesNo box becomes
// No, and from an Ok box Ok.
MsgResult AnswerOf(MsgButtons buttons, MsgResult result) {
    bool offered = false;
    switch (buttons) {
        case MsgButtons::Ok:
            offered = result == MsgResult::Ok;
            break;
        case MsgButtons::OkCancel:
            offered = result == MsgResult::Ok || result == MsgResult::Cancel;
            break;
        case MsgButtons::YesNo:
            offered = result == MsgResult::Yes || result == MsgResult::No;
            break;
        case MsgButtons::YesNoCancel:
            // Written as an exclusion, so a value added to MsgResult would count as offered here.
            offered = result != MsgResult::Ok;
            break;
    }
    return offered ? result : DismissedResult(buttons);
}

Timer::Timer(Application& app, std::function<void()> onTimer)
    : app_(app), onTimer_(std::move(onTimer)), state_(std::make_shared<State>()) {}

Timer::~Timer() {
    // Elapsed holds its own reference to the state and learns from this flag that its handler
    // destroyed the timer.
    state_->alive = false;
}

void Timer::SetInterval(std::uint32_t ms) {
    if (ms != interval_) {
        interval_ = ms;
        Update();
    }
}

void Timer::SetEnabled(bool enabled) {
    if (enabled != enabled_) {
        enabled_ = enabled;
        Update();
    }
}

void Timer::Update() {
    // Counts every change, so Elapsed can tell that its handler stopped or re-armed the timer: 3
    // before and 4 after makes it return false.
    ++state_->arming;
    if (enabled_ && interval_ > 0 && onTimer_) {
        Arm(interval_);
    } else {
        Disarm();
    }
}

bool Timer::Elapsed() {
    if (!enabled_ || interval_ == 0) {
        return false;
    }
    if (state_->running) {
        return true;  // the handler is still running below this tick
    }
    const std::shared_ptr<State> state = state_;
    const std::uint64_t arming = state->arming;
    const auto handler = onTimer_;
    state->running = true;
    app_.Dispatch(handler);
    // The timer itself may be gone now, so only the local state is touched.
    if (!state->alive) {
        return false;
    }
    state->running = false;
    return state->arming == arming;
}

void Application::SessionEnds() {
    if (sessionEndHandler_) {
        const std::function<void()> handler = sessionEndHandler_;
        Dispatch(handler);
    } else {
        Terminate();
    }
}

void Application::Dispatch(const std::function<void()>& callback) noexcept {
    try {
        callback();
    } catch (...) {
        auto error = std::current_exception();
        // An installed handler replaces the error box, even when the handler itself throws.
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
