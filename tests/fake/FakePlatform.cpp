#include "FakePlatform.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "app/Text.h"

namespace hxz::fake {

FakeForm::FakeForm(FakeApplication& app, platform::FormSpec design, platform::NativeWindow handle)
    : Form(app, design.owner), app_(app), spec_(std::move(design)), handle_(handle) {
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
    loopEnded = true;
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

int FakeApplication::HotKeyId(const std::string& /*name*/) {
    return 0x123;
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

bool FakeApplication::SendThroughFilter(const platform::QueuedMessage& message) {
    bool handled = false;
    if (messageFilter) {
        Dispatch([&] { messageFilter(message, handled); });
    }
    return handled;
}

bool FakeApplication::SendThroughHook(const platform::QueuedMessage& message) {
    return hook && hook(message);
}

void FakeImageButton::MouseUp(int button, platform::Point at, platform::Point origin) {
    if (const auto handler = onMouseUp) {
        handler(button, at, {origin.x + at.x, origin.y + at.y});
    }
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
    auto browser = std::make_unique<FakeWebBrowser>(app_, bounds, handle_ + 1 + browsers.size());
    app_.parents[browser->Handle()] = handle_;
    browsers.push_back(browser.get());
    return browser;
}

std::unique_ptr<platform::WebBrowser> FakeForm::CreateWebBrowserSharing(
    const platform::Rect& bounds, platform::WebBrowser& sibling) {
    auto browser = CreateWebBrowser(bounds);
    static_cast<FakeWebBrowser&>(*browser).sharesWith = &sibling;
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

std::unique_ptr<platform::ProgressBar> FakeForm::CreateProgressBar(const platform::Rect& bounds) {
    auto control = std::make_unique<FakeProgressBar>(bounds);
    progressBars.push_back(control.get());
    return control;
}

std::unique_ptr<platform::CheckBox> FakeForm::CreateCheckBox(const platform::Rect& bounds) {
    auto control = std::make_unique<FakeCheckBox>(bounds);
    control->app = &app_;
    checkBoxes.push_back(control.get());
    return control;
}

std::unique_ptr<platform::Edit> FakeForm::CreateEdit(const platform::Rect& bounds) {
    auto control = std::make_unique<FakeEdit>(bounds);
    control->app = &app_;
    edits.push_back(control.get());
    return control;
}

std::unique_ptr<platform::Button> FakeForm::CreateButton(const platform::Rect& bounds) {
    auto control = std::make_unique<FakeButton>(bounds);
    control->app = &app_;
    pushButtons.push_back(control.get());
    return control;
}

std::unique_ptr<platform::Memo> FakeForm::CreateMemo(const platform::Rect& bounds) {
    auto control = std::make_unique<FakeMemo>(bounds);
    memos.push_back(control.get());
    return control;
}

std::unique_ptr<platform::Picture> FakeForm::CreatePicture(const platform::Rect& bounds) {
    auto control = std::make_unique<FakePicture>(bounds, app_);
    pictures.push_back(control.get());
    return control;
}

void FakeForm::Maximize(const platform::Rect& bounds) {
    if (windowState == platform::WindowState::Normal) {
        normalBounds = spec_.bounds;
    }
    spec_.bounds = bounds;
    windowState = platform::WindowState::Maximized;
    Raise(events.onStateChange);
}

void FakeForm::UserMinimize() {
    bool allow = true;
    if (const auto query = events.onMinimizeQuery) {
        app_.DispatchEvent([&] { query(allow); });
    }
    if (allow) {
        Minimize();
    }
}

bool FakeForm::SystemRequest(platform::SystemCommand command) {
    bool runDefault = true;
    if (const auto handler = events.onSystemCommand) {
        app_.DispatchEvent([&] { handler(command, runDefault); });
    }
    if (!runDefault) {
        return false;
    }
    switch (command) {
        case platform::SystemCommand::Minimize:
            Minimize();
            break;
        case platform::SystemCommand::Maximize: {
            platform::Rect bounds = app_.workAreas.empty() ? app_.screen : app_.workAreas.front();
            if (const auto ask = events.onMaximizedBounds) {
                app_.DispatchEvent([&] { ask(bounds); });
            }
            Maximize(bounds);
            Raise(events.onResize);
            break;
        }
        case platform::SystemCommand::Restore:
            Restore();
            Raise(events.onResize);
            break;
    }
    return true;
}

void FakeForm::Minimize() {
    if (windowState == platform::WindowState::Normal) {
        normalBounds = spec_.bounds;
    }
    windowState = platform::WindowState::Minimized;
    Raise(events.onStateChange);
}

void FakeForm::Restore() {
    if (windowState == platform::WindowState::Normal) {
        return;
    }
    spec_.bounds = normalBounds;
    windowState = platform::WindowState::Normal;
    Raise(events.onStateChange);
}

void FakeForm::SendToBottom() {
    app_.windowCalls.push_back("bottom:" + spec_.className);
}

void FakeForm::RunModalLoop(const bool& done) {
    ++modalLoops;
    if (app_.whileModal && !done) {
        auto body = app_.whileModal;
        body(*this);
    }
}

void FakeCheckBox::Click() {
    checked = !checked;
    if (auto handler = onClick) {
        app->DispatchEvent(handler);
    }
}

void FakeEdit::SetText(const std::string& value) {
    text = value;
    if (auto handler = onChange) {
        app->DispatchEvent(handler);
    }
}

void FakeButton::Click() {
    if (!enabled) {
        return;
    }
    if (auto handler = onClick) {
        app->DispatchEvent(handler);
    }
}

void FakePicture::Press(int button, int x, int y) {
    if (const auto handler = onMouseDown) {
        app_.DispatchEvent([&] { handler(button, x, y); });
    }
}

void FakePicture::DoubleClick() {
    Press(platform::kLeftButton);
    Press(platform::kLeftButton);
    if (const auto handler = onDoubleClick) {
        app_.DispatchEvent(handler);
    }
}

bool FakePicture::Load(const std::string& imageBytes) {
    auto it = app_.pictureSizes.find(imageBytes);
    if (it == app_.pictureSizes.end()) {
        return false;
    }
    image = imageBytes;
    width = it->second.first;
    height = it->second.second;
    auto delays = app_.pictureFrames.find(imageBytes);
    frames.clear();
    if (delays == app_.pictureFrames.end()) {
        frames.push_back({0});
    } else {
        for (int delay : delays->second) {
            frames.push_back({delay});
        }
    }
    shown = 0;
    return true;
}

void FakeWebBrowser::PageSource(TextAnswer done) {
    std::weak_ptr<char> alive = alive_;
    app_.Post([alive, text = pageSource, done = std::move(done)] {
        if (!alive.expired()) {
            done(text);
        }
    });
}

void FakeWebBrowser::ElementValueByName(const std::string& name, ValueAnswer done) {
    std::weak_ptr<char> alive = alive_;
    auto found = elementValues.find(name);
    const std::optional<std::string> text =
        found != elementValues.end() ? std::optional<std::string>(found->second) : std::nullopt;
    app_.Post([alive, text, done = std::move(done)] {
        if (!alive.expired()) {
            done(text);
        }
    });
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

void FakeForm::UserMove(int dx, int dy) {
    MoveBy(dx, dy);
    if (events.onMoveEnd) {
        app_.DispatchEvent(events.onMoveEnd);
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

namespace {

std::string TemporaryBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".tmp" + std::to_string(++counter);
}

void ReplaceFile(const std::string& path, std::string_view bytes) {
    const std::string temporary = TemporaryBeside(path);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw std::runtime_error("cannot write " + path);
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error("cannot write " + path + ": " + error.message());
    }
}

}  // namespace

std::uint32_t FakeSystem::StartHidden(const std::string& program,
                                      const std::vector<std::string>& arguments,
                                      const std::string& folder) {
    std::lock_guard lock(startsLock_);
    starts_.push_back({program, arguments, folder});
    return startResult;
}

void FakeSystem::PrepareAbruptEnd() {
    std::lock_guard lock(startsLock_);
    abruptEndsAfterStarts.push_back(starts_.size());
}

void FakeSystem::ExitProcessNow(int code) {
    PrepareAbruptEnd();
    throw FakeProcessExit{code};
}

void FakeSystem::WriteTextFile(const std::string& path, const std::string& utf8Text) {
    ReplaceFile(path, utf8Text);
}

void FakeSystem::WriteBinaryFile(const std::string& path, std::string_view bytes) {
    ReplaceFile(path, bytes);
}

bool FakeSystem::FileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error);
}

bool FakeSystem::CopyFileTo(const std::string& from, const std::string& to) {
    std::error_code error;
    return std::filesystem::is_regular_file(from, error) &&
           std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                      error);
}

bool FakeSystem::MoveFileOver(const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    return !error;
}

bool FakeSystem::RemoveFile(const std::string& path) {
    if (filesInUse.contains(path)) {
        return false;
    }
    std::error_code error;
    return !std::filesystem::is_directory(path, error) && std::filesystem::remove(path, error);
}

std::optional<std::string> FakeRegistry::ReadString(platform::RegistryRoot root,
                                                    const std::string& key,
                                                    const std::string& name) {
    const auto value = Get(root, key, name);
    if (!value || !std::holds_alternative<std::string>(*value)) {
        return std::nullopt;
    }
    return std::get<std::string>(*value);
}

std::optional<std::uint32_t> FakeRegistry::ReadNumber(platform::RegistryRoot root,
                                                      const std::string& key,
                                                      const std::string& name) {
    const auto value = Get(root, key, name);
    if (!value || !std::holds_alternative<std::uint32_t>(*value)) {
        return std::nullopt;
    }
    return std::get<std::uint32_t>(*value);
}

bool FakeRegistry::WriteString(platform::RegistryRoot root, const std::string& key,
                               const std::string& name, const std::string& value) {
    std::lock_guard lock(lock_);
    if (refuseWrites) {
        return false;
    }
    values_[{root, key, name}] = value;
    return true;
}

bool FakeRegistry::DeleteValue(platform::RegistryRoot root, const std::string& key,
                               const std::string& name) {
    std::lock_guard lock(lock_);
    if (refuseWrites) {
        return false;
    }
    values_.erase({root, key, name});
    return true;
}

void FakeRegistry::Put(platform::RegistryRoot root, const std::string& key, const std::string& name,
                       Value value) {
    std::lock_guard lock(lock_);
    values_[{root, key, name}] = std::move(value);
}

std::optional<FakeRegistry::Value> FakeRegistry::Get(platform::RegistryRoot root,
                                                     const std::string& key,
                                                     const std::string& name) const {
    std::lock_guard lock(lock_);
    const auto found = values_.find({root, key, name});
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void FakeRegistry::PutKey(platform::RegistryRoot root, const std::string& key) {
    std::lock_guard lock(lock_);
    keys_.insert({root, key});
}

std::vector<std::string> FakeRegistry::SubKeyNames(platform::RegistryRoot root,
                                                   const std::string& key) {
    std::lock_guard lock(lock_);
    std::set<std::string> names;
    const std::string prefix = key + "\\";
    const auto take = [&](platform::RegistryRoot placeRoot, const std::string& placeKey) {
        if (placeRoot == root && placeKey.starts_with(prefix)) {
            const std::string rest = placeKey.substr(prefix.size());
            names.insert(rest.substr(0, rest.find('\\')));
        }
    };
    for (const auto& [place, value] : values_) {
        take(std::get<0>(place), std::get<1>(place));
    }
    for (const auto& [keyRoot, keyPath] : keys_) {
        take(keyRoot, keyPath);
    }
    return {names.begin(), names.end()};
}

platform::HttpResponse FakeHttpClient::Get(const platform::HttpRequest& request) {
    std::function<platform::HttpResponse(const platform::HttpRequest&)> handler;
    platform::HttpResponse response;
    {
        std::lock_guard lock(lock_);
        requested_.push_back(request.url);
        handler = handler_;
        const auto found = answers_.find(request.url);
        if (found != answers_.end()) {
            response = found->second;
        } else {
            response.failure = platform::HttpFailure::Connect;
            response.error = "no answer for " + request.url;
        }
    }
    if (!platform::IsHttpUrl(request.url)) {
        platform::HttpResponse refused;
        refused.failure = platform::HttpFailure::Scheme;
        refused.error = "not an http or https address";
        return refused;
    }
    if (handler) {
        return handler(request);
    }
    if (request.stop.stop_requested()) {
        platform::HttpResponse cancelled;
        cancelled.failure = platform::HttpFailure::Cancelled;
        cancelled.error = "cancelled";
        return cancelled;
    }
    if (response.failure == platform::HttpFailure::None && request.sizeLimit != 0 &&
        response.body.size() > request.sizeLimit) {
        response.failure = platform::HttpFailure::TooLarge;
        response.error = "the body passed the size limit";
        response.body.clear();
    }
    if (request.onProgress) {
        request.onProgress(0, response.body.size());
        if (response.failure == platform::HttpFailure::None) {
            request.onProgress(response.body.size(), response.body.size());
        }
    }
    if (response.finalUrl.empty()) {
        response.finalUrl = request.url;
    }
    return response;
}

void FakeHttpClient::Serve(const std::string& url, const std::string& body) {
    platform::HttpResponse response;
    response.status = 200;
    response.statusText = "HTTP/1.1 200 OK";
    response.body = body;
    Answer(url, std::move(response));
}

void FakeHttpClient::Answer(const std::string& url, platform::HttpResponse response) {
    std::lock_guard lock(lock_);
    answers_[url] = std::move(response);
}

void FakeHttpClient::SetHandler(
    std::function<platform::HttpResponse(const platform::HttpRequest&)> handler) {
    std::lock_guard lock(lock_);
    handler_ = std::move(handler);
}

std::vector<std::string> FakeHttpClient::RequestedUrls() const {
    std::lock_guard lock(lock_);
    return requested_;
}

}  // namespace hxz::fake

namespace hxz::fake {

void FakeBrowserData::ClearCache(ClearedAnswer done) {
    calls.push_back("cache");
    if (answerAtOnce) {
        done(cacheAnswer);
        return;
    }
    app_.Post([answer = cacheAnswer, done = std::move(done)] { done(answer); });
}

void FakeBrowserData::ClearPageData(std::function<void()> done) {
    calls.push_back("page data");
    if (answerAtOnce) {
        done();
        return;
    }
    app_.Post(std::move(done));
}

}  // namespace hxz::fake
