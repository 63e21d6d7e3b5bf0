/*
 * Parses the text of the version file and checks single fields of it. StripEnclosingQuotes belongs
 * before SplitVersionFields, because a body quoted as a whole would otherwise count as one quoted
 * stretch and its "|" would not cut.
 */
#include "update/VersionFile.h"

#include "app/Text.h"

namespace hxz::update {

std::string StripEnclosingQuotes(std::string_view body) {
    if (body.size() >= 3 && body.front() == '"' && body.back() == '"') {
        body.remove_prefix(1);
        body.remove_suffix(1);
    }
    return std::string(body);
}

// For example, a|"b|c"||d gives three fields: a, "b|c" with its quotes, and d. The dropped empty
// piece moves later fields forward.
std::vector<std::string> SplitVersionFields(std::string_view text) {
    std::vector<std::string> fields;
    std::string piece;
    char quote = 0;
    const auto Cut = [&] {
        if (!piece.empty()) {
            fields.push_back(piece);
        }
        piece.clear();
    };
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            // A line break cuts even inside quotes and ends the quoted stretch: no field may
            // carry a line into the files it is written to.
            quote = 0;
            Cut();
        } else if (quote != 0) {
            piece += c;
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '|') {
            Cut();
        } else {
            // A quote opens a stretch in mid-piece too, so it's|x stays one field.
            if (c == '"' || c == '\'') {
                quote = c;
            }
            piece += c;
        }
    }
    Cut();
    return fields;
}

bool HoldsControlCharacter(std::string_view field) {
    for (const char c : field) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // count as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
            return true;
        }
    }
    return false;
}

std::int64_t RestartPolicy(const std::string& field) {
    return app::ParseInteger(field).value_or(0);
}

bool IsWebAddress(std::string_view address) {
    const std::string lower = app::ToLowerAscii(address.substr(0, 8));
    return (lower.starts_with("http://") && address.size() > 7) ||
           (lower.starts_with("https://") && address.size() > 8);
}

}  // namespace hxz::update
