// Fake backend: records what the launcher asked for, lets a test fire events, answer message
// boxes and advance a fake clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

    FakeControlBase state;
    std::map<Picture, std::string> pictures;
    bool autoSize = false;
    int repaints = 0;
    std::string hint;
    const std::map<std::string, std::pair<int, int>>& decodable;
};

class FakeWebBrowser : public platform::WebBrowser {
public:
    explicit FakeWebBrowser(const platform::Rect& bounds, platform::NativeWindow handle)
        : state(bounds), handle_(handle) {}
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
    std::string PageSource() override { return pageSource; }
    std::string ElementValueByName(const std::string& name) override { return elementValues[name]; }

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

protected:
    void Open(const std::string& address) override { navigations.push_back(address); }
    void Reload() override { ++refreshes; }
    std::string PageAddress() const override { return LocationUrl(); }
    bool PageCommitted() const override { return committed; }

private:
    platform::NativeWindow handle_;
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
    // Clicks the item with that caption.
    void Click(const std::string& caption);

    std::vector<Item> items;
    int popups = 0;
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

    // The user or another program moves the window.
    void MoveBy(int dx, int dy);

    std::uint32_t color = 0;
    bool colorKeyed = false;
    std::string layeredPicture;
    std::uint8_t layeredAlpha = 0;
    int dragMoves = 0;
    bool topMost = false;
    std::vector<FakeLabel*> labels;
    std::vector<FakeImageButton*> buttons;
    std::vector<FakeWebBrowser*> browsers;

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
    void Minimize() override { minimized = true; }
    void Restore() override {
        minimized = false;
        ++restores;
    }
    std::unique_ptr<platform::TrayIcon> CreateTrayIcon() override;
    std::unique_ptr<platform::PopupMenu> CreatePopupMenu() override;
    bool TopLevelWindowExists(const std::string& className) const override;
    void Run() override;
    void Terminate() override { terminated = true; }
    bool Terminated() const override { return terminated; }
    platform::MsgResult ShowMessageBox(const platform::MessageBoxSpec& box) override;
    std::unique_ptr<platform::Timer> CreateTimer(std::function<void()> onTimer) override;
    std::uint16_t AddGlobalAtom(const std::string& name) override;
    bool RegisterHotKey(int id, std::uint32_t modifiers, std::uint32_t virtualKey) override;
    void UnregisterHotKey(int id) override;
    void SetMessageFilter(platform::MessageFilter filter) override {
        messageFilter = std::move(filter);
    }
    bool InstallMessageHook(platform::MessageHook hook) override;
    void RemoveMessageHook() override;
    bool IsSelfOrDescendant(platform::NativeWindow window,
                            platform::NativeWindow ancestor) const override;
    void Post(std::function<void()> task) override { posted.push_back(std::move(task)); }

    // Test controls.
    // Advances the clock, firing due timers in order (through Dispatch, as a backend does).
    void AdvanceClock(std::uint64_t ms);
    void RunPosted();
    // Sends a message through the filter; true when the filter handled it.
    bool SendThroughFilter(const platform::Message& message);
    // Asks the installed hook; true when it swallowed the message.
    bool SendThroughHook(const platform::Message& message);
    void DispatchEvent(const std::function<void()>& callback) { Dispatch(callback); }
    std::uint64_t Now() const { return clock_.now; }

    // Records.
    std::vector<std::string> createdClasses;
    // Z-order and foreground calls, e.g. "top:TDLGBG", "topmost:Tkplloginfrm", "foreground:TDLGBG".
    std::vector<std::string> windowCalls;
    platform::NativeWindow foreground = 0;
    bool foregroundRefused = false;
    platform::Rect screen{0, 0, 1366, 768};
    bool minimized = false;
    int restores = 0;
    std::vector<FakeTrayIcon*> trayIcons;
    std::vector<FakePopupMenu*> popupMenus;
    // Decoded sizes of known picture bytes; unknown bytes fail to decode.
    std::map<std::string, std::pair<int, int>> pictureSizes;
    std::vector<platform::MessageBoxSpec> messageBoxes;
    std::deque<platform::MsgResult> messageBoxAnswers;  // default answer: Ok / No
    // Runs as each box opens, before it is answered.
    std::function<void(const platform::MessageBoxSpec&)> onMessageBox;
    std::map<int, std::uint32_t> hotKeys;  // id -> virtual key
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
    std::vector<FakeTimer*> timers;
    std::vector<FakeForm*> forms;

protected:
    std::unique_ptr<platform::Form> NewForm(const platform::FormSpec& design) override;
    void MainFormChanged() override {}

private:
    FakeClock& clock_;
    platform::NativeWindow nextHandle_ = 0x1000;
};

class FakeSystem : public platform::System {
public:
    explicit FakeSystem(FakeClock& clock) : clock_(clock) {}

    std::string TempFolder() override { return tempFolder; }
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
    void DebugOutput(const std::string& text) override { debugLines.push_back(text); }
    std::string ToLogEncoding(const std::string& utf8) override { return utf8; }
    void MaskFloatingPointExceptions() override { ++fpuMasked; }
    char PathDelimiter() const override { return '/'; }
    bool ShellOpen(const std::string& verb, const std::string& file, const std::string& parameters,
                   const std::string& folder, platform::NativeWindow owner) override {
        shellOpens.push_back({verb, file, parameters, folder, owner});
        return true;
    }

    struct ShellCall {
        std::string verb, file, parameters, folder;
        platform::NativeWindow owner;
    };
    std::vector<ShellCall> shellOpens;
    std::string tempFolder = "/tmp/";
    std::string programPath = "/opt/hxz/hxzlogin";
    std::uint32_t processId = 4242;
    platform::LocalTime localTime{2026, 12, 15, 9, 5, 7};
    std::uint32_t randomValue = 12345;
    std::string desktopFolder = "/home/user/Desktop";
    std::vector<platform::ShellLinkSpec> shellLinks;
    std::vector<std::string> debugLines;
    int seeded = 0;
    int fpuMasked = 0;

private:
    FakeClock& clock_;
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
    platform::Platform platform{app, sys, profiles, resources, machine, *crypto, *xml};
};

}  // namespace hxz::fake
