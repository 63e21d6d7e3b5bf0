// Fake backend: records what the launcher asked for, lets a test fire events, answer message
// boxes and advance a fake clock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "ServedAnswer.h"
#include "platform/Controls.h"
#include "platform/IniText.h"
#include "platform/Platform.h"

namespace hxz::fake {

class FakeApplication;

class FakeControlBase {
public:
    explicit FakeControlBase(const platform::Rect& bounds) : bounds_(bounds) {}
    platform::Rect bounds_;
    bool visible_ = true;
    bool focused_ = false;  // asked for the focus; the fake keeps no focus order
};

#define HXZ_FAKE_CONTROL_METHODS                            \
    void SetBounds(const platform::Rect& bounds) override { \
        state.bounds_ = bounds;                             \
    }                                                       \
    platform::Rect Bounds() const override {                \
        return state.bounds_;                               \
    }                                                       \
    void SetVisible(bool visible) override {                \
        state.visible_ = visible;                           \
    }                                                       \
    bool Visible() const override {                         \
        return state.visible_;                              \
    }

#define HXZ_FAKE_FOCUS_METHODS       \
    void Focus() override {          \
        state.focused_ = true;       \
    }                                \
    bool HasFocus() const override { \
        return state.focused_;       \
    }

class FakeLabel : public platform::Label {
public:
    FakeLabel(const platform::Rect& bounds, const platform::FontSpec& f) : state(bounds), font(f) {}
    HXZ_FAKE_CONTROL_METHODS
    void SetCaption(const std::string& caption) override { text = caption; }
    std::string Caption() const override { return text; }

    FakeControlBase state;
    platform::FontSpec font;
    std::string text;
};

class FakeImageButton : public platform::ImageButton {
public:
    FakeImageButton(const platform::Rect& bounds,
                    const std::map<std::string, std::pair<int, int>>& sizes)
        : state(bounds), decodable(sizes) {}
    HXZ_FAKE_CONTROL_METHODS
    bool SetPicture(Picture which, const std::string& imageBytes) override;
    void SetAutoSize(bool on) override;
    void Repaint() override { ++repaints; }
    void SetHint(const std::string& text) override { hint = text; }
    void SetPassesPointer(bool on) override { passesPointer = on; }
    // A mouse button released at a point of the button, whose top-left corner is at origin
    // on the screen.
    void MouseUp(int button, platform::Point at, platform::Point origin);

    FakeControlBase state;
    std::map<Picture, std::string> pictures;
    bool autoSize = false;
    int repaints = 0;
    std::string hint;
    bool passesPointer = false;
    const std::map<std::string, std::pair<int, int>>& decodable;
};

class FakeWebBrowser : public platform::WebBrowser {
public:
    FakeWebBrowser(FakeApplication& app, const platform::Rect& bounds,
                   platform::NativeWindow handle)
        : state(bounds), app_(app), handle_(handle) {}
    HXZ_FAKE_CONTROL_METHODS
    void Stop() override { ++stops; }
    bool Busy() const override { return busy; }
    int ReadyState() const override { return readyState; }
    void SetSilent(bool on) override { silent = on; }
    void SetHostUi(const platform::BrowserHostUi& ui) override { hostUi = ui; }
    void Focus() override { ++focuses; }
    platform::NativeWindow Handle() const override { return handle_; }
    std::string LocationUrl() const override {
        return navigations.empty() ? "" : navigations.back();
    }
    // Answers through the application's posted tasks (RunPosted), as from the loop.
    void PageSource(TextAnswer done) override;
    void ElementValueByName(const std::string& name, ValueAnswer done) override;
    // The engine begins or completes a download: reported as the backends report theirs.
    void BeginDownload() {
        NoteDownloadBegun();
        if (auto handler = onDownloadBegin) {
            handler();
        }
    }
    void CompleteDownload() {
        if (!NoteDownloadComplete()) {
            return;
        }
        if (auto handler = onDownloadComplete) {
            handler();
        }
    }

