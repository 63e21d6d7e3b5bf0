// User-interface seam: the application object, forms and timers, in the launcher's own words.
// Backends turn toolkit events into the callbacks below and never decide anything themselves.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace hxz::platform {

class Application;
class Form;
class Label;
class ImageButton;
class WebBrowser;
class ProgressBar;
class CheckBox;
class Edit;
class Button;
class Memo;
class Picture;
class TrayIcon;
class PopupMenu;
struct FontSpec;
enum class PictureResult;

// A periodic timer on the interface thread, with one set of rules for every backend: a new
// interval or a switch from off to on starts a fresh interval; setting what is already set
// changes nothing; an interval of 0 never fires; a tick that arrives while the timer is off,
// or while its own handler still runs (inside a modal loop), is dropped; the handler may
// change or destroy its own timer.
class Timer {
public:
    virtual ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void SetInterval(std::uint32_t ms);
    std::uint32_t Interval() const { return interval_; }
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }

protected:
    Timer(Application& app, std::function<void()> onTimer);
    // Starts the toolkit's periodic timer afresh with ms (never 0), replacing a running one.
    virtual void Arm(std::uint32_t ms) = 0;
    virtual void Disarm() = 0;
    // The toolkit's timer elapsed: runs the handler by the rules above. False when this arming
    // is over (the handler switched the timer off, re-armed or destroyed it); the backend then
    // lets go of its toolkit timer without touching this object again.
    bool Elapsed();

private:
    struct State {
        bool alive = true;
        bool running = false;
        std::uint64_t arming = 0;
    };
    void Update();

    Application& app_;
    std::function<void()> onTimer_;
    std::uint32_t interval_ = 1000;
    bool enabled_ = false;
    std::shared_ptr<State> state_;
};

// A child control placed on a form (browser, label, image button ...).
class Control {
public:
    virtual ~Control() = default;
    virtual void SetBounds(const Rect& bounds) = 0;
    virtual Rect Bounds() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
};

// A control that only keeps its place: stands in where a window has no widget for it yet.
class DetachedControl : public Control {
public:
    explicit DetachedControl(const Rect& bounds) : bounds_(bounds) {}
    void SetBounds(const Rect& bounds) override { bounds_ = bounds; }
    Rect Bounds() const override { return bounds_; }
    void SetVisible(bool visible) override { visible_ = visible; }
    bool Visible() const override { return visible_; }

private:
    Rect bounds_;
    bool visible_ = true;
};

// What a point of a form's client area stands for: the edges and corners resize the form
// with the system's own resize, the caption moves it, the client area is the form's own.
enum class HitArea {
    Client,
    Caption,
    Left,
    Right,
    Top,
    Bottom,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight
};

enum class WindowState { Normal, Minimized, Maximized };

// The system's own requests to change a form's state: the taskbar's window menu, the
// system's keys, a window manager.
enum class SystemCommand { Minimize, Maximize, Restore };

struct FormSpec {
    std::string className;  // window class name, e.g. "Tkplloginfrm"
    std::string caption;
    Rect bounds;  // design position and client size
    bool borderless = true;
    // Asked for every point the pointer is over (client coordinates); none: all Client.
    std::function<HitArea(int x, int y)> hitTest = nullptr;
    // The form stays above its owner and has no taskbar button of its own; none: the
    // application's.
    Form* owner = nullptr;
};

// Events a form reports. Set by the owning window class before the form is shown.
struct FormEvents {
    std::function<void()> onShow;
    std::function<void()> onHide;
    std::function<void()> onActivate;
    // Asked before a user close; set allow to false to keep the window.
    std::function<void(bool& allow)> onCloseQuery;
    std::function<void()> onClose;
    std::function<void()> onMove;
    // A move of the form came to its end: the system's move loop ended, or, where the system
    // reports no end, no further move came for 300 ms.
    std::function<void()> onMoveEnd;
    std::function<void()> onResize;
    // A mouse button went down on the form itself (not on a control): kLeftButton,
    // kRightButton or kMiddleButton (Controls.h).
    std::function<void(int button, int x, int y)> onMouseDown;
    // Minimised, maximised or restored, by the launcher or by the user.
    std::function<void()> onStateChange;
    // Asked before the user or the system minimises the form (not the launcher's Minimize);
    // set allow to false to leave the form where it is.
    std::function<void(bool& allow)> onMinimizeQuery;
    // The system asks to minimise, maximise or restore the form; runDefault (true on entry)
    // false keeps the system's own handling from running. Where the system only reports such
    // a change after making it (a window manager under X), the form reports it once it has
    // happened, and runDefault is not read.
    std::function<void(SystemCommand command, bool& runDefault)> onSystemCommand;
    // Asked where the system maximises the form by itself (its own maximise, not the
    // launcher's Maximize); bounds hold the system's choice on entry. Systems whose window
    // manager decides the maximised size do not ask.
    std::function<void(Rect& bounds)> onMaximizedBounds;
};

