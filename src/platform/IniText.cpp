#include "platform/IniText.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "platform/Ascii.h"

namespace hxz::platform {
namespace {

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
}

// Section name of a "[name]" line, or nothing.
std::optional<std::string_view> SectionOf(std::string_view line) {
    const std::string_view t = ascii::Trim(line);
    if (t.size() >= 2 && t.front() == '[') {
        const std::size_t close = t.find(']');
        if (close != std::string_view::npos) {
            return ascii::Trim(t.substr(1, close - 1));
        }
    }
    return std::nullopt;
}

// Key of a "key=value" line, or nothing.
std::optional<std::string_view> KeyOf(std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return ascii::Trim(line.substr(0, eq));
}

std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 &&
        ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\''))) {
        v = v.substr(1, v.size() - 2);
    }
    return v;
}

std::string Folded(std::string_view section, std::string_view key) {
    std::string out;
    out.reserve(section.size() + key.size() + 1);
    for (char c : section) {
        out += ascii::ToLower(c);
    }
    out += '\n';
    for (char c : key) {
        out += ascii::ToLower(c);
    }
    return out;
}

// Length in bytes of the valid UTF-8 sequence at text[i], or 0.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() - i < length) {
        return 0;
    }
    if (byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::FILE* OpenForWriting(const std::filesystem::path& path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"wb");
#else
    return std::fopen(path.c_str(), "wb");
#endif
}

// Only a plain file is read: a pipe or a device put in a file's place would block or never end.
std::string ReadWholeFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(PathOf(path), ec)) {
        return {};
    }
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A name beside the target that no other writer, in this process or another, picks at the same
// time: two launchers may save the same file at once.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    static const unsigned processTag = std::random_device{}();
    std::filesystem::path temp = target;
    temp += ".tmp" + std::to_string(processTag) + "_" + std::to_string(++counter);
    return temp;
}

// Pushes the file's bytes to the disk before it replaces the earlier file, so that a crash of
// the machine leaves the old file or the new one, not an empty one.
bool SyncToDisk(std::FILE* file) {
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

// Written beside the file and moved over it, so a failed write (a full disk, a read-only
// folder) never leaves half a file and the earlier file stays as it was. The new file keeps
// the permissions of the one it replaces.
void ReplaceFile(const std::string& path, const std::string& content) {
    const std::filesystem::path target = PathOf(path);
    const std::filesystem::path temp = TemporaryBeside(target);
    const auto fail = [&] {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw std::runtime_error("cannot write profile file: " + path);
    };
    std::FILE* file = OpenForWriting(temp);
    if (file == nullptr) {
        throw std::runtime_error("cannot write profile file: " + path);
    }
    bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    written = std::fflush(file) == 0 && written;
    written = written && SyncToDisk(file);
    written = std::fclose(file) == 0 && written;
    if (!written) {
        fail();
    }
    std::error_code ec;
    const std::filesystem::file_status existing = std::filesystem::status(target, ec);
    if (!ec && std::filesystem::is_regular_file(existing)) {
        std::filesystem::permissions(temp, existing.permissions(), ec);
    }
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        fail();
    }
}

// Holds an exclusive lock on "<file>.lock" while a save reads, changes and replaces the file,
// so that writers in this process (each lock is its own open file) and in others take turns
// and none writes back an older copy over another's keys. Windows programs use the system's
// profile functions, which write key by key: there the portable files go unlocked.
class SaveLock {
public:
    explicit SaveLock(const std::string& path) {
#ifndef _WIN32
        const std::string lockPath = PathOf(path).string() + ".lock";
        fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            throw std::runtime_error("cannot write profile file: " + path);
        }
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(fd_);
                throw std::runtime_error("cannot write profile file: " + path);
            }
        }
#else
        (void)path;
#endif
    }
    ~SaveLock() {
#ifndef _WIN32
        close(fd_);  // ends the lock
#endif
    }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

private:
    int fd_ = -1;
};

// Reads see the file as it was opened plus this object's writes. A save changes only the keys
// written through this object: it applies them to the file as it is at that moment.
class PortableProfileFile : public ProfileFile {
public:
    explicit PortableProfileFile(std::string path)
        : path_(std::move(path)), document_(ReadWholeFile(path_)) {}

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) override {
        return CutProfileValue(document_.Lookup(section, key).value_or(defaultValue));
    }
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override {
        RequireProfileLineText(section, key, value);
        document_.Assign(section, key, value);
        pending_.push_back({section, key, value});
    }
    void Save() override {
        if (pending_.empty()) {
            return;
        }
        const SaveLock lock(path_);
        IniDocument current(ReadWholeFile(path_));
        for (const Write& w : pending_) {
            current.Assign(w.section, w.key, w.value);
        }
        ReplaceFile(path_, current.Text());
        pending_.clear();
        document_ = std::move(current);
    }

