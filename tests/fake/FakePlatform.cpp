#include "FakePlatform.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "app/Text.h"

namespace hxz::fake {

FakeForm::FakeForm(FakeApplication& app, platform::FormSpec design, platform::NativeWindow handle)
    : Form(app), app_(app), spec_(std::move(design)), handle_(handle) {
    app_.forms.push_back(this);
}

FakeForm::~FakeForm() {
    std::erase(app_.forms, this);
}

void FakeForm::Show() {
    if (!visible_) {
        visible_ = true;
        Raise(events.onShow);
    }
}

void FakeForm::Hide() {
    if (visible_) {
        visible_ = false;
        Raise(events.onHide);
    }
}

FakeTimer::FakeTimer(FakeApplication& app, std::function<void()> onTimer)
    : Timer(app, std::move(onTimer)), app_(app) {
    app_.timers.push_back(this);
}

FakeTimer::~FakeTimer() {
    std::erase(app_.timers, this);
}

void FakeTimer::Arm(std::uint32_t ms) {
    armed = true;
    nextDue = app_.Now() + ms;
}

std::unique_ptr<platform::Form> FakeApplication::NewForm(const platform::FormSpec& design) {
    createdClasses.push_back(design.className);
    auto form = std::make_unique<FakeForm>(*this, design, nextHandle_);
    nextHandle_ += 0x10;
    return form;
}

bool FakeApplication::TopLevelWindowExists(const std::string& className) const {
    return std::find(existingTopLevelClasses.begin(), existingTopLevelClasses.end(), className) !=
           existingTopLevelClasses.end();
}

void FakeApplication::Run() {
    ++runCount;
    if (MainForm() != nullptr && ShowMainForm()) {
        MainForm()->Show();
    }
    if (whileRunning) {
        whileRunning(*this);
    }
}

platform::MsgResult FakeApplication::ShowMessageBox(const platform::MessageBoxSpec& box) {
    messageBoxes.push_back(box);
    if (onMessageBox) {
        onMessageBox(box);
    }
    if (!messageBoxAnswers.empty()) {
        auto answer = messageBoxAnswers.front();
        messageBoxAnswers.pop_front();
        return answer;
    }
    return box.buttons == platform::MsgButtons::Ok ? platform::MsgResult::Ok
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
        FakeTimer* next = nullptr;
        for (FakeTimer* t : timers) {
            if (t->armed && t->nextDue <= end && (next == nullptr || t->nextDue < next->nextDue)) {
                next = t;
            }
        }
        if (next == nullptr) {
            break;
        }
        clock_.now = next->nextDue;
        next->nextDue = clock_.now + next->Interval();
        next->Tick();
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

bool FakeImageButton::SetPicture(Picture which, const std::string& imageBytes) {
    if (decodable.find(imageBytes) == decodable.end()) {
        return false;
    }
    pictures[which] = imageBytes;
    SetAutoSize(autoSize);
    return true;
}

void FakeImageButton::SetAutoSize(bool on) {
    autoSize = on;
    auto normal = pictures.find(Picture::Normal);
    if (on && normal != pictures.end()) {
        const auto& size = decodable.at(normal->second);
        state.bounds_.width = size.first;
        state.bounds_.height = size.second;
    }
}

int FakePopupMenu::AddItem(const std::string& caption, const std::string& shortcutText,
                           std::function<void()> onClick) {
    items.push_back({caption, shortcutText, std::move(onClick), false});
    return static_cast<int>(items.size()) - 1;
}

void FakePopupMenu::Click(const std::string& caption) {
    for (auto& item : items) {
        if (item.caption == caption && item.onClick) {
            item.onClick();
            return;
        }
    }
    throw std::runtime_error("no menu item " + caption);
}

std::unique_ptr<platform::Label> FakeForm::CreateLabel(const platform::Rect& bounds,
                                                       const platform::FontSpec& font) {
    auto label = std::make_unique<FakeLabel>(bounds, font);
    labels.push_back(label.get());
    return label;
}

std::unique_ptr<platform::ImageButton> FakeForm::CreateImageButton(const platform::Rect& bounds) {
    auto button = std::make_unique<FakeImageButton>(bounds, app_.pictureSizes);
    buttons.push_back(button.get());
    return button;
}

std::unique_ptr<platform::WebBrowser> FakeForm::CreateWebBrowser(const platform::Rect& bounds) {
    auto browser = std::make_unique<FakeWebBrowser>(bounds, handle_ + 1 + browsers.size());
    app_.parents[browser->Handle()] = handle_;
    browsers.push_back(browser.get());
    return browser;
}

platform::PictureResult FakeForm::SetLayeredPicture(const std::string& pngBytes,
                                                    std::uint8_t constantAlpha, int& width,
                                                    int& height) {
    if (pngBytes == "stream-error") {
        return platform::PictureResult::StreamError;
    }
    auto it = app_.pictureSizes.find(pngBytes);
    if (it == app_.pictureSizes.end()) {
        return platform::PictureResult::ImageError;
    }
    layeredPicture = pngBytes;
    layeredAlpha = constantAlpha;
    width = it->second.first;
    height = it->second.second;
    spec_.bounds.width = width;
    spec_.bounds.height = height;
    return platform::PictureResult::Ok;
}

void FakeForm::BringToTop() {
    app_.windowCalls.push_back("top:" + spec_.className);
}

void FakeForm::SetTopMost(bool on) {
    topMost = on;
    app_.windowCalls.push_back((on ? "topmost:" : "notopmost:") + spec_.className);
}

bool FakeForm::IsForeground() const {
    return app_.foreground == handle_;
}

bool FakeForm::SetForeground() {
    app_.windowCalls.push_back("foreground:" + spec_.className);
    if (app_.foregroundRefused) {
        return false;
    }
    app_.foreground = handle_;
    return true;
}

void FakeForm::MoveBy(int dx, int dy) {
    spec_.bounds.left += dx;
    spec_.bounds.top += dy;
    if (events.onMove) {
        app_.DispatchEvent(events.onMove);
    }
}

std::unique_ptr<platform::TrayIcon> FakeApplication::CreateTrayIcon() {
    auto icon = std::make_unique<FakeTrayIcon>();
    trayIcons.push_back(icon.get());
    return icon;
}

std::unique_ptr<platform::PopupMenu> FakeApplication::CreatePopupMenu() {
    auto menu = std::make_unique<FakePopupMenu>();
    popupMenus.push_back(menu.get());
    return menu;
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