    FakeControlBase state;
    std::vector<std::string> navigations;
    // Reloads of the page shown (a refresh of a page that never committed navigates again).
    int refreshes = 0;
    bool committed = true;
    int stops = 0;
    int focuses = 0;
    bool busy = false;
    int readyState = 0;
    bool silent = false;
    platform::BrowserHostUi hostUi;
    std::string pageSource;
    std::map<std::string, std::string> elementValues;
    // The browser whose web process this one was made to share; none for a browser of its own.
    const platform::WebBrowser* sharesWith = nullptr;

protected:
    void Open(const std::string& address) override { navigations.push_back(address); }
    void Reload() override { ++refreshes; }
    std::string PageAddress() const override { return LocationUrl(); }
    bool PageCommitted() const override { return committed; }

private:
    FakeApplication& app_;
    platform::NativeWindow handle_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

class FakeProgressBar : public platform::ProgressBar {
public:
    explicit FakeProgressBar(const platform::Rect& bounds) : state(bounds) {}
    HXZ_FAKE_CONTROL_METHODS
    void SetRange(int minimum, int maximum) override {
        min = minimum;
        max = maximum;
        position = platform::ClampPosition(position, min, max);
    }
    void SetPosition(int p) override { position = platform::ClampPosition(p, min, max); }
    int Minimum() const override { return min; }
    int Maximum() const override { return max; }
    int Position() const override { return position; }

    FakeControlBase state;
    int min = 0;
    int max = 100;
    int position = 0;
};

class FakeCheckBox : public platform::CheckBox {
public:
    explicit FakeCheckBox(const platform::Rect& bounds) : state(bounds) {}
    HXZ_FAKE_CONTROL_METHODS
    HXZ_FAKE_FOCUS_METHODS
    void SetCaption(const std::string& text) override { caption = text; }
    std::string Caption() const override { return caption; }
    void SetChecked(bool on) override { checked = on; }
    bool Checked() const override { return checked; }
    // The user clicks the box.
    void Click();

    FakeControlBase state;
    std::string caption;
    bool checked = false;
    FakeApplication* app = nullptr;
};

class FakeEdit : public platform::Edit {
public:
    explicit FakeEdit(const platform::Rect& bounds) : state(bounds) {}
    HXZ_FAKE_CONTROL_METHODS
    HXZ_FAKE_FOCUS_METHODS
    void SetText(const std::string& value) override;
    std::string Text() const override { return text; }
    // The user types text at the end.
    void Type(const std::string& typed) { SetText(text + typed); }

    FakeControlBase state;
    std::string text;
    FakeApplication* app = nullptr;
};

class FakeButton : public platform::Button {
public:
    explicit FakeButton(const platform::Rect& bounds) : state(bounds) {}
    HXZ_FAKE_CONTROL_METHODS
    HXZ_FAKE_FOCUS_METHODS
    void SetCaption(const std::string& text) override { caption = text; }
    std::string Caption() const override { return caption; }
    void SetDefault(bool on) override { isDefault = on; }
    void SetCancel(bool on) override { isCancel = on; }
    void SetEnabled(bool on) override { enabled = on; }
    bool Enabled() const override { return enabled; }
    // The user clicks the button; a disabled button takes no click.
    void Click();

    FakeControlBase state;
    std::string caption;
    bool isDefault = false;
    bool isCancel = false;
    bool enabled = true;
    FakeApplication* app = nullptr;
};

class FakeMemo : public platform::Memo {
public:
    explicit FakeMemo(const platform::Rect& bounds) : state(bounds) {}
    HXZ_FAKE_CONTROL_METHODS
    HXZ_FAKE_FOCUS_METHODS
    void SetText(const std::string& value) override { text = value; }
    std::string Text() const override { return text; }
    void AppendLine(const std::string& line) override { text += line + "\n"; }

    FakeControlBase state;
    std::string text;
};

class FakePicture : public platform::Picture {
public:
    explicit FakePicture(const platform::Rect& bounds, FakeApplication& app)
        : state(bounds), app_(app) {}
    HXZ_FAKE_CONTROL_METHODS
    bool Load(const std::string& imageBytes) override;
    int ImageWidth() const override { return width; }
    int ImageHeight() const override { return height; }
    std::vector<Frame> Frames() const override { return frames; }
    void ShowFrame(int index) override { shown = index; }
    int ShownFrame() const override { return shown; }
    // The user presses a mouse button on the picture, or double clicks it as a backend reports
    // that: press, press, double click.
    void Press(int button, int x = 0, int y = 0);
    void DoubleClick();

