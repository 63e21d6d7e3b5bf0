// Plain value types shared by the launcher and every backend.
#pragma once

#include <cstdint>
#include <string>

namespace hxz::platform {

// Opaque identity of a native window (HWND on Windows, GdkWindow*/GtkWidget* on Linux).
using NativeWindow = std::uintptr_t;

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// How a half pixel is settled when a free span is split in two.
enum class Rounding {
    TowardZero,  // integer division
    HalfToEven,  // to the nearest integer, halves to the even one
};

// rect moved so that it sits centred over owner, its size unchanged.
Rect CentreOver(const Rect& rect, const Rect& owner, Rounding rounding);

// Virtual key codes, numbered as on Windows; other backends translate their keys into them.
namespace vk {
inline constexpr std::uint32_t Return = 0x0D;
inline constexpr std::uint32_t Escape = 0x1B;
inline constexpr std::uint32_t F5 = 0x74;
inline constexpr std::uint32_t F9 = 0x78;
inline constexpr std::uint32_t F12 = 0x7B;
}  // namespace vk

// One queued message of the interface thread as the application's filter and the thread hook
// see it, in the launcher's words.
struct QueuedMessage {
    enum class Kind { KeyDown, KeyUp, LeftDoubleClick, HotKey, RightButtonDown, Other };
    Kind kind = Kind::Other;
    NativeWindow target = 0;  // the window it is for; 0 for the thread itself (a hot key)
    std::uint32_t key = 0;    // virtual key of a key message or of a hot key
    int x = 0;                // left double click: the point in the target's client area
    int y = 0;
    // The system's own message, for the backend that made this one (Windows: its MSG), which
    // applies the launcher's decision to it. Never read outside that backend.
    const void* native = nullptr;
};

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgIcon { None, Information, Question, Warning, Error };
enum class MsgResult { Ok, Cancel, Yes, No };

struct MessageBoxSpec {
    std::string text;
    std::string caption;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    int defaultButton = 0;  // zero-based index of the button that has the focus
    NativeWindow owner = 0;
    // Kept above every other window, top-most ones included.
    bool topMost = false;
};

// Broken-down local time, as the log's time stamp needs it.
struct LocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct ShellLinkSpec {
    std::string linkPath;     // full path of the link file, as the launcher built it
    std::string target;       // program to start
    std::string arguments;    // may be empty
    std::string workingDir;   // with trailing path delimiter
    std::string description;  // also the shown name where the desktop uses one
};

}  // namespace hxz::platform
