/*
 * Implements the platform interfaces for tests, with windows, timers, registry, shell and HTTP
 * client held in memory, while the file operations work on the real disk. The create functions
 * hand ownership to the caller and keep a raw pointer in a list, through which a test finds the
 * object and acts as the user. Posted tasks wait in a queue until RunLoop or RunPosted takes them,
 * and AdvanceClock moves the fake time and fires the timers due. A test sets up answers, sizes and
 * refusals first, runs the code, then reads the recorded calls. Queue, registry, process starts
 * and HTTP state have locks, as worker threads may reach them.
 */
#include "FakePlatform.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "app/Log.h"
#include "app/Text.h"
#include "platform/Paths.h"

namespace hxz::fake {

// The base class is initialized before the members, so design.owner is read before design is moved
// from. The application keeps an unowned pointer to the form and must outlive it, because the
// destructor reaches back into app_.forms.
FakeForm::FakeForm(FakeApplication& app, platform::FormSpec design, platform::NativeWindow handle)
    : Form(app, design.owner), app_(app), spec_(std::move(design)), handle_(handle) {
    app_.forms.push_back(this);
}

FakeForm::~FakeForm() {
    // Without this, TopLevelWindowExists would go on reading the class name of a destroyed form.
    std::erase(app_.forms, this);
}

void FakeForm::Show() {
    // The flag changes before the event, so a handler sees the form as shown, and a second Show
    // raises nothing. Hide mirrors this.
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

// The due time is absolute on the fake clock, so arming again restarts the wait from now. After a
// tick AdvanceClock sets the next due time itself.
void FakeTimer::Arm(std::uint32_t ms) {
    armed = true;
    nextDue = app_.Now() + ms;
}

// Handles are 0x10 apart because a form's browsers take the numbers just above its own. Up to 15
// browsers fit before one would share the next form's handle.
std::unique_ptr<platform::Form> FakeApplication::NewForm(const platform::FormSpec& design) {
    createdClasses.push_back(design.className);
    auto form = std::make_unique<FakeForm>(*this, design, nextHandle_);
    nextHandle_ += 0x10;
    return form;
}

// Other programs' windows and the application's own forms, by class name in any case.
bool FakeApplication::TopLevelWindowExists(const std::string& className) const {
    const auto same = [&className](const std::string& other) {
        return app::ToLowerAscii(other) == app::ToLowerAscii(className);
    };
    // The form list holds hidden forms too, so a form counts from its construction to its
    // destruction, whether or not it is shown.
    return std::any_of(existingTopLevelClasses.begin(), existingTopLevelClasses.end(), same) ||
           std::any_of(forms.begin(), forms.end(),
                       [&same](const FakeForm* form) { return same(form->ClassName()); });
}

// The test's whileRunning body takes the place of the loop when set, and ownLoop runs the real
// queue. With neither, Run returns as soon as the main form has been shown. If the application was
// terminated beforehand, no form is shown and no loop runs.
void FakeApplication::Run() {
    ++runCount;
    if (!terminated) {
        if (MainForm() != nullptr && ShowMainForm()) {
            MainForm()->Show();
        }
        if (whileRunning) {
            whileRunning(*this);
        } else if (ownLoop) {
            // RunLoop watches its flag by reference. This one stays false, so Terminate is what
            // ends the loop.
            const bool never = false;
            RunLoop(never);
        }
    }
    // Set under the queue's lock, so that a post from another thread is either queued before this
    // point or dropped after it.
    std::lock_guard lock(postLock_);
    loopEnded = true;
}

void FakeApplication::Terminate() {
    terminated = true;
    postArrived_.notify_all();
}

// Can be called from any thread, since the queue is guarded. Once Run has ended the task is
// dropped without notice, so a caller must not wait for it.
void FakeApplication::Post(std::function<void()> task) {
    std::lock_guard lock(postLock_);
    if (!loopEnded) {
        posted.push_back(std::move(task));
        postArrived_.notify_all();
    }
}

// Runs posted tasks first and timers when the queue is empty, until the application terminates or
// done becomes true. The flag is a reference read anew on each pass, so a task or a timer handler
// can end the loop by setting it.
void FakeApplication::RunLoop(const bool& done) {
    while (!terminated && !done) {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(postLock_);
            // Taking the whole queue at once lets the tasks run without the lock, so they can post
            // further tasks themselves.
            tasks.swap(posted);
        }
        if (!tasks.empty()) {
            // A task may end the loop, hence the check before each one. If A of A, B and C sets
            // done and posts D, the queue becomes B, C, D for whichever loop runs next.
            for (auto task = tasks.begin(); task != tasks.end(); ++task) {
                if (terminated || done) {
                    // The rest stays queued, ahead of later posts.
                    std::lock_guard lock(postLock_);
                    posted.insert(posted.begin(), std::make_move_iterator(task),
                                  std::make_move_iterator(tasks.end()));
                    break;
                }
                Dispatch(*task);
            }
            // Looks for tasks posted meanwhile before any timer gets its turn.
            continue;
        }
        std::optional<std::uint64_t> due;
        // Finds the earliest due time among the armed timers; no value means that there is nothing
        // to wait for but a post or the end.
        for (const FakeTimer* t : timers) {
            if (t->armed && (!due || t->nextDue < *due)) {
                due = t->nextDue;
            }
        }
        std::unique_lock lock(postLock_);
        const auto woken = [this, &done] { return !posted.empty() || terminated || done; };
        // The wait takes real time and the fake clock follows it. With the clock at 1000 and a
        // timer due at 1250, the thread sleeps up to 250 ms, then the clock moves on by 250 and
        // the timer ticks. If a post arrives first, the wait reports true and the clock stays at
        // 1000.
        if (!due) {
            postArrived_.wait(lock, woken);
        } else if (*due <= clock_.now ||
                   !postArrived_.wait_for(lock, std::chrono::milliseconds(*due - clock_.now),
                                          woken)) {
            // The lock must go before the timers run, because their handlers may post and Post
            // takes this same lock.
            lock.unlock();
            // The times are unsigned, so an overdue timer must not lead to a subtraction.
            // Advancing by 0 still fires it, since AdvanceClock takes timers due at or before the
            // end time.
            AdvanceClock(*due > clock_.now ? *due - clock_.now : 0);
        }
    }
}

platform::MsgResult FakeApplication::ShowMessageBox(const platform::MessageBoxSpec& box) {
    messageBoxes.push_back(box);
    // Called before an answer is chosen, so the callback can look at the state while the box is
    // "open" and still queue the answer for it.
    if (onMessageBox) {
        onMessageBox(box);
    }
    if (!messageBoxAnswers.empty()) {
        auto answer = messageBoxAnswers.front();
        messageBoxAnswers.pop_front();
        return answer;
    }
    // With no answer queued, a box with just an OK button is confirmed and every other one is
    // answered No.
    return box.buttons == platform::MsgButtons::Ok ? platform::MsgResult::Ok
                                                   : platform::MsgResult::No;
}

std::unique_ptr<platform::Timer> FakeApplication::CreateTimer(std::function<void()> onTimer) {
    return std::make_unique<FakeTimer>(*this, std::move(onTimer));
}

// Names that differ only in ASCII case share an id. The size is read before the insertion, so the
// first name gets 0x123 and the second 0x124; emplace leaves a known name's id as it is.
int FakeApplication::HotKeyId(const std::string& name) {
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return hotKeyIds.emplace(key, 0x123 + static_cast<int>(hotKeyIds.size())).first->second;
}

bool FakeApplication::RegisterHotKey(int id, std::uint32_t /*modifiers*/,
                                     std::uint32_t virtualKey) {
    // Counted before the refusal, so the count shows attempts and not successes.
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

// There is a single place for a hook: installing another one replaces the first, and both calls
// are counted.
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
    // Walks up the parents map from the window, which counts as its own descendant. A window
    // without an entry ends the walk with 0, and a window of 0 gives false at once. The bound of
    // 64 steps keeps a ring in the map from looping forever.
    for (int guard = 0; window != 0 && guard < 64; ++guard) {
        if (window == ancestor) {
            return true;
        }
        auto it = parents.find(window);
        window = it == parents.end() ? 0 : it->second;
    }
    return false;
}

// Fires the timers due within the span in order of their due time, with the clock standing at that
// time during each tick. From 0, advancing by 250 with a timer due at 100 and an interval of 100
// ticks at 100 and 200 and leaves the clock at 250.
void FakeApplication::AdvanceClock(std::uint64_t ms) {
    const std::uint64_t end = clock_.now + ms;
    while (true) {
        FakeTimer* next = nullptr;
        // The list is searched again after each tick, because a handler may create, destroy or
        // disarm timers. Of two timers due together, the earlier in the list goes first.
        for (FakeTimer* t : timers) {
            if (t->armed && t->nextDue <= end && (next == nullptr || t->nextDue < next->nextDue)) {
                next = t;
            }
        }
        if (next == nullptr) {
            break;
        }
        clock_.now = next->nextDue;
        // Set before the tick, so that a handler which arms the timer again has the last word on
        // the due time.
        next->nextDue = clock_.now + next->Interval();
        next->Tick();
    }
    clock_.now = end;
}

// Runs what was queued at the moment of the call. Tasks posted by these tasks wait for the next
// call, so a task that posts itself again does not keep this from returning.
void FakeApplication::RunPosted() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(postLock_);
        tasks.swap(posted);
    }
    for (auto& task : tasks) {
        Dispatch(task);
    }
}