class Form {
public:
    Form(Application& owner, Form* ownerForm) : owner_(owner), ownerForm_(ownerForm) {}
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    virtual NativeWindow Handle() const = 0;
    virtual std::string ClassName() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string Caption() const = 0;
    virtual void SetBounds(const Rect& bounds) = 0;
    virtual Rect Bounds() const = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool Visible() const = 0;
    // Closes the form as the user would; closing the main form ends the message loop.
    // Asks onCloseQuery, hides, reports onClose; a modal form ends its modal loop with the
    // result Cancel unless EndModal gave one. The same for every backend.
    void Close();

    // Shows the form and runs a message loop until EndModal or Close; meanwhile the owner
    // (FormSpec::owner) takes no input. Returns the result given to EndModal.
    int ShowModal();
    // Ends the modal loop of this form with result and hides it.
    void EndModal(int result);
    bool Modal() const { return modal_; }
    static constexpr int kModalCancel = 2;

    // Maximised means the bounds given here (the launcher works out the work area), kept
    // until Restore puts back the bounds the form had before.
    virtual void Maximize(const Rect& bounds) = 0;
    virtual void Minimize() = 0;
    virtual void Restore() = 0;
    virtual WindowState State() const = 0;
    // The user cannot make the client area smaller than this.
    virtual void SetMinimumSize(int width, int height) = 0;
    // A disabled form takes no mouse or keyboard input.
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetTaskbarButton(bool shown) = 0;
    // Below every other top-level window.
    virtual void SendToBottom() = 0;

    // Child controls, placed in client coordinates.
    virtual std::unique_ptr<Label> CreateLabel(const Rect& bounds, const FontSpec& font) = 0;
    virtual std::unique_ptr<ImageButton> CreateImageButton(const Rect& bounds) = 0;
    virtual std::unique_ptr<WebBrowser> CreateWebBrowser(const Rect& bounds) = 0;
    // A browser that runs in the same web process as sibling (a browser of any form) and
    // shares its cookies, so that a second page costs no second engine process.
    virtual std::unique_ptr<WebBrowser> CreateWebBrowserSharing(const Rect& bounds,
                                                                WebBrowser& sibling) = 0;
    virtual std::unique_ptr<ProgressBar> CreateProgressBar(const Rect& bounds) = 0;
    virtual std::unique_ptr<CheckBox> CreateCheckBox(const Rect& bounds) = 0;
    virtual std::unique_ptr<Edit> CreateEdit(const Rect& bounds) = 0;
    virtual std::unique_ptr<Button> CreateButton(const Rect& bounds) = 0;
    virtual std::unique_ptr<Memo> CreateMemo(const Rect& bounds) = 0;
    virtual std::unique_ptr<Picture> CreatePicture(const Rect& bounds) = 0;

    // Form colour; with keyed set, pixels of that colour are see-through and let clicks pass.
    virtual void SetColor(std::uint32_t color, bool keyed) = 0;
    // Shows a PNG with per-pixel alpha (times constantAlpha / 255) as the whole window; the
    // window takes the picture's size and keeps its position.
    virtual PictureResult SetLayeredPicture(const std::string& pngBytes, std::uint8_t constantAlpha,
                                            int& width, int& height) = 0;
    // Lets the user drag the window with the pressed mouse button.
    virtual void BeginDragMove() = 0;
    // Paints the form's own drawing off screen first, so that a repaint never shows a half
    // drawn window; off by default, as in the classic toolkit.
    void SetDoubleBuffered(bool on);
    bool DoubleBuffered() const { return doubleBuffered_; }
    // Z-order changes keep position and size.
    virtual void BringToTop() = 0;
    virtual void SetTopMost(bool topMost) = 0;
    virtual bool IsForeground() const = 0;
    // Makes the window the foreground window; false when the system refused.
    virtual bool SetForeground() = 0;

    FormEvents events;

protected:
    // The application that created the form.
    Application& Owner() const { return owner_; }
    // Runs a form event through the application's Dispatch; a copy, since the handler may
    // replace the event or destroy the form.
    void Raise(const std::function<void()>& event);
    // Runs the toolkit's message loop until done is true or the application terminates.
    // The application's message filter runs inside it as in the main loop (a message box runs
    // the system's loop, which the filter does not see).
    virtual void RunModalLoop(const bool& done) = 0;
    // Wakes the modal loop so that it sees its end.
    virtual void WakeModalLoop() = 0;
    // SetDoubleBuffered changed the setting; backends whose windows paint straight to the
    // screen follow it here.
    virtual void DoubleBufferingChanged() {}

private:
    Application& owner_;
    Form* ownerForm_;
    bool doubleBuffered_ = false;
    bool modal_ = false;
    bool modalDone_ = false;
    int modalResult_ = 0;
};

class WebBrowser;

