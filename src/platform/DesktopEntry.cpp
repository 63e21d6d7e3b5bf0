/*
 * Turns plain text into what a desktop entry file can hold, one function for string values and one
 * for single Exec arguments.
 */
#include "platform/DesktopEntry.h"

namespace hxz::platform {

std::string EscapeDesktopEntryValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    // Only the first blank needs this: two blanks become "\s" and a plain blank, which no longer
    // leads.
    if (!out.empty() && out.front() == ' ') {
        out.replace(0, 1, "\\s");
    }
    return out;
}

std::string QuoteExecArgument(const std::string& argument) {
    static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument is quoted too, or it would vanish from the line.
    const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    std::string out = quote ? "\"" : "";
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += '\\';
        }
        out += c;
        // Doubled with or without quotes: 50% becomes 50%%, unquoted.
        if (c == '%') {
            out += '%';
        }
    }
    if (quote) {
        out += '"';
    }
    return out;
}

}  // namespace hxz::platform
