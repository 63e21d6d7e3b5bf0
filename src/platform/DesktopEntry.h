// The desktop entry format's rules for the files the launcher writes on Linux (the desktop
// shortcut, the autostart entry).
#pragma once

#include <string>

namespace hxz::platform {

// A string value with the key-file escapes: backslash, newline, tab, carriage return, and a
// leading blank, which a reader would otherwise drop.
std::string EscapeDesktopEntryValue(const std::string& value);

// One argument of an Exec line: quoted when it holds a reserved character, and every '%'
// doubled so that no text is taken for a field code.
std::string QuoteExecArgument(const std::string& argument);

}  // namespace hxz::platform