    FakeControlBase state;
    std::string image;
    int width = 0;
    int height = 0;
    std::vector<Frame> frames;
    int shown = 0;

private:
    FakeApplication& app_;
};

#undef HXZ_FAKE_CONTROL_METHODS

class FakePopupMenu : public platform::PopupMenu {
public:
    struct Item {
        std::string caption;
        std::string shortcut;
        std::function<void()> onClick;
        bool separator = false;
    };
    int AddItem(const std::string& caption, const std::string& shortcutText,
                std::function<void()> onClick) override;
    void AddSeparator() override { items.push_back({"-", "", nullptr, true}); }
    void SetItemCaption(int index, const std::string& caption) override {
        items.at(index).caption = caption;
    }
    std::string ItemCaption(int index) const override { return items.at(index).caption; }
    int ItemCount() const override { return static_cast<int>(items.size()); }
    void Popup() override { ++popups; }
    void PopupAt(platform::Point screen) override { popupsAt.push_back(screen); }
    // Clicks the item with that caption.
    void Click(const std::string& caption);

    std::vector<Item> items;
    int popups = 0;
    std::vector<platform::Point> popupsAt;
};

class FakeTrayIcon : public platform::TrayIcon {
public:
    void SetHint(const std::string& text) override { hint = text; }
    void SetVisible(bool on) override { visible = on; }
    bool Visible() const override { return visible; }
    void SetPopupMenu(platform::PopupMenu* m) override { menu = m; }

    std::string hint;
    bool visible = false;
    platform::PopupMenu* menu = nullptr;
};

class FakeForm : public platform::Form {
public:
    FakeForm(FakeApplication& app, platform::FormSpec design, platform::NativeWindow handle);
    ~FakeForm() override;

    platform::NativeWindow Handle() const override { return handle_; }
    std::string ClassName() const override { return spec_.className; }
    void SetCaption(const std::string& caption) override { spec_.caption = caption; }
    std::string Caption() const override { return spec_.caption; }
    void SetBounds(const platform::Rect& bounds) override { spec_.bounds = bounds; }
    platform::Rect Bounds() const override { return spec_.bounds; }
    void Show() override;
    void Hide() override;
    bool Visible() const override { return visible_; }

    std::unique_ptr<platform::Label> CreateLabel(const platform::Rect& bounds,
                                                 const platform::FontSpec& font) override;
    std::unique_ptr<platform::ImageButton> CreateImageButton(const platform::Rect& bounds) override;
    std::unique_ptr<platform::WebBrowser> CreateWebBrowser(const platform::Rect& bounds) override;
    std::unique_ptr<platform::WebBrowser> CreateWebBrowserSharing(
        const platform::Rect& bounds, platform::WebBrowser& sibling) override;
    std::unique_ptr<platform::ProgressBar> CreateProgressBar(const platform::Rect& bounds) override;
    std::unique_ptr<platform::CheckBox> CreateCheckBox(const platform::Rect& bounds) override;
    std::unique_ptr<platform::Edit> CreateEdit(const platform::Rect& bounds) override;
    std::unique_ptr<platform::Button> CreateButton(const platform::Rect& bounds) override;
    std::unique_ptr<platform::Memo> CreateMemo(const platform::Rect& bounds) override;
    std::unique_ptr<platform::Picture> CreatePicture(const platform::Rect& bounds) override;
    void Maximize(const platform::Rect& bounds) override;
    void Minimize() override;
    void Restore() override;
    platform::WindowState State() const override { return windowState; }
    void SetMinimumSize(int width, int height) override {
        minWidth = width;
        minHeight = height;
    }
    void SetEnabled(bool on) override { enabled = on; }
    bool Enabled() const override { return enabled; }
    void SetTaskbarButton(bool shown) override { taskbarButton = shown; }
    void SendToBottom() override;
    // What the form's hit test answers at a client point.
    platform::HitArea HitTest(int x, int y) const {
        return spec_.hitTest ? spec_.hitTest(x, y) : platform::HitArea::Client;
    }
    void SetColor(std::uint32_t c, bool keyed) override {
        color = c;
        colorKeyed = keyed;
    }
    platform::PictureResult SetLayeredPicture(const std::string& pngBytes,
                                              std::uint8_t constantAlpha, int& width,
                                              int& height) override;
    void BeginDragMove() override { ++dragMoves; }
    void BringToTop() override;
    void SetTopMost(bool on) override;
    bool IsForeground() const override;
    bool SetForeground() override;