bool FakeApplication::SendThroughFilter(const platform::QueuedMessage& message) {
    // The filter runs through Dispatch like other application code, and its decision is kept
    // outside the lambda to be read afterwards.
    platform::FilterDecision decision;
    if (messageFilter) {
        Dispatch([&] { decision = messageFilter(message); });
    }
    // The fake's browsers have no keyboard handling: a message routed to one is not taken and
    // is dispatched.
    return decision.browser == nullptr && decision.handled;
}

bool FakeApplication::SendThroughHook(const platform::QueuedMessage& message) {
    return hook && hook(message);
}

void FakeImageButton::MouseUp(int button, platform::Point at, platform::Point origin) {
    // The handler is copied first, so it may replace or clear onMouseUp while it runs. The last
    // argument is the point with the origin added: {5, 6} on a button at {110, 220} gives {115,
    // 226}.
    if (const auto handler = onMouseUp) {
        handler(button, at, {origin.x + at.x, origin.y + at.y});
    }
}

bool FakeImageButton::SetPicture(Picture which, const std::string& imageBytes) {
    // The bytes are not decoded: they are a key into the sizes the test has registered. Unknown
    // bytes count as a broken image and leave the former picture in place.
    if (decodable.find(imageBytes) == decodable.end()) {
        return false;
    }
    pictures[which] = imageBytes;
    // Applies the auto size again, because a new normal picture may have another size than the one
    // before.
    SetAutoSize(autoSize);
    return true;
}

