#include "platform/IniText.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace hxz::platform {
namespace {

std::string Trim(const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) {
        ++b;
    }
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) {
        --e;
    }
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

struct Line {
    std::string raw;  // without its line end
};

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        lines.push_back(current);
    }
    return lines;
}

// Section name of a "[name]" line, or nothing.
std::optional<std::string> SectionOf(const std::string& line) {
    const std::string t = Trim(line);
    if (t.size() >= 2 && t.front() == '[') {
        const std::size_t close = t.find(']');
        if (close != std::string::npos) {
            return Trim(t.substr(1, close - 1));
        }
    }
    return std::nullopt;
}

// Key of a "key=value" line, or nothing.
std::optional<std::string> KeyOf(const std::string& line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
        return std::nullopt;
    }
    return Trim(line.substr(0, eq));
}

std::string Unquote(std::string v) {
    if (v.size() >= 2 &&
        ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\''))) {
        v = v.substr(1, v.size() - 2);
    }
    return v;
}

std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

std::optional<std::string> IniLookup(const std::string& text, const std::string& section,
                                     const std::string& key) {
    bool inSection = false;
    for (const std::string& line : SplitLines(text)) {
        if (auto name = SectionOf(line)) {
            inSection = SameName(*name, section);
            continue;
        }
        if (!inSection) {
            continue;
        }
        auto k = KeyOf(line);
        if (k && SameName(*k, key)) {
            return Unquote(Trim(line.substr(line.find('=') + 1)));
        }
    }
    return std::nullopt;
}

std::string IniAssign(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value) {
    std::vector<std::string> lines = SplitLines(text);
    const std::string entry = key + "=" + value;
    bool inSection = false;
    std::optional<std::size_t> sectionLine;
    std::optional<std::size_t> lastEntry;
    bool replaced = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto name = SectionOf(lines[i])) {
            if (inSection) {
                break;  // the wanted section ended without the key
            }
            inSection = SameName(*name, section);
            if (inSection) {
                sectionLine = i;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (auto k = KeyOf(lines[i])) {
            if (SameName(*k, key)) {
                lines[i] = entry;
                replaced = true;
                break;
            }
        }
        if (!Trim(lines[i]).empty()) {
            lastEntry = i;
        }
    }
    if (replaced) {
        // the key's own line now holds the new value
    } else if (sectionLine) {
        const std::size_t at = (lastEntry ? *lastEntry : *sectionLine) + 1;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    } else {
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    }
    std::string out;
    for (const std::string& line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

std::string PortableProfileFiles::ReadString(const std::string& path, const std::string& section,
                                             const std::string& key,
                                             const std::string& defaultValue) {
    std::string value = defaultValue;
    std::ifstream in(PathOf(path), std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        if (auto found = IniLookup(text.str(), section, key)) {
            value = *found;
        }
    }
    if (value.size() > kProfileValueLimit) {
        value.resize(kProfileValueLimit);
    }
    return value;
}

void PortableProfileFiles::WriteString(const std::string& path, const std::string& section,
                                       const std::string& key, const std::string& value) {
    std::string text;
    {
        std::ifstream in(PathOf(path), std::ios::binary);
        if (in) {
            std::ostringstream buffer;
            buffer << in.rdbuf();
            text = buffer.str();
        }
    }
    const std::string updated = IniAssign(text, section, key, value);
    // Written beside the file and moved over it, so a failed write never leaves half a file.
    const std::filesystem::path target = PathOf(path);
    std::filesystem::path temp = target;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw std::runtime_error("cannot write profile file: " + path);
        }
        out.write(updated.data(), static_cast<std::streamsize>(updated.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            throw std::runtime_error("cannot write profile file: " + path);
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        throw std::runtime_error("cannot write profile file: " + path);
    }
}

}  // namespace hxz::platform