    // The user presses mouse button at client point (x, y) and lets go at (x + dx, y + dy), as
    // the backends report it: where the hit test answers an edge or a corner the drag sizes the
    // form, whatever lies there; otherwise the topmost visible control at the point takes the
    // press (a picture reports it, an image button reports the release and clicks when that is
    // over it too), unless it is an image button that passes the pointer; a press the controls
    // leave moves the form on its caption and goes to the form elsewhere.
    void UserPress(int button, int x, int y, int dx = 0, int dy = 0);
    // The user double clicks the left button at client point (x, y).
    void UserDoubleClick(int x, int y);
    // The user or another program moves the window.
    void MoveBy(int dx, int dy);
    // The user drags the window by that much and lets go: the move and its end.
    void UserMove(int dx, int dy);
    // The user minimises the window (a key or the system menu); the form may refuse.
    void UserMinimize();
    // The system asks for command; its own handling follows unless the form declines it (a
    // maximise takes the bounds the form answers, else the first work area). True when the
    // system's handling ran.
    bool SystemRequest(platform::SystemCommand command);

    std::uint32_t color = 0;
    bool colorKeyed = false;
    std::string layeredPicture;
    std::uint8_t layeredAlpha = 0;
    int dragMoves = 0;
    bool topMost = false;
    std::vector<FakeLabel*> labels;
    std::vector<FakeImageButton*> buttons;
    std::vector<FakeWebBrowser*> browsers;
    std::vector<FakeProgressBar*> progressBars;
    std::vector<FakeCheckBox*> checkBoxes;
    std::vector<FakeEdit*> edits;
    std::vector<FakeButton*> pushButtons;
    std::vector<FakeMemo*> memos;
    std::vector<FakePicture*> pictures;
    platform::WindowState windowState = platform::WindowState::Normal;
    platform::Rect normalBounds;
    int minWidth = 0;
    int minHeight = 0;
    bool enabled = true;
    bool taskbarButton = true;
    int modalLoops = 0;

protected:
    // The test's whileModal runs as the loop; the loop ends when it returns.
    void RunModalLoop(const bool& done) override;
    void WakeModalLoop() override;

private:
    FakeApplication& app_;
    platform::FormSpec spec_;
    platform::NativeWindow handle_;
    bool visible_ = false;
};

class FakeTimer : public platform::Timer {
public:
    FakeTimer(FakeApplication& app, std::function<void()> onTimer);
    ~FakeTimer() override;
    // The interval elapsed: runs the handler by the seam's timer rules. The handler may
    // switch the timer off, re-arm it or destroy it.
    void Tick() { Elapsed(); }

    bool armed = false;
    std::uint64_t nextDue = 0;

protected:
    void Arm(std::uint32_t ms) override;
    void Disarm() override { armed = false; }

private:
    FakeApplication& app_;
};

struct FakeClock {
    std::uint64_t now = 1000;  // milliseconds; the tick is its low 32 bits
};

class FakeApplication : public platform::Application {
public:
    explicit FakeApplication(FakeClock& clock) : clock_(clock) {}