void FakeImageButton::SetAutoSize(bool on) {
    autoSize = on;
    auto normal = pictures.find(Picture::Normal);
    if (on && normal != pictures.end()) {
        // SetPicture stores known bytes only, so a picture set through it is found here and at()
        // does not throw.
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

// Clicks the first item that has this caption and a handler. Throwing when there is none makes a
// test with a wrong caption fail instead of passing without a click.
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
    // The form's list does not own the control: a test may use the pointer only while the caller
    // keeps the returned object. The other create functions work the same way.
    labels.push_back(label.get());
    return label;
}

std::unique_ptr<platform::ImageButton> FakeForm::CreateImageButton(const platform::Rect& bounds) {
    auto button = std::make_unique<FakeImageButton>(bounds, app_.pictureSizes);
    buttons.push_back(button.get());
    return button;
}

std::unique_ptr<platform::WebBrowser> FakeForm::CreateWebBrowser(const platform::Rect& bounds) {
    // The number is taken before the browser joins the list: on a form with handle 0x100 the first
    // gets 0x101, the second 0x102. The entry in parents lets IsSelfOrDescendant find the form
    // from the browser's handle.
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

// The bytes are a key into pictureSizes, and the text "stream-error" asks for a failure of the
// other kind. On failure width, height and the form stay as they were; on success the form takes
// on the picture's size.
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
    // Click dispatches its handler through the application, so the pointer has to be set before a
    // test uses the control. Edits and push buttons get theirs in the same way.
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
    // The bounds are saved from the normal state alone. Maximizing a form that is already
    // maximized would otherwise overwrite them, and Restore could not bring back the original
    // place.
    if (windowState == platform::WindowState::Normal) {
        normalBounds = spec_.bounds;
    }
    spec_.bounds = bounds;
    windowState = platform::WindowState::Maximized;
    Raise(events.onStateChange);
}

void FakeForm::UserMinimize() {
    // The handler gets the flag by reference and can veto the minimizing by setting it to false.
    bool allow = true;
    if (const auto query = events.onMinimizeQuery) {
        app_.DispatchEvent([&] { query(allow); });
    }
    if (allow) {
        Minimize();
    }
}

// Acts as a command from the system menu would: the handler sees it first and may clear runDefault
// to deal with it alone. The result tells whether the default action ran.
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
            // Starts from the first work area, or the whole screen when none is set. The handler
            // may then change the rectangle in place before it is used.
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
    // A form minimized while maximized keeps the bounds saved earlier, since its current ones are
    // not the normal ones.
    if (windowState == platform::WindowState::Normal) {
        normalBounds = spec_.bounds;
    }
    windowState = platform::WindowState::Minimized;
    Raise(events.onStateChange);
}

void FakeForm::Restore() {
    // A form in the normal state has nothing to go back to, and normalBounds may not have been set
    // yet. From both other states the way leads straight to normal.
    if (windowState == platform::WindowState::Normal) {
        return;
    }
    spec_.bounds = normalBounds;
    windowState = platform::WindowState::Normal;
    Raise(events.onStateChange);
}

void FakeForm::SendToBottom() {
    // Stacking and foreground calls of all forms go into one list, so a test can check their order
    // across forms, for example "bottom:" followed by a class name.
    app_.windowCalls.push_back("bottom:" + spec_.className);
}