// What the application's message filter decided about one queued message; the loop applies it
// to the system's message in one go.
struct FilterDecision {
    // The loop is done with the message: it is not dispatched.
    bool handled = false;
    // Offered first to this browser's keyboard handling: the system's dialog handling, then,
    // with translateAccelerator, the control's accelerators. A message that the browser does
    // not take is dispatched as usual; one that it takes is then done with as handled says.
    WebBrowser* browser = nullptr;
    bool translateAccelerator = false;
};
using MessageFilter = std::function<FilterDecision(const QueuedMessage& message)>;
// Returns true when the message must be swallowed (turned into a null message).
using MessageHook = std::function<bool(const QueuedMessage& message)>;
using ExceptionHandler = std::function<void(std::exception_ptr error)>;

class Application {
public:
    virtual ~Application();

    // Forms are created hidden. The first form created while no main form exists becomes
    // the main form: the message loop shows it when it starts and ends when it closes.
    std::unique_ptr<Form> CreateForm(const FormSpec& design);
    // When false the main form is not shown by Run and gets no taskbar button.
    void SetShowMainForm(bool show);
    bool ShowMainForm() const { return showMainForm_; }
    Form* MainForm() const { return mainForm_; }
    // True when a top-level window of that class exists on the desktop (any process).
    virtual bool TopLevelWindowExists(const std::string& className) const = 0;

    virtual Rect Screen() const = 0;
    // The work area (the screen less task bars and docks) of every monitor, the primary first.
    virtual std::vector<Rect> WorkAreas() const = 0;
    virtual void Minimize() = 0;
    virtual void Restore() = 0;
    // The name the system shows for the application as a whole (the taskbar's entry of the
    // minimised application, the task switcher), apart from any form's caption.
    virtual void SetTitle(const std::string& title) = 0;
    virtual std::string Title() const = 0;
    virtual std::unique_ptr<TrayIcon> CreateTrayIcon() = 0;
    virtual std::unique_ptr<PopupMenu> CreatePopupMenu() = 0;

    // Runs the message loop until the main form closes or Terminate is called.
    virtual void Run() = 0;
    virtual void Terminate() = 0;
    virtual bool Terminated() const = 0;

    virtual MsgResult ShowMessageBox(const MessageBoxSpec& box) = 0;
    virtual std::unique_ptr<Timer> CreateTimer(std::function<void()> onTimer) = 0;

    // Global hot key on the application's own hidden window. HotKeyId gives the identifier of
    // the hot key of that name (letter case aside), the same for every call, never 0.
    // RegisterHotKey is false when the system refused.
    virtual int HotKeyId(const std::string& name) = 0;
    virtual bool RegisterHotKey(int id, std::uint32_t modifiers, std::uint32_t virtualKey) = 0;
    virtual void UnregisterHotKey(int id) = 0;

    // Every queued message of the interface thread passes the filter before dispatch.
    virtual void SetMessageFilter(MessageFilter filter) = 0;
    // Thread message hook of the interface thread. False when it could not be installed.
    virtual bool InstallMessageHook(MessageHook hook) = 0;
    virtual void RemoveMessageHook() = 0;
    // True when window is ancestor itself or lies inside it (followed through the parents).
    virtual bool IsSelfOrDescendant(NativeWindow window, NativeWindow ancestor) const = 0;

    // Thread-safe: runs task on the interface thread from its message loop. A task posted
    // after the loop ended is dropped.
    virtual void Post(std::function<void()> task) = 0;
    // As Post, once the loop has nothing else pending (input, painting, posted work): the loop
    // has caught up with everything queued before. Here Post's order stands in for it.
    virtual void PostWhenIdle(std::function<void()> task) { Post(std::move(task)); }

    // The user's session or the machine ends (Windows: WM_ENDSESSION; Linux: SIGTERM): the
    // handler runs on the interface thread; with none set the loop ends as Terminate does.
    void SetSessionEndHandler(std::function<void()> handler) {
        sessionEndHandler_ = std::move(handler);
    }
    void SessionEnds();

    // Exceptions escaping an event handler once the loop runs go to this handler; with none
    // installed they are shown in the standard error box.
    void SetExceptionHandler(ExceptionHandler handler) { exceptionHandler_ = std::move(handler); }
    // Backends run every event callback through this.
    void Dispatch(const std::function<void()>& callback) noexcept;

protected:
    // A new hidden form of the backend.
    virtual std::unique_ptr<Form> NewForm(const FormSpec& design) = 0;
    // The main form or ShowMainForm changed: the main form's taskbar button follows.
    virtual void MainFormChanged() = 0;
    // Reports an error that no handler took: the standard error box.
    void ShowStandardErrorBox(std::exception_ptr error) noexcept;

private:
    friend class Form;
    void FormGone(const Form& form);

    ExceptionHandler exceptionHandler_;
    std::function<void()> sessionEndHandler_;
    Form* mainForm_ = nullptr;
    bool showMainForm_ = true;
};

// The answer of a message box closed without a button (Escape, its close button, the end of
// the loop): Cancel where there is one, Ok for a lone Ok, and the safe No for Yes/No.
MsgResult DismissedResult(MsgButtons buttons);
// The answer a box with these buttons gives: result when it is one of them, else the
// dismissed answer (a box ended by the loop's end may report a button it does not have).
MsgResult AnswerOf(MsgButtons buttons, MsgResult result);

}  // namespace hxz::platform