private:
    struct Write {
        std::string section;
        std::string key;
        std::string value;
    };
    std::string path_;
    IniDocument document_;
    std::vector<Write> pending_;
};

}  // namespace

std::string CutProfileValue(std::string value) {
    if (value.size() <= kProfileValueLimit) {
        return value;  // never more units than bytes
    }
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < value.size()) {
        const std::size_t length = Utf8SequenceAt(value, i);
        const std::size_t step = length == 0 ? 1 : length;
        const std::size_t cost = length == 4 ? 2 : 1;
        if (units + cost > kProfileValueLimit) {
            break;
        }
        units += cost;
        i += step;
    }
    value.resize(i);
    return value;
}

IniDocument::IniDocument(std::string_view text) : lines_(SplitLines(text)) {}

void IniDocument::BuildIndex() const {
    index_.clear();
    std::optional<std::string_view> section;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string_view line = lines_[i];
        if (auto name = SectionOf(line)) {
            section = name;
            continue;
        }
        if (!section) {
            continue;
        }
        if (auto key = KeyOf(line)) {
            index_.emplace(Folded(*section, *key), i);
        }
    }
    indexed_ = true;
}

std::optional<std::string> IniDocument::Lookup(std::string_view section,
                                               std::string_view key) const {
    // No line holds a line end, so a name with one matches nothing.
    if (section.find_first_of("\r\n") != std::string_view::npos ||
        key.find_first_of("\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    if (!indexed_) {
        BuildIndex();
    }
    const auto found = index_.find(Folded(section, key));
    if (found == index_.end()) {
        return std::nullopt;
    }
    const std::string_view line = lines_[found->second];
    return std::string(Unquote(ascii::Trim(line.substr(line.find('=') + 1))));
}

void IniDocument::Assign(const std::string& section, const std::string& key,
                         const std::string& value) {
    indexed_ = false;
    const std::string entry = key + "=" + value;
    bool inSection = false;
    std::optional<std::size_t> sectionLine;
    std::optional<std::size_t> lastEntry;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (auto name = SectionOf(lines_[i])) {
            if (inSection) {
                break;  // the wanted section ended without the key
            }
            inSection = ascii::EqualsIgnoreCase(*name, section);
            if (inSection) {
                sectionLine = i;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (auto k = KeyOf(lines_[i]); k && ascii::EqualsIgnoreCase(*k, key)) {
            lines_[i] = entry;
            return;
        }
        if (!ascii::Trim(lines_[i]).empty()) {
            lastEntry = i;
        }
    }
    if (sectionLine) {
        const std::size_t at = (lastEntry ? *lastEntry : *sectionLine) + 1;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), entry);
    } else {
        lines_.push_back("[" + section + "]");
        lines_.push_back(entry);
    }
}

std::string IniDocument::Text() const {
    std::size_t size = 0;
    for (const std::string& line : lines_) {
        size += line.size() + 2;
    }
    std::string out;
    out.reserve(size);
    for (const std::string& line : lines_) {
        out += line;
        out += "\r\n";
    }
    return out;
}

std::optional<std::string> IniLookup(const std::string& text, const std::string& section,
                                     const std::string& key) {
    return IniDocument(text).Lookup(section, key);
}

std::string IniAssign(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value) {
    IniDocument document(text);
    document.Assign(section, key, value);
    return document.Text();
}

std::string PortableProfileFiles::ReadString(const std::string& path, const std::string& section,
                                             const std::string& key,
                                             const std::string& defaultValue) {
    return Open(path)->ReadString(section, key, defaultValue);
}

void PortableProfileFiles::WriteString(const std::string& path, const std::string& section,
                                       const std::string& key, const std::string& value) {
    auto file = Open(path);
    file->WriteString(section, key, value);
    file->Save();
}

std::unique_ptr<ProfileFile> PortableProfileFiles::Open(const std::string& path) {
    return std::make_unique<PortableProfileFile>(path);
}

}  // namespace hxz::platform
