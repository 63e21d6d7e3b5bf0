// Controls a form can carry, the tray icon and popup menus, in the launcher's own words.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "platform/Ui.h"

namespace hxz::platform {

// Colour as 0x00BBGGRR, the way the designs give colour values.
using Color = std::uint32_t;
inline constexpr Color kFuchsia = 0x00FF00FF;

struct FontSpec {
    std::string name;
    int height = -11;  // negative: character height in pixels
    Color color = 0;
    bool bold = false;
};

class Label : public Control {
public:
    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string Caption() const = 0;
};

// A button drawn by its pictures only: normal, pressed and hover.
class ImageButton : public Control {
public:
    enum class Picture { Normal, Pressed, Hover };
    // PNG (or BMP) bytes; false when the bytes could not be decoded (the picture is kept).
    virtual bool SetPicture(Picture which, const std::string& imageBytes) = 0;
    // With auto-size on the button takes the size of its normal picture.
    virtual void SetAutoSize(bool autoSize) = 0;
    virtual void Repaint() = 0;
    virtual void SetHint(const std::string& hint) = 0;
    // Passing: the pointer goes through the button to the form beneath, as over a label
    // (presses, the form's hit test and its cursor are the form's). Every button gives up the
    // points where its form's hit test answers a sizing edge or corner.
    virtual void SetPassesPointer(bool passes) = 0;

    // A left press released over the button.
    std::function<void()> onClick;
    // Any mouse button released on the button (kLeftButton ...): at is the pointer in the
    // button's own coordinates, screen the same point on the screen. A left release after a
    // press on the button is reported wherever the pointer went.
    std::function<void(int button, Point at, Point screen)> onMouseUp;
};

class ProgressBar : public Control {
public:
    // A position outside the range is held at its nearer end.
    virtual void SetRange(int minimum, int maximum) = 0;
    virtual void SetPosition(int position) = 0;
    virtual int Minimum() const = 0;
    virtual int Maximum() const = 0;
    virtual int Position() const = 0;
};

// A control the keyboard reaches. On every backend Tab and Shift+Tab move the focus through a
// form's check boxes, edits, enabled buttons and memos in the order they were created, round
// from the last to the first; a form that takes the focus hands it to the control that had it
// last, or else to the first of them.
class FocusableControl : public Control {
public:
    virtual void Focus() = 0;
    // True when this control is its form's focused control.
    virtual bool HasFocus() const = 0;
};

class CheckBox : public FocusableControl {
public:
    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string Caption() const = 0;
    // Setting the state from the launcher raises no onClick.
    virtual void SetChecked(bool checked) = 0;
    virtual bool Checked() const = 0;

    // The user toggled the box; Checked already tells the new state.
    std::function<void()> onClick;
};

// A single-line text field.
class Edit : public FocusableControl {
public:
    virtual void SetText(const std::string& text) = 0;
    virtual std::string Text() const = 0;

    // The text changed, by the user or by SetText.
    std::function<void()> onChange;
};

class Button : public FocusableControl {
public:
    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string Caption() const = 0;
    // The default button answers Enter on its form, the cancel button Escape.
    virtual void SetDefault(bool isDefault) = 0;
    virtual void SetCancel(bool isCancel) = 0;
    // A disabled button takes no clicks and no focus.
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;

    std::function<void()> onClick;
};

// A read-only multi-line text.
class Memo : public FocusableControl {
public:
    virtual void SetText(const std::string& text) = 0;
    virtual std::string Text() const = 0;
    // Adds a line at the end (lines end with a line feed) and scrolls to it.
    virtual void AppendLine(const std::string& line) = 0;
};

// Mouse buttons as mouse events number them.
inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 2;
inline constexpr int kMiddleButton = 3;

// A picture from PNG bytes, or the frames of an animated GIF with their delays. The frames
// are shown by whoever animates them (ShowFrame); one picture shows one frame at a time.
class Picture : public Control {
public:
    struct Frame {
        int delayMs = 0;  // how long the frame stays before the next
    };
    // False when the bytes could not be decoded (the picture is kept).
    virtual bool Load(const std::string& imageBytes) = 0;
    // Size of the image; 0 x 0 before one was loaded.
    virtual int ImageWidth() const = 0;
    virtual int ImageHeight() const = 0;
    // One frame for a still image.
    virtual std::vector<Frame> Frames() const = 0;
    virtual void ShowFrame(int index) = 0;
    virtual int ShownFrame() const = 0;