    platform::Rect Screen() const override { return screen; }
    std::vector<platform::Rect> WorkAreas() const override { return workAreas; }
    void Minimize() override { minimized = true; }
    void Restore() override {
        minimized = false;
        ++restores;
    }
    void SetTitle(const std::string& text) override { title = text; }
    std::string Title() const override { return title; }
    std::unique_ptr<platform::TrayIcon> CreateTrayIcon() override;
    std::unique_ptr<platform::PopupMenu> CreatePopupMenu() override;
    bool TopLevelWindowExists(const std::string& className) const override;
    void Run() override;
    void Terminate() override;
    bool Terminated() const override { return terminated; }
    platform::MsgResult ShowMessageBox(const platform::MessageBoxSpec& box) override;
    std::unique_ptr<platform::Timer> CreateTimer(std::function<void()> onTimer) override;
    int HotKeyId(const std::string& name) override;
    bool RegisterHotKey(int id, std::uint32_t modifiers, std::uint32_t virtualKey) override;
    void UnregisterHotKey(int id) override;
    void SetMessageFilter(platform::MessageFilter filter) override {
        messageFilter = std::move(filter);
    }
    bool InstallMessageHook(platform::MessageHook hook) override;
    void RemoveMessageHook() override;
    bool IsSelfOrDescendant(platform::NativeWindow window,
                            platform::NativeWindow ancestor) const override;
    // From any thread.
    void Post(std::function<void()> task) override;

    // Test controls.
    // Advances the clock, firing due timers in order (through Dispatch, as a backend does).
    void AdvanceClock(std::uint64_t ms);
    void RunPosted();
    // Sends a message through the filter; true when the filter handled it.
    bool SendThroughFilter(const platform::QueuedMessage& message);
    // Asks the installed hook; true when it swallowed the message.
    bool SendThroughHook(const platform::QueuedMessage& message);
    void DispatchEvent(const std::function<void()>& callback) { Dispatch(callback); }
    // The loop of its own (ownLoop) until done is set or the application ends.
    void RunLoop(const bool& done);
    std::uint64_t Now() const { return clock_.now; }

    // Records.
    std::vector<std::string> createdClasses;
    // Z-order and foreground calls, e.g. "top:TDLGBG", "topmost:Tkplloginfrm", "foreground:TDLGBG".
    std::vector<std::string> windowCalls;
    platform::NativeWindow foreground = 0;
    bool foregroundRefused = false;
    platform::Rect screen{0, 0, 1366, 768};
    std::vector<platform::Rect> workAreas{{0, 0, 1366, 728}};
    // What happens while a form's modal loop runs; by default the loop ends at once.
    std::function<void(FakeForm&)> whileModal;
    // Set when Run returns: posts are dropped from then on.
    bool loopEnded = false;
    bool minimized = false;
    int restores = 0;
    std::string title;
    std::vector<FakeTrayIcon*> trayIcons;
    std::vector<FakePopupMenu*> popupMenus;
    // Decoded sizes of known picture bytes; unknown bytes fail to decode.
    std::map<std::string, std::pair<int, int>> pictureSizes;
    // Frame delays of known animated picture bytes; others decode as one still frame.
    std::map<std::string, std::vector<int>> pictureFrames;
    std::vector<platform::MessageBoxSpec> messageBoxes;
    std::deque<platform::MsgResult> messageBoxAnswers;  // default answer: Ok / No
    // Runs as each box opens, before it is answered.
    std::function<void(const platform::MessageBoxSpec&)> onMessageBox;
    std::map<int, std::uint32_t> hotKeys;  // id -> virtual key
    std::map<std::string, int> hotKeyIds;  // lower-case name -> id, the first 0x123
    int hotKeyRegistrations = 0;
    int hotKeyUnregistrations = 0;
    bool hotKeyRefused = false;
    int hookInstalls = 0;
    int hookRemovals = 0;
    platform::MessageHook hook;
    platform::MessageFilter messageFilter;
    std::vector<std::function<void()>> posted;
    std::vector<std::string> existingTopLevelClasses;
    std::map<platform::NativeWindow, platform::NativeWindow> parents;  // child -> parent
    bool terminated = false;
    int runCount = 0;
    // What happens while the loop "runs"; by default the loop ends at once.
    std::function<void(FakeApplication&)> whileRunning;
    // Without whileRunning and whileModal, Run and the modal loops run a loop of their own:
    // they take posted tasks, also from other threads, and fire timers as their times come by
    // the steady clock, moving the fake clock along, until the loop ends.
    bool ownLoop = false;
    std::vector<FakeTimer*> timers;
    std::vector<FakeForm*> forms;

protected:
    std::unique_ptr<platform::Form> NewForm(const platform::FormSpec& design) override;
    void MainFormChanged() override {}

private:
    FakeClock& clock_;
    platform::NativeWindow nextHandle_ = 0x1000;
    std::mutex postLock_;
    std::condition_variable postArrived_;
};

// What FakeSystem::ExitProcessNow throws in place of ending the process: a test catches it
// and reads the code.
struct FakeProcessExit {
    int code;
};

class FakeSystem : public platform::System {
public:
    explicit FakeSystem(FakeClock& clock) : clock_(clock) {}

