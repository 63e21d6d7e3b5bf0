/*
 * Converts between plain text and the two layers of a desktop entry's Exec line: quoting of single
 * arguments, and key-file escapes around the whole value. The reader scans the file line by line
 * and undoes only the key-file layer, so its result still carries quotes and doubled percent
 * signs.
 */
#include "platform/gtk/DesktopEntry.h"

#include <sstream>

#include "platform/Ascii.h"

namespace hxz::platform::gtk {

namespace {

// An unknown escape keeps its backslash, and so does a lone one at the end: a\sb\q becomes "a
// b\q".
std::string UnescapeKeyFileValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                out += '\\';
                out += value[i];
        }
    }
    return out;
}

}  // namespace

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
    // Only the first blank is at risk, so later ones stay as they are: two leading blanks become
    // \s and a blank.
    if (!out.empty() && out.front() == ' ') {
        out.replace(0, 1, "\\s");
    }
    return out;
}

std::string QuoteExecArgument(const std::string& argument) {
    static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument needs quotes too, or it would vanish from the command line.
    const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    std::string out = quote ? "\"" : "";
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += '\\';
        }
        out += c;
        // Doubling applies with or without quotes: 50% stays bare as 50%%, while "50% off" becomes
        // "50%% off" inside quotes.
        if (c == '%') {
            out += '%';
        }
    }
    if (quote) {
        out += '"';
    }
    return out;
}

std::optional<std::string> DesktopEntryExec(const std::string& fileText) {
    std::istringstream lines(fileText);
    std::string line;
    bool inEntry = false;
    while (std::getline(lines, line)) {
        const std::string_view trimmed = ascii::Trim(line);
        if (trimmed.empty() || trimmed.front() == '#') {
            continue;
        }
        if (trimmed.front() == '[') {
            // Any other group header switches matching off again, so an Exec key of a later group
            // is not taken.
            inEntry = trimmed == "[Desktop Entry]";
            continue;
        }
        const std::size_t eq = trimmed.find('=');
        if (inEntry && eq != std::string_view::npos &&
            ascii::Trim(trimmed.substr(0, eq)) == "Exec") {
            // Trimming comes before unescaping, so a leading blank written as \s survives. The
            // first match wins, and an empty value gives an empty string rather than nothing.
            return UnescapeKeyFileValue(ascii::Trim(trimmed.substr(eq + 1)));
        }
    }
    return std::nullopt;
}

}  // namespace hxz::platform::gtk