    // A mouse button went down on the picture (kLeftButton ...), at a point of the picture.
    std::function<void(int button, int x, int y)> onMouseDown;
    // A double click with the left button (its presses report onMouseDown as well).
    std::function<void()> onDoubleClick;
};

// Clamps a progress position into [minimum, maximum].
int ClampPosition(int position, int minimum, int maximum);

struct BrowserHostUi {
    bool scrollBars = true;
    bool flatScrollBars = false;
    bool border3d = true;
    bool contextMenu = true;
};

// Why a navigation failed, in the same words on every backend.
enum class NavigationFailure {
    HttpStatus,       // the server answered with a status of 400 or more
    HostNotFound,     // the name did not resolve
    TimedOut,         // the server did not answer in time
    UnknownProtocol,  // an address the engine cannot load
    RefusedAddress,   // a port or address the engine refuses to use
    Certificate,      // the secure connection's certificate was not accepted
    Connection,       // refused or dropped connections, and any other failure
};

// The raw status of a failed navigation: the HTTP status, or the browser control's failure
// code as a signed 32-bit value (the Linux backend reports the same codes).
namespace navstatus {
inline constexpr std::int32_t HostNotFound = static_cast<std::int32_t>(0x800C0005u);
inline constexpr std::int32_t DownloadFailure = static_cast<std::int32_t>(0x800C0008u);
inline constexpr std::int32_t TimedOut = static_cast<std::int32_t>(0x800C000Bu);
inline constexpr std::int32_t UnknownProtocol = static_cast<std::int32_t>(0x800C000Du);
inline constexpr std::int32_t SecurityProblem = static_cast<std::int32_t>(0x800C000Eu);
inline constexpr std::int32_t InvalidCertificate = static_cast<std::int32_t>(0x800C0019u);
}  // namespace navstatus

NavigationFailure CategoryOfNavigationStatus(std::int32_t status);

struct NavigationError {
    std::int32_t status = 0;  // raw, as the log lines print it
    NavigationFailure category = NavigationFailure::Connection;
};

// The embedded web browser and the events it reports.
class WebBrowser : public Control {
public:
    // An address without a scheme is opened as http.
    void Navigate(const std::string& url);
    // Reloads the current page; a page that never committed, or failed, is loaded again from
    // its address.
    void Refresh();
    virtual void Stop() = 0;
    virtual bool Busy() const = 0;
    // 0 uninitialised .. 4 complete, as the browser reports it.
    virtual int ReadyState() const = 0;
    // Suppresses the page's script dialogs and error boxes.
    virtual void SetSilent(bool silent) = 0;
    virtual void SetHostUi(const BrowserHostUi& ui) = 0;
    virtual void Focus() = 0;
    // The native window of the browser, for the message hook's ancestry test.
    virtual NativeWindow Handle() const = 0;
    virtual std::string LocationUrl() const = 0;
    // Answers through done, later, from the message loop (never from inside the call and
    // never from a nested loop); not at all once the browser is gone.
    using TextAnswer = std::function<void(std::string)>;
    // Outer HTML of the current document's root element; empty without a document.
    virtual void PageSource(TextAnswer done) = 0;
    using ValueAnswer = std::function<void(std::optional<std::string>)>;
    // Value of the first element of the current document with that name (empty when it has
    // none); nothing when there is no such element or no document.
    virtual void ElementValueByName(const std::string& name, ValueAnswer done) = 0;
    // Keeps the browser's area from being cleared before the page paints it again (on a move
    // or resize, for example); off by default.
    void SetDoubleBuffered(bool on);
    bool DoubleBuffered() const { return doubleBuffered_; }

    std::function<void(const std::string& url, bool topLevel, bool& cancel)> onBeforeNavigate;
    std::function<void(const std::string& url, bool& cancel)> onNewWindow;
    std::function<void(const std::string& url, bool topLevel)> onDocumentComplete;
    std::function<void(const std::string& url, bool topLevel, const NavigationError& error,
                       bool& cancel)>
        onNavigateError;
    // A navigation begins loading; then, once it finished, failed or was stopped, its download
    // completes. A load that the launcher's own Navigate or Refresh replaces before it ended
    // completes no download, on every backend: a stalled page must not pass for loaded
    // through the completion of the load it replaced.
    std::function<void()> onDownloadBegin;
    std::function<void()> onDownloadComplete;
    // The browser's status line: the link under the pointer and the steps of a load; an empty
    // text clears it.
    std::function<void(const std::string& text)> onStatusTextChange;

protected:
    // Loads the address as given.
    virtual void Open(const std::string& address) = 0;
    // Reloads the document shown.
    virtual void Reload() = 0;
    // The address of the top-level page last asked for, by the launcher or the page.
    virtual std::string PageAddress() const = 0;
    // True when that page committed and did not fail.
    virtual bool PageCommitted() const = 0;
    // SetDoubleBuffered changed the setting.
    virtual void DoubleBufferingChanged() {}
    // The backend reports each download its engine begins and completes through these, which
    // keep the rule on replaced loads: NoteDownloadBegun before raising onDownloadBegin, and
    // NoteDownloadComplete before raising onDownloadComplete, which it raises only when this
    // answers true.
    void NoteDownloadBegun();
    bool NoteDownloadComplete();
    // The launcher's own load was refused before it began: the load under way goes on and
    // completes its download as usual.
    void KeepLoadUnderWay() { replacedDownloads_ = 0; }

private:
    bool doubleBuffered_ = false;
    // Downloads begun and not yet complete, and how many of them the launcher's last Navigate
    // or Refresh replaced. A replaced download that has not completed when the next one begins
    // never will, so the next begin ends the count.
    int openDownloads_ = 0;
    int replacedDownloads_ = 0;
};

class PopupMenu {
public:
    virtual ~PopupMenu() = default;
    // Returns the item's index. shortcutText is only shown ("F5").
    virtual int AddItem(const std::string& caption, const std::string& shortcutText,
                        std::function<void()> onClick) = 0;
    virtual void AddSeparator() = 0;
    virtual void SetItemCaption(int index, const std::string& caption) = 0;
    virtual std::string ItemCaption(int index) const = 0;
    virtual int ItemCount() const = 0;
    // Shows the menu at the mouse position.
    virtual void Popup() = 0;
    // Shows the menu with its top-left corner at a point of the screen (moved only as far as
    // needed to keep it on the screen).
    virtual void PopupAt(Point screen) = 0;
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Icon from the program's icon resource (MAINICON).
    virtual void SetHint(const std::string& hint) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
    // The menu shown on a right click; owned by the caller and outlives the icon.
    virtual void SetPopupMenu(PopupMenu* menu) = 0;

    std::function<void()> onDoubleClick;
};

// Why a layered picture could not be shown.
enum class PictureResult { Ok, StreamError, ImageError };

}  // namespace hxz::platform