    std::string TempFolder() override { return tempFolder; }
    // The state folder: stateFolder, or the temporary folder when it is empty.
    std::string StateFolder() override { return stateFolder.empty() ? tempFolder : stateFolder; }
    bool SamePath(const std::string& a, const std::string& b) override { return a == b; }
    std::string ProgramPath() override { return programPath; }
    std::uint32_t ProcessId() override { return processId; }
    std::uint32_t TickCount() override { return static_cast<std::uint32_t>(clock_.now); }
    platform::LocalTime Now() override { return localTime; }
    void SeedRandom() override { ++seeded; }
    std::uint32_t Random(std::uint32_t range) override {
        return range == 0 ? 0 : randomValue % range;
    }
    std::string ExpandEnvironment(const std::string& text) override { return text; }
    std::string DesktopFolder() override { return desktopFolder; }
    void WriteShellLink(const platform::ShellLinkSpec& link) override {
        shellLinks.push_back(link);
    }
    void DebugOutput(const std::string& text) override {
        debugLines.push_back(text);
        if (onDebugOutput) {
            onDebugOutput(text);
        }
    }
    std::string ToLogEncoding(const std::string& utf8) override { return utf8; }
    void MaskFloatingPointExceptions() override { ++fpuMasked; }
    char PathDelimiter() const override { return pathDelimiter; }
    // Records the start; answers startResult (0: the start failed).
    std::uint32_t StartHidden(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& folder) override;
    // Throws FakeProcessExit.
    [[noreturn]] void ExitProcessNow(int code) override;
    // Records how many starts came before it.
    void PrepareAbruptEnd() override;
    // The file operations work on real files, UTF-8 for text; tests give them fresh folders.
    void WriteTextFile(const std::string& path, const std::string& utf8Text) override;
    void WriteBinaryFile(const std::string& path, std::string_view bytes) override;
    void WriteProgramFile(const std::string& path, std::string_view bytes) override;
    bool FileExists(const std::string& path) override;
    bool CopyFileTo(const std::string& from, const std::string& to) override;
    bool MoveFileOver(const std::string& from, const std::string& to) override;
    bool RemoveFile(const std::string& path) override;
    // Makes a uniquely named file beside path and removes it, as the real backends do (on
    // Windows a read-only file also answers false); false at once in a readOnlyFolders folder.
    bool CanReplaceFile(const std::string& path) override;
    void LowerCurrentThreadPriority() override {
        loweredThreads.push_back(std::this_thread::get_id());
    }

    struct StartCall {
        std::string program;
        std::vector<std::string> arguments;
        std::string folder;
    };
    // Starts so far; read them once the starting threads are done.
    std::vector<StartCall> Starts() const {
        std::lock_guard lock(startsLock_);
        return starts_;
    }
    std::uint32_t startResult = 7000;
    // For each PrepareAbruptEnd, the number of starts made before it.
    std::vector<std::size_t> abruptEndsAfterStarts;