void FakeForm::RunModalLoop(const bool& done) {
    ++modalLoops;
    if (app_.whileModal && !done) {
        // Copied before the call, so the body may replace or clear whileModal while it runs, for
        // instance ahead of a nested modal form.
        auto body = app_.whileModal;
        body(*this);
    } else if (app_.ownLoop) {
        app_.RunLoop(done);
    }
}

void FakeForm::WakeModalLoop() {
    // The loop looks at its flag after every task; a post wakes it should it wait.
    if (app_.ownLoop) {
        app_.Post([] {});
    }
}

void FakeCheckBox::Click() {
    checked = !checked;
    if (auto handler = onClick) {
        app->DispatchEvent(handler);
    }
}

void FakeEdit::SetText(const std::string& value) {
    // The text is stored before the event, so the handler reads the new value. The event comes
    // even when the text has not changed.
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

// Delivers both presses before the double click, so a handler for single presses has already run
// twice when onDoubleClick comes.
void FakePicture::DoubleClick() {
    Press(platform::kLeftButton);
    Press(platform::kLeftButton);
    if (const auto handler = onDoubleClick) {
        app_.DispatchEvent(handler);
    }
}

bool FakePicture::Load(const std::string& imageBytes) {
    auto it = app_.pictureSizes.find(imageBytes);
    // An unknown key leaves the former image, size and frames untouched.
    if (it == app_.pictureSizes.end()) {
        return false;
    }
    image = imageBytes;
    width = it->second.first;
    height = it->second.second;
    auto delays = app_.pictureFrames.find(imageBytes);
    frames.clear();
    if (delays == app_.pictureFrames.end()) {
        // A picture without registered delays is a still one: a single frame with delay 0.
        frames.push_back({0});
    } else {
        for (int delay : delays->second) {
            frames.push_back({delay});
        }
    }
    // The former frame number could lie beyond the end of the new frame list.
    shown = 0;
    return true;
}

// The answer comes through the queue and not during the call, with the text as it was when asked.
// The weak pointer expires along with alive_, so a browser destroyed before the task runs gets no
// answer delivered.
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
    // No value means that there is no such element, which differs from an element whose value is
    // empty.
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
    // Recorded before the refusal, so the attempt is visible in the list even when the foreground
    // stays with another window.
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

namespace {

// The right and bottom edges lie outside: left 10 and width 5 cover 10 to 14. Two controls side by
// side therefore never both claim a point.
bool Contains(const platform::Rect& r, int x, int y) {
    return x >= r.left && y >= r.top && x < r.left + r.width && y < r.top + r.height;
}

}  // namespace

// Plays a press at a client point with an optional drag of dx, dy before the release. An edge or
// corner resizes the form; otherwise the topmost picture gets the press, then the topmost image
// button, then the caption moves the form, and what is left goes to the form's own onMouseDown.
void FakeForm::UserPress(int button, int x, int y, int dx, int dy) {
    const platform::HitArea area = HitTest(x, y);
    if (button == platform::kLeftButton && area != platform::HitArea::Client &&
        area != platform::HitArea::Caption) {
        using platform::HitArea;
        platform::Rect r = spec_.bounds;
        const bool left =
            area == HitArea::Left || area == HitArea::TopLeft || area == HitArea::BottomLeft;
        const bool right =
            area == HitArea::Right || area == HitArea::TopRight || area == HitArea::BottomRight;
        const bool top =
            area == HitArea::Top || area == HitArea::TopLeft || area == HitArea::TopRight;
        const bool bottom =
            area == HitArea::Bottom || area == HitArea::BottomLeft || area == HitArea::BottomRight;
        // Pulling the left or top edge moves the origin and takes the same amount off the size, so
        // the opposite edge stands still: left 100, width 300 and dx 20 give left 120, width 280,
        // with the right edge at 400 as before.
        if (left) {
            r.left += dx;
            r.width -= dx;
        }
        if (right) {
            r.width += dx;
        }
        if (top) {
            r.top += dy;
            r.height -= dy;
        }
        if (bottom) {
            r.height += dy;
        }
        // The old bounds tell which events are due: pulling the right edge raises onResize alone,
        // pulling the left one onMove and then onResize. The new bounds are in place before either
        // handler runs.
        const platform::Rect before = spec_.bounds;
        spec_.bounds = r;
        if ((r.left != before.left || r.top != before.top) && events.onMove) {
            app_.DispatchEvent(events.onMove);
        }
        if ((r.width != before.width || r.height != before.height) && events.onResize) {
            app_.DispatchEvent(events.onResize);
        }
        return;
    }
    // The last control made lies on top.
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
        FakePicture& picture = **it;
        if (picture.Visible() && Contains(picture.Bounds(), x, y)) {
            picture.Press(button, x - picture.Bounds().left, y - picture.Bounds().top);
            return;
        }
    }
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
        FakeImageButton& control = **it;
        const platform::Rect b = control.Bounds();
        // A button that passes the pointer on is skipped, so the press reaches what lies beneath
        // it.
        if (!control.Visible() || control.passesPointer || !Contains(b, x, y)) {
            continue;
        }
        // The release point relative to the button: pressed at x 15 on a button at left 10 and
        // dragged by 30, it is 35. The button hears of the release even outside its bounds, but a
        // click needs the left button and a release still inside.
        const platform::Point at{x + dx - b.left, y + dy - b.top};
        control.MouseUp(button, at, {spec_.bounds.left + b.left, spec_.bounds.top + b.top});
        if (button == platform::kLeftButton && Contains(b, x + dx, y + dy) && control.onClick) {
            app_.DispatchEvent(control.onClick);
        }
        return;
    }
    // Tested after the controls, so a button or picture lying on the caption gets the press
    // instead of moving the form.
    if (button == platform::kLeftButton && area == platform::HitArea::Caption) {
        UserMove(dx, dy);
        return;
    }
    if (const auto handler = events.onMouseDown) {
        app_.DispatchEvent([&] { handler(button, x, y); });
    }
}

