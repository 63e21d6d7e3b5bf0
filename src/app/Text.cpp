/*
 * Formats, compares, replaces, trims and parses text byte by byte. Case is changed for ASCII
 * letters through the platform helpers, one byte for one, so lengths and offsets stay the same,
 * which ReplaceAllIgnoreCase builds on. Unusable input to the two parsers gives an empty optional
 * or text.
 */
#include "app/Text.h"

#include <algorithm>
#include <charconv>

#include "platform/Ascii.h"

namespace hxz::app {

std::string Format(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(format.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // A percent sign at the very end or before another character is copied as it stands.
        // Arguments are not scanned again, so a %s inside one stays literal, and surplus arguments
        // are dropped.
        if (c == '%' && i + 1 < format.size()) {
            char conversion = format[i + 1];
            if (conversion == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (conversion == 's' || conversion == 'd') {
                if (next != args.end()) {
                    out += *next;
                    ++next;
                }
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string ToUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ascii::ToUpper(c);
    }
    return out;
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ascii::ToLower(c);
    }
    return out;
}

bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
    return ascii::EqualsIgnoreCase(a, b);
}

std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view pattern,
                                 std::string_view replacement) {
    // An empty pattern would be found at pos again and again without moving it, and the loop would
    // not end.
    if (pattern.empty()) {
        return std::string(text);
    }
    // The search runs on lower-case copies while the pieces are cut from the original at the same
    // offsets, so the rest keeps its case: aXBx with x replaced by - gives a-B-.
    const std::string lowerText = ToLowerAscii(text);
    const std::string lowerPattern = ToLowerAscii(pattern);
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = lowerText.find(lowerPattern, pos);
        if (hit == std::string::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, hit - pos));
        out.append(replacement);
        pos = hit + pattern.size();
    }
    return out;
}

std::string TrimBlanks(std::string_view text) {
    // Every control character and the blank.
    static constexpr char kBlanks[] =
        "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
        "\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x20";
    // sizeof also counts the array's closing NUL, so 0x00 belongs to the set.
    return std::string(ascii::Trim(text, std::string_view(kBlanks, sizeof kBlanks)));
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // One sign at most: from_chars takes its own '-', so a '+' is skipped only before a digit.
    if (begin != end && *begin == '+' && begin + 1 != end && ascii::IsDigit(begin[1])) {
        ++begin;
    }
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // ptr must reach the end, so 12a is refused. So is +-5: its plus was not skipped, and
    // from_chars accepts none. A value beyond 64 bits sets ec.
    if (begin == end || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::string ReadParamValue(const std::string& source, const std::string& key) {
    try {
        const std::size_t found = source.find(key + "=");
        // Without an exact-case hit the whole source is kept, and its first pair is then tried
        // without regard to case: key Zone finds 3 in zone=3&x=1.
        std::string rest = found == std::string::npos ? source : source.substr(found);
        const std::size_t amp = rest.find('&');
        if (amp != std::string::npos) {
            rest.erase(amp);
        }
        const std::size_t eq = rest.find('=');
        const std::string name = eq == std::string::npos ? std::string() : rest.substr(0, eq);
        if (eq != std::string::npos && EqualsIgnoreCaseAscii(name, key)) {
            // Split at the first equals sign, so a=b=c gives b=c. An empty value looks the same to
            // the caller as a missing key.
            return rest.substr(eq + 1);
        }
    } catch (...) {
    }
    return {};
}

}  // namespace hxz::app