    // The delimiter that joins and splits paths.
    char pathDelimiter = '/';
    std::string tempFolder = "/tmp/";
    std::string stateFolder;
    std::string programPath = "/opt/hxz/hxzlogin";
    std::uint32_t processId = 4242;
    platform::LocalTime localTime{2026, 12, 15, 9, 5, 7};
    std::uint32_t randomValue = 12345;
    std::string desktopFolder = "/home/user/Desktop";
    // Runs after each debugger line (a test may throw from it).
    std::function<void(const std::string&)> onDebugOutput;
    std::vector<platform::ShellLinkSpec> shellLinks;
    std::vector<std::string> debugLines;
    // Files a running program holds open: they cannot be removed, as on Windows.
    std::set<std::string> filesInUse;
    // Folders, with their trailing delimiter, that take no new file from anyone, as on a
    // read-only mount: CanReplaceFile answers false there. (The tests run as root, whom a
    // folder's permission bits do not stop.)
    std::set<std::string> readOnlyFolders;
    int seeded = 0;
    int fpuMasked = 0;
    // Threads that lowered their priority; read once those threads are done.
    std::vector<std::thread::id> loweredThreads;

private:
    FakeClock& clock_;
    mutable std::mutex startsLock_;
    std::vector<StartCall> starts_;
};

// Writes scripts as real files and starts them through the fake system in the form the real
// backend of the chosen kind uses (a shell script through /bin/sh, a batch file itself); records
// every open and program start; keeps autostart entries in memory.
class FakeShell : public platform::Shell {
public:
    explicit FakeShell(FakeSystem& sys) : sys_(sys) {}

    platform::ScriptKind Scripts() const override { return scriptKind; }
    void WriteScript(const std::string& path, const std::vector<std::string>& lines) override;
    std::uint32_t StartScript(const std::string& path, const std::vector<std::string>& arguments,
                              const std::string& folder) override;
    // Each records the call and answers true, except for what the seam refuses (an address
    // without "://", a program named by an address).
    bool OpenAddress(const std::string& address, platform::NativeWindow owner) override;
    bool StartProgram(const std::string& program, const std::string& parameters,
                      const std::string& folder, platform::NativeWindow owner) override;
    bool OpenFolder(const std::string& folder, platform::NativeWindow owner) override;
    bool OpenHostsFile(platform::NativeWindow owner) override;
    bool AutostartMayRunFromTempFolder() const override { return autostartFromTempFolder; }
    // An entry without parameters whose program is the one asked for.
    bool AutostartStartsOnly(const std::string& name, const std::string& program) override;
    bool SetAutostart(const std::string& name, const std::string& program,
                      const std::string& parameters) override;
    bool ClearAutostart(const std::string& name) override;

    enum class Action { Address, Program, Folder, HostsFile };
    struct Call {
        Action action;
        std::string file, parameters, folder;
        platform::NativeWindow owner;
    };
    // What was opened or started, in order (refused calls included).
    std::vector<Call> opens;
    // Batch makes the launcher write batch scripts, as on Windows.
    platform::ScriptKind scriptKind = platform::ScriptKind::Shell;
    struct AutostartEntry {
        std::string program, parameters;
        bool operator==(const AutostartEntry&) const = default;
    };
    std::map<std::string, AutostartEntry> autostart;
    // Set and clear fail while set, as for a user without the rights.
    bool refuseAutostart = false;
    // False: the temporary folder is shared with other users, as below /tmp.
    bool autostartFromTempFolder = true;

private:
    FakeSystem& sys_;
};

class FakeResources : public platform::Resources {
public:
    std::optional<std::string> Find(const std::string& name) const override;
    std::map<std::string, std::string> items;  // by name as given; looked up ignoring case
};

class FakeMachine : public platform::Machine {
public:
    std::vector<platform::AdapterRecord> Adapters() override;
    platform::TimeZoneFacts TimeZone() override;
    std::string FormatShortDate(int year, int month, int day) override;
    std::string FormatLongTime(int hour, int minute, int second) override;
    std::vector<platform::DriveFacts> FixedDrives() override { return drives; }

    std::vector<platform::AdapterRecord> adapters;
    bool adaptersFail = false;
    platform::TimeZoneFacts timeZone{-480, 0, -60, "China Standard Time", "China Daylight Time",
                                     true};
    bool timeZoneFails = false;
    std::vector<platform::DriveFacts> drives;
};

// Registry values in memory, by root, key and name; key and name compare as written.
class FakeRegistry : public platform::Registry {
public:
    std::optional<std::string> ReadString(platform::RegistryRoot root, const std::string& key,
                                          const std::string& name) override;
    std::optional<std::uint32_t> ReadNumber(platform::RegistryRoot root, const std::string& key,
                                            const std::string& name) override;
    bool WriteString(platform::RegistryRoot root, const std::string& key, const std::string& name,
                     const std::string& value) override;
    bool WriteNumber(platform::RegistryRoot root, const std::string& key, const std::string& name,
                     std::uint32_t value) override;
    bool DeleteValue(platform::RegistryRoot root, const std::string& key,
                     const std::string& name) override;
    // Keys made by PutKey and keys that hold values, with every key above them; sorted.
    std::vector<std::string> SubKeyNames(platform::RegistryRoot root,
                                         const std::string& key) override;