void FakeForm::UserDoubleClick(int x, int y) {
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
        FakePicture& picture = **it;
        if (picture.Visible() && Contains(picture.Bounds(), x, y)) {
            picture.Press(platform::kLeftButton, x - picture.Bounds().left,
                          y - picture.Bounds().top);
            picture.Press(platform::kLeftButton, x - picture.Bounds().left,
                          y - picture.Bounds().top);
            if (const auto handler = picture.onDoubleClick) {
                app_.DispatchEvent(handler);
            }
            return;
        }
    }
    // Away from the pictures a double click is just two presses.
    UserPress(platform::kLeftButton, x, y);
    UserPress(platform::kLeftButton, x, y);
}

void FakeForm::UserMove(int dx, int dy) {
    // onMoveEnd follows the move, so its handler finds the final position; MoveBy called on its
    // own raises onMove alone.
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
    // The failure is thrown as a system error, so code that reads the adapters is tested on its
    // handling of the exception.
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
    // The format is fixed, whatever the machine's locale: 2024, 3, 7 gives "2024/3/7". The long
    // time below pads minutes and seconds but not the hour: "9:05:03".
    std::snprintf(buf, sizeof buf, "%04d/%d/%d", year, month, day);
    return buf;
}

std::string FakeMachine::FormatLongTime(int hour, int minute, int second) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d", hour, minute, second);
    return buf;
}

namespace {

// The counter is atomic, so threads writing the same file get different names, such as
// "a.txt.tmp1" and "a.txt.tmp2". Being in the target's folder, the temporary can be renamed over
// it without crossing file systems.
std::string TemporaryBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".tmp" + std::to_string(++counter);
}

// Paths are UTF-8 on every system, as in the real backends.
void ReplaceFile(const std::string& path, std::string_view bytes) {
    // The bytes go to a temporary first and are renamed into place when complete, so a failed
    // write leaves the former file as it was.
    const std::string temporary = TemporaryBeside(path);
    {
        std::ofstream out(app::FsPath(temporary), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closed before the check, because buffered bytes may reach the disk only now and a full
        // disk would show here.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(app::FsPath(temporary), ignored);
            throw std::runtime_error("cannot write " + path);
        }
    }
    std::error_code error;
    std::filesystem::rename(app::FsPath(temporary), app::FsPath(path), error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(app::FsPath(temporary), ignored);
        throw std::runtime_error("cannot write " + path + ": " + error.message());
    }
}

}  // namespace

std::uint32_t FakeSystem::StartHidden(const std::string& program,
                                      const std::vector<std::string>& arguments,
                                      const std::string& folder) {
    // Nothing is started: the call is recorded and the result the test has set is returned.
    std::lock_guard lock(startsLock_);
    starts_.push_back({program, arguments, folder});
    return startResult;
}

void FakeShell::WriteScript(const std::string& path, const std::vector<std::string>& lines) {
    sys_.WriteTextFile(path, platform::ScriptText(scriptKind, lines));
}

std::uint32_t FakeShell::StartScript(const std::string& path,
                                     const std::vector<std::string>& arguments,
                                     const std::string& folder) {
    // A batch script is recorded as the program itself. A shell script is run by /bin/sh with its
    // path as the first word: "/t/a.sh" with argument "x" gives the arguments "/t/a.sh", "x".
    if (scriptKind == platform::ScriptKind::Batch) {
        return sys_.StartHidden(path, arguments, folder);
    }
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return sys_.StartHidden("/bin/sh", words, folder);
}

bool FakeShell::OpenAddress(const std::string& address, platform::NativeWindow owner) {
    opens.push_back({Action::Address, address, "", "", owner});
    // Whatever contains "://" counts as an address that opens; StartProgram refuses the same text.
    // The call is recorded in either case.
    return address.find("://") != std::string::npos;
}

