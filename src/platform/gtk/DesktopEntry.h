// The desktop entry format's rules for the files the Linux backend writes and reads (the desktop
// shortcut, the autostart entry).
#pragma once

#include <optional>
#include <string>

namespace hxz::platform::gtk {

// A string value with the key-file escapes: backslash, newline, tab, carriage return, and a
// leading blank, which a reader would otherwise drop.
std::string EscapeDesktopEntryValue(const std::string& value);

// One argument of an Exec line: quoted when it holds a reserved character, and every '%'
// doubled so that no text is taken for a field code.
std::string QuoteExecArgument(const std::string& argument);

// The Exec value of a desktop entry file's [Desktop Entry] group as written (key-file escapes
// undone); nothing when the file has none.
std::optional<std::string> DesktopEntryExec(const std::string& fileText);

}  // namespace hxz::platform::gtk