    using Value = std::variant<std::string, std::uint32_t>;
    using Place = std::tuple<platform::RegistryRoot, std::string, std::string>;
    // Sets a value as another program would have left it.
    void Put(platform::RegistryRoot root, const std::string& key, const std::string& name,
             Value value);
    std::optional<Value> Get(platform::RegistryRoot root, const std::string& key,
                             const std::string& name) const;
    // Makes a key without values, as another program would have left it.
    void PutKey(platform::RegistryRoot root, const std::string& key);
    // Writes and deletions fail while set, as for a user without the rights.
    bool refuseWrites = false;

private:
    mutable std::mutex lock_;
    std::map<Place, Value> values_;
    std::set<std::pair<platform::RegistryRoot, std::string>> keys_;
};

// Plays each address's served answer through as the real clients take it in, or asks a handler
// when one is set; unknown addresses fail with Connect. Keeps the HTTP contract (progress,
// failures, redirects, the size limit, stopping) and records every request it sends.
class FakeHttpClient : public platform::HttpClient {
public:
    platform::HttpResponse Get(const platform::HttpRequest& request) override;

    // Sets a 200 answer with that body, its length announced.
    void Serve(const std::string& url, const std::string& body);
    void Serve(const std::string& url, ServedAnswer answer);
    // The address answers no more.
    void Forget(const std::string& url);
    void ForgetAll();
    // Takes precedence over the table.
    void SetHandler(std::function<platform::HttpResponse(const platform::HttpRequest&)> handler);
    // Every address asked for, redirects included, and the size limit of its request.
    std::vector<std::string> RequestedUrls() const;
    std::vector<std::uint64_t> RequestedLimits() const;
    void ClearRequests();
    // Blocks until a transfer has gone quiet on a stalled answer.
    void WaitForStall();

private:
    platform::HttpResponse Transfer(const platform::HttpRequest& request);

    mutable std::mutex lock_;
    std::condition_variable stallSeen_;
    int stalls_ = 0;
    std::map<std::string, ServedAnswer> answers_;
    std::function<platform::HttpResponse(const platform::HttpRequest&)> handler_;
    std::vector<std::string> requested_;
    std::vector<std::uint64_t> limits_;
};

// Answers each clearing through the application's posted tasks (RunPosted), as from the loop,
// or at once while answerAtOnce is set; records the calls in order.
class FakeBrowserData : public platform::BrowserData {
public:
    explicit FakeBrowserData(FakeApplication& app) : app_(app) {}
    void ClearCache(ClearedAnswer done) override;
    void ClearPageData(std::function<void()> done) override;

    // What a cache clearing answers.
    Cleared cacheAnswer;
    bool answerAtOnce = false;
    // "cache" and "page data", in the order asked.
    std::vector<std::string> calls;

private:
    FakeApplication& app_;
};

// One fake platform with its clock, ready to hand to the launcher. Profile files are real
// files (the portable implementation), so tests see what lands on disk; cryptography and XML
// are the build's own.
struct FakePlatform {
    FakeClock clock;
    FakeApplication app{clock};
    FakeSystem sys{clock};
    platform::PortableProfileFiles profiles;
    FakeResources resources;
    FakeMachine machine;
    // The build's real implementations: both are pure functions of their input.
    std::unique_ptr<platform::Crypto> crypto = platform::CreateSystemCrypto();
    std::unique_ptr<platform::XmlParser> xml = platform::CreateSystemXmlParser();
    FakeRegistry registry;
    FakeHttpClient http;
    FakeBrowserData browserData{app};
    FakeShell shell{sys};
    platform::Platform platform{app,  sys,      profiles, resources,   machine, *crypto,
                                *xml, registry, http,     browserData, shell};
};

}  // namespace hxz::fake