bool FakeShell::StartProgram(const std::string& program, const std::string& parameters,
                             const std::string& folder, platform::NativeWindow owner) {
    opens.push_back({Action::Program, program, parameters, folder, owner});
    return !program.empty() && program.find("://") == std::string::npos;
}

bool FakeShell::OpenFolder(const std::string& folder, platform::NativeWindow owner) {
    opens.push_back({Action::Folder, folder, "", "", owner});
    return true;
}

bool FakeShell::OpenHostsFile(platform::NativeWindow owner) {
    opens.push_back({Action::HostsFile, "", "", "", owner});
    return true;
}

bool FakeShell::AutostartStartsOnly(const std::string& name, const std::string& program) {
    const auto found = autostart.find(name);
    // The entry must name this program and carry no parameters; the same program with parameters
    // gives false.
    return found != autostart.end() && found->second == AutostartEntry{program, ""};
}

bool FakeShell::SetAutostart(const std::string& name, const std::string& program,
                             const std::string& parameters) {
    if (refuseAutostart) {
        return false;
    }
    autostart[name] = {program, parameters};
    return true;
}

bool FakeShell::ClearAutostart(const std::string& name) {
    if (refuseAutostart) {
        return false;
    }
    // Clearing a name that has no entry succeeds as well, since the outcome is the same.
    autostart.erase(name);
    return true;
}

void FakeSystem::PrepareAbruptEnd() {
    std::lock_guard lock(startsLock_);
    // Stores how many starts had been recorded at this moment, so a test can tell which came
    // before the end: after two starts the entry is 2.
    abruptEndsAfterStarts.push_back(starts_.size());
}

// Throws instead of ending the process, so the test run goes on. The code under test must let
// FakeProcessExit pass: a catch-all on the way would let it run on past its own end.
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

void FakeSystem::WriteProgramFile(const std::string& path, std::string_view bytes) {
    ReplaceFile(path, bytes);
}

bool FakeSystem::FileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(app::FsPath(path), error) &&
           !std::filesystem::is_directory(app::FsPath(path), error);
}

// A copy replaces its target, as the real backends' copies do. (copy_file's overwrite_existing
// fails on an existing target with the Windows build's standard library.)
bool FakeSystem::CopyFileTo(const std::string& from, const std::string& to) {
    std::error_code error;
    // A missing source or a folder is turned down before a temporary is made.
    if (!std::filesystem::is_regular_file(app::FsPath(from), error)) {
        return false;
    }
    const std::string temporary = TemporaryBeside(to);
    if (!std::filesystem::copy_file(app::FsPath(from), app::FsPath(temporary), error)) {
        return false;
    }
    // The target changes in this one step, so a copy that fails earlier leaves it as it was.
    std::filesystem::rename(app::FsPath(temporary), app::FsPath(to), error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(app::FsPath(temporary), ignored);
        return false;
    }
    return true;
}

bool FakeSystem::MoveFileOver(const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::rename(app::FsPath(from), app::FsPath(to), error);
    return !error;
}

bool FakeSystem::RemoveFile(const std::string& path) {
    // Plays a file that another process holds open. A file that does not exist also gives false,
    // as nothing was removed.
    if (filesInUse.contains(path)) {
        return false;
    }
    std::error_code error;
    // Folders are ruled out first, because filesystem::remove would delete an empty one.
    return !std::filesystem::is_directory(app::FsPath(path), error) &&
           std::filesystem::remove(app::FsPath(path), error);
}

// Answers by trying: it creates and removes a file beside the path, so the path itself need not
// exist. Folders listed in readOnlyFolders fail without touching the disk.
bool FakeSystem::CanReplaceFile(const std::string& path) {
    if (path.empty() || readOnlyFolders.contains(platform::FolderOf(path, pathDelimiter))) {
        return false;
    }
    std::error_code error;
#ifdef _WIN32
    // Windows refuses to replace a file with the read-only attribute, which shows as a missing
    // owner_write. On POSIX systems a rename depends on the rights on the folder, so there the
    // probe is enough.
    const std::filesystem::file_status facts = std::filesystem::status(app::FsPath(path), error);
    if (!error && std::filesystem::exists(facts) &&
        (facts.permissions() & std::filesystem::perms::owner_write) ==
            std::filesystem::perms::none) {
        return false;
    }
#endif
    const std::string probe = TemporaryBeside(path);
    // A file that happens to have the probe's name must not be truncated and deleted.
    if (std::filesystem::exists(app::FsPath(probe), error)) {
        return false;
    }
    // The result of opening is not checked here: if the probe could not be created, there is
    // nothing to remove and the answer is false.
    std::ofstream(app::FsPath(probe), std::ios::binary).close();
    return std::filesystem::remove(app::FsPath(probe), error);
}

