#include "FakePlatform.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "app/Text.h"

namespace hxz::fake {

FakeForm::FakeForm(FakeApplication& app, platform::FormSpec spec, platform::NativeWindow handle)
    : app_(app), spec_(std::move(spec)), handle_(handle) {
    app_.forms.push_back(this);
}

FakeForm::~FakeForm() {
    std::erase(app_.forms, this);
    if (app_.mainForm == this) {
        app_.mainForm = nullptr;
    }
}

void FakeForm::Show() {
    if (!visible_) {
        visible_ = true;
        if (events.onShow) {
            events.onShow();
        }
    }
}

void FakeForm::Hide() {
    if (visible_) {
        visible_ = false;
        if (events.onHide) {
            events.onHide();
        }
    }
}

void FakeForm::Close() {
    bool allow = true;
    if (events.onCloseQuery) {
        events.onCloseQuery(allow);
    }
    if (!allow) {
        return;
    }
    Hide();
    if (events.onClose) {
        events.onClose();
    }
    if (app_.mainForm == this) {
        app_.Terminate();
    }
}

FakeTimer::FakeTimer(FakeApplication& app, std::function<void()> handler)
    : onTimer(std::move(handler)), app_(app) {
    app_.timers.push_back(this);
}

FakeTimer::~FakeTimer() {
    std::erase(app_.timers, this);
}

void FakeTimer::SetEnabled(bool enabled) {
    if (enabled && !enabled_) {
        enabled_ = true;
        // Re-arming starts a fresh interval, as a toolkit timer does.
        nextDue = 0;
    } else if (!enabled) {
        enabled_ = false;
    }
}

std::unique_ptr<platform::Form> FakeApplication::CreateForm(const platform::FormSpec& spec) {
    createdClasses.push_back(spec.className);
    auto form = std::make_unique<FakeForm>(*this, spec, nextHandle_);
    nextHandle_ += 0x10;
    if (mainForm == nullptr) {
        mainForm = form.get();
    }
    return form;
}

bool FakeApplication::TopLevelWindowExists(const std::string& className) const {
    return std::find(existingTopLevelClasses.begin(), existingTopLevelClasses.end(), className) !=
           existingTopLevelClasses.end();
}

void FakeApplication::Run() {
    ++runCount;
    if (mainForm != nullptr && showMainForm) {
        mainForm->Show();
    }
    if (whileRunning) {
        whileRunning(*this);
    }
}

platform::MsgResult FakeApplication::ShowMessageBox(const platform::MessageBoxSpec& spec) {
    messageBoxes.push_back(spec);
    if (!messageBoxAnswers.empty()) {
        auto answer = messageBoxAnswers.front();
        messageBoxAnswers.pop_front();
        return answer;
    }
    return spec.buttons == platform::MsgButtons::Ok ? platform::MsgResult::Ok
                                                    : platform::MsgResult::No;
}

std::unique_ptr<platform::Timer> FakeApplication::CreateTimer(std::function<void()> onTimer) {
    return std::make_unique<FakeTimer>(*this, std::move(onTimer));
}

std::uint16_t FakeApplication::AddGlobalAtom(const std::string& /*name*/) {
    return 0xC123;
}

bool FakeApplication::RegisterHotKey(int id, std::uint32_t /*modifiers*/,
                                     std::uint32_t virtualKey) {
    ++hotKeyRegistrations;
    if (hotKeyRefused) {
        return false;
    }
    hotKeys[id] = virtualKey;
    return true;
}

void FakeApplication::UnregisterHotKey(int id) {
    ++hotKeyUnregistrations;
    hotKeys.erase(id);
}

bool FakeApplication::InstallMessageHook(platform::MessageHook newHook) {
    ++hookInstalls;
    hook = std::move(newHook);
    return true;
}

void FakeApplication::RemoveMessageHook() {
    ++hookRemovals;
    hook = nullptr;
}

bool FakeApplication::IsSelfOrDescendant(platform::NativeWindow window,
                                         platform::NativeWindow ancestor) const {
    for (int guard = 0; window != 0 && guard < 64; ++guard) {
        if (window == ancestor) {
            return true;
        }
        auto it = parents.find(window);
        window = it == parents.end() ? 0 : it->second;
    }
    return false;
}

void FakeApplication::AdvanceClock(std::uint64_t ms) {
    const std::uint64_t end = clock_.now + ms;
    while (true) {
        // Arm freshly enabled timers from the current time.
        for (FakeTimer* t : timers) {
            if (t->Enabled() && t->nextDue == 0) {
                t->nextDue = clock_.now + t->Interval();
            }
        }
        FakeTimer* next = nullptr;
        for (FakeTimer* t : timers) {
            if (t->Enabled() && t->nextDue <= end &&
                (next == nullptr || t->nextDue < next->nextDue)) {
                next = t;
            }
        }
        if (next == nullptr) {
            break;
        }
        clock_.now = next->nextDue;
        next->nextDue = clock_.now + std::max<std::uint32_t>(1, next->Interval());
        auto handler = next->onTimer;
        Dispatch([&] { handler(); });
    }
    clock_.now = end;
}

void FakeApplication::RunPosted() {
    auto tasks = std::move(posted);
    posted.clear();
    for (auto& task : tasks) {
        Dispatch(task);
    }
}

bool FakeApplication::SendThroughFilter(const platform::Message& message) {
    bool handled = false;
    if (messageFilter) {
        Dispatch([&] { messageFilter(message, handled); });
    }
    return handled;
}

bool FakeApplication::SendThroughHook(const platform::Message& message) {
    return hook && hook(message);
}

std::optional<std::string> FakeResources::Find(const std::string& name) const {
    for (const auto& [key, value] : items) {
        if (app::EqualsIgnoreCaseAscii(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::vector<platform::AdapterRecord> FakeMachine::Adapters() {
    if (adaptersFail) {
        throw std::system_error(std::make_error_code(std::errc::no_such_device), "adapter list");
    }
    return adapters;
}

platform::TimeZoneFacts FakeMachine::TimeZone() {
    if (timeZoneFails) {
        throw std::system_error(std::make_error_code(std::errc::io_error), "time zone");
    }
    return timeZone;
}

std::string FakeMachine::FormatShortDate(int year, int month, int day) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d/%d/%d", year, month, day);
    return buf;
}

std::string FakeMachine::FormatLongTime(int hour, int minute, int second) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d", hour, minute, second);
    return buf;
}

}  // namespace hxz::fake