std::optional<std::string> FakeRegistry::ReadString(platform::RegistryRoot root,
                                                    const std::string& key,
                                                    const std::string& name) {
    const auto value = Get(root, key, name);
    // A value of the other type reads as missing; a number is not turned into text. ReadNumber
    // treats text likewise.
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

bool FakeRegistry::WriteNumber(platform::RegistryRoot root, const std::string& key,
                               const std::string& name, std::uint32_t value) {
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
    // Deleting a value that is not there counts as success; refuseWrites is what makes it fail.
    values_.erase({root, key, name});
    return true;
}

// For a test's own setup: it does not look at refuseWrites, so values can be placed in a registry
// that refuses the code under test.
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
    // Returns a copy made under the lock, so a later write from another thread does not reach the
    // caller's value.
    return found->second;
}

void FakeRegistry::PutKey(platform::RegistryRoot root, const std::string& key) {
    std::lock_guard lock(lock_);
    // Records a key that has no values. A key with values needs no entry, since SubKeyNames
    // derives it from them.
    keys_.insert({root, key});
}

std::vector<std::string> FakeRegistry::SubKeyNames(platform::RegistryRoot root,
                                                   const std::string& key) {
    std::lock_guard lock(lock_);
    std::set<std::string> names;
    // The closing backslash keeps neighbours out: for key "A", the place "A\B\C" gives "B" while
    // "AB" does not match. The set drops repeats, so "A\B" and "A\B\C" give "B" once, and it
    // returns the names sorted.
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

namespace {

platform::HttpResponse Failed(platform::HttpFailure failure, std::string error) {
    platform::HttpResponse response;
    response.failure = failure;
    response.error = std::move(error);
    return response;
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A Location value against the address that answered: whole addresses (any scheme) as they
// are, paths from the same host.
std::string Resolve(const std::string& base, const std::string& location) {
    const std::size_t colon = location.find(':');
    if (colon != std::string::npos && location.find('/') > colon) {
        return location;
    }
    const std::size_t hostStart = base.find("://") + 3;
    const std::size_t pathStart = std::min(base.find('/', hostStart), base.size());
    if (location.starts_with('/')) {
        return base.substr(0, pathStart) + location;
    }
    const std::string path = base.substr(0, std::min(base.find('?'), base.size()));
    const std::size_t lastSlash = path.rfind('/');
    return (lastSlash == std::string::npos || lastSlash < pathStart
                ? path + "/"
                : path.substr(0, lastSlash + 1)) +
           location;
}

}  // namespace

platform::HttpResponse FakeHttpClient::Get(const platform::HttpRequest& request) {
    if (!platform::IsHttpUrl(request.url)) {
        return Failed(platform::HttpFailure::Scheme, "not an http or https address");
    }
    std::function<platform::HttpResponse(const platform::HttpRequest&)> handler;
    {
        std::lock_guard lock(lock_);
        // Copied under the lock and called without it, so a handler may use the client itself, for
        // example Serve or RequestedUrls.
        handler = handler_;
        // With a handler the request is recorded here; otherwise Transfer records it, once per
        // address it visits, and doing both would count it twice.
        if (handler) {
            requested_.push_back(request.url);
            limits_.push_back(request.sizeLimit);
        }
    }
    if (handler) {
        return handler(request);
    }
    if (request.stop.stop_requested()) {
        return Failed(platform::HttpFailure::Cancelled, "cancelled");
    }
    return Transfer(request);
}

// Plays an HTTP exchange from the served answers: follows redirects, then delivers the body in
// pieces with progress, size limit, cancelling, a cut connection or a stall as the answer asks.
platform::HttpResponse FakeHttpClient::Transfer(const platform::HttpRequest& request) {
    constexpr int kMaxRedirects = 5;
    std::string url = request.url;
    for (int hop = 0;; ++hop) {
        ServedAnswer answer;
        {
            std::lock_guard lock(lock_);
            // Recorded before the lookup, so an address without an answer shows up in the list as
            // well.
            requested_.push_back(url);
            limits_.push_back(request.sizeLimit);
            const auto found = answers_.find(url);
            if (found == answers_.end()) {
                return Failed(platform::HttpFailure::Connect, "no answer for " + url);
            }
            // A copy, so the lock is free during the transfer and a test can change the answers
            // meanwhile.
            answer = found->second;
        }
        platform::HttpResponse response;
        response.status = answer.status;
        response.statusText = "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason;
        response.finalUrl = url;
        // A redirect status without a location is treated as a final answer, body included.
        if (IsRedirect(answer.status) && !answer.location.empty()) {
            const std::string next = Resolve(url, answer.location);
            // Hops 0 to 4 may each follow a redirect; a sixth one, met at hop 5, fails. This also
            // ends a ring of addresses.
            if (hop >= kMaxRedirects) {
                return Failed(platform::HttpFailure::Redirects, "more than five redirects");
            }
            if (!platform::IsHttpUrl(next)) {
                return Failed(platform::HttpFailure::Redirects, "a redirect to another scheme");
            }
            url = next;
            continue;
        }

        // The final answer's headers are in: the transfer starts.
        const std::uint64_t limit = request.sizeLimit;
        const bool announced = answer.announced && !answer.endless;
        // A total of 0 tells the progress callback that the size is not known.
        const std::uint64_t total = announced ? answer.body.size() : 0;
        const auto tooLarge = [&response] {
            response.failure = platform::HttpFailure::TooLarge;
            response.error = "the body passed the size limit";
            response.body.clear();
            return response;
        };
        // An announced size is refused before the first progress call; an unannounced one fails in
        // the loop at the piece that passes the limit. A limit of 0 means none.
        if (limit != 0 && total > limit) {
            return tooLarge();
        }
        if (request.onProgress) {
            request.onProgress(0, total);
        }
        const std::size_t sent = answer.endless    ? std::string::npos
                                 : answer.cutAfter ? std::min(*answer.cutAfter, answer.body.size())
                                                   : answer.body.size();
        // The division rounds down, so 10 bytes in 3 pieces arrive as 3, 3, 3 and 1. Both maxima
        // guard the edges: 0 pieces count as 1, and a body shorter than the number of pieces goes
        // byte by byte. An endless answer repeats its whole body as one piece.
        const std::size_t piece =
            answer.endless ? answer.body.size()
                           : std::max<std::size_t>(
                                 1, answer.body.size() / std::max<std::size_t>(1, answer.pieces));
        std::size_t done = 0;
        while (done < sent && piece != 0) {
            if (request.stop.stop_requested()) {
                return Failed(platform::HttpFailure::Cancelled, "cancelled");
            }
            const std::size_t n = answer.endless ? piece : std::min(piece, sent - done);
            // Tested before the bytes are added: with a limit of 5 and pieces of 3, the second
            // piece would make 6 and is refused.
            if (limit != 0 && done + n > limit) {
                return tooLarge();
            }
            response.body.append(answer.endless ? answer.body : answer.body.substr(done, n));
            done += n;
            if (request.onProgress) {
                request.onProgress(done, total);
            }
        }
        if (answer.stall) {
            std::unique_lock lock(lock_);
            ++stalls_;
            stallSeen_.notify_all();
            std::condition_variable_any wake;
            // The predicate is never true, so only a stop request ends the wait. A request without
            // a usable stop token would hang here. The lock is released while waiting, so the
            // client's other calls go on working.
            wake.wait(lock, request.stop, [] { return false; });
            return Failed(platform::HttpFailure::Cancelled, "cancelled");
        }
        // An announced body of 10 cut after 4 fails here. Without an announced size the short body
        // cannot be told from a whole one and passes.
        if (announced && done < total) {
            return Failed(platform::HttpFailure::Transfer,
                          "the connection closed before the whole body arrived");
        }
        if (!response.Ok()) {
            // An HTTP error status is still an answer: the body stays and the status line serves
            // as the error text.
            response.error = response.statusText;
        }
        return response;
    }
}

void FakeHttpClient::Serve(const std::string& url, const std::string& body) {
    ServedAnswer answer;
    answer.body = body;
    Serve(url, std::move(answer));
}

void FakeHttpClient::Serve(const std::string& url, ServedAnswer answer) {
    std::lock_guard lock(lock_);
    answers_[url] = std::move(answer);
}

void FakeHttpClient::Forget(const std::string& url) {
    std::lock_guard lock(lock_);
    answers_.erase(url);
}

void FakeHttpClient::ForgetAll() {
    std::lock_guard lock(lock_);
    // The record of requests stays; ClearRequests is its counterpart and leaves the answers in
    // place.
    answers_.clear();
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

std::vector<std::uint64_t> FakeHttpClient::RequestedLimits() const {
    std::lock_guard lock(lock_);
    return limits_;
}

void FakeHttpClient::ClearRequests() {
    std::lock_guard lock(lock_);
    // Urls and limits are written in pairs and cleared together, so the same index in both lists
    // means the same request.
    requested_.clear();
    limits_.clear();
}

void FakeHttpClient::WaitForStall() {
    std::unique_lock lock(lock_);
    // Lets a test cancel at a moment when the transfer is known to hang. The count is not lowered,
    // so after the first stall later calls return at once.
    stallSeen_.wait(lock, [this] { return stalls_ > 0; });
}

}  // namespace hxz::fake

namespace hxz::fake {

void FakeBrowserData::ClearCache(ClearedAnswer done) {
    calls.push_back("cache");
    // The answer comes either during the call or later from the queue, so callers must cope with
    // both. When posted, it is the value at the time of the call, and a later change of
    // cacheAnswer has no effect on it.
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
    // Runs when the queue is next worked off; if Run has already ended, Post drops it and done is
    // not called.
    app_.Post(std::move(done));
}

}  // namespace hxz::fake
