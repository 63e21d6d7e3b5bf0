/*
 * Builds time-stamped log lines and gives the self-update its file reading, checksums, address
 * encoding and desktop links. UTF-8 paths pass through FsPath before the standard library opens
 * them, so non-ASCII folders work. A log line is built and encoded first; the log's mutex then
 * covers the path and the append. Failed reads and checksums come back as an empty optional or
 * text and a failed log line is lost, while CreateDesktopShortcut throws on a wrong extension.
 */
#include "app/Log.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/Crc32.h"
#include "app/Text.h"
#include "platform/Paths.h"
#include "platform/System.h"

namespace hxz::app {
namespace {

std::string TwoDigits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

}  // namespace

std::string EscapeForLog(std::string_view message) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(message.size());
    for (const char c : message) {
        // The unsigned copy keeps UTF-8 bytes, negative where char is signed, from passing the
        // below-0x20 test and being escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        } else if (c == '\\') {
            // Doubling keeps a backslash in the message apart from one that starts an escape, so
            // the line can be read back without doubt.
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

std::string CutForLog(std::string_view text) {
    if (text.size() <= kLogTextLimit) {
        return std::string(text);
    }
    // Back to the first byte of the character at the cut (UTF-8 continuation bytes are
    // 10xxxxxx, at most three to a character); where there is none, at the limit.
    const auto continuation = [text](std::size_t at) {
        return (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80;
    };
    // text[cut] exists, since the text is longer than the limit. The cut goes back to 509 at the
    // lowest: with a three-byte character starting at 511, byte 512 is a continuation and 511 is
    // not, so 511 bytes are kept.
    std::size_t cut = kLogTextLimit;
    while (cut > kLogTextLimit - 3 && continuation(cut)) {
        --cut;
    }
    // Four continuation bytes in a row occur only in malformed UTF-8, where moving back gains
    // nothing. With the dots the result is at most 515 bytes.
    if (continuation(cut)) {
        cut = kLogTextLimit;
    }
    return std::string(text.substr(0, cut)) + "...";
}

std::filesystem::path FsPath(const std::string& utf8) {
    // A path built from char8_t is read as UTF-8 on every system; plain char would go through the
    // ANSI code page on Windows.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

DiagnosticLog::DiagnosticLog(platform::System& system, std::string path)
    : system_(system), path_(std::move(path)) {}

void DiagnosticLog::SetPath(std::string path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Write opens the file by path_ for each line, so the change counts from the next line and no
    // open handle is left to move.
    path_ = std::move(path);
}

std::string DiagnosticLog::Path() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

void DiagnosticLog::Write(const std::string& message) const {
    try {
        const platform::LocalTime t = system_.Now();
        char year[8];
        std::snprintf(year, sizeof year, "%04d", t.year);
        std::string line = std::string(year) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.day) +
                           " " + TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" +
                           TwoDigits(t.second) + " " + EscapeForLog(message) + "\r\n";
        // Done before the lock, so other threads wait only for the append. Two lines stamped close
        // together can therefore land in reverse order.
        line = system_.ToLogEncoding(line);
        std::lock_guard<std::mutex> lock(mutex_);
        std::ofstream out(FsPath(path_), std::ios::binary | std::ios::app);
        if (!out) {
            return;
        }
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    } catch (...) {
        // The log never stops the launcher: the line is lost.
    }
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::uint64_t limit) {
    std::error_code error;
    const auto size = std::filesystem::file_size(FsPath(path), error);
    if (error || size > limit) {
        return std::nullopt;
    }
    std::ifstream in(FsPath(path), std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // Asks for exactly the size measured above: a file that shrank since then gives a short read,
    // which sets failbit and returns nothing, and bytes added since are left out. A failed open is
    // caught by the same test.
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!in) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::uint32_t> Crc32OfBuffer(const void* data, std::size_t length) {
    // Taken over the caller's bytes directly: a private copy would double the memory of a
    // downloaded program and guard against nothing, as copying a changing buffer is no safer.
    if (data == nullptr && length > 0) {
        // Null is refused only with a length; null with length 0 is an empty buffer and gives
        // checksum 0.
        return std::nullopt;
    }
    return Crc32Update(0, data, length);
}

std::optional<std::uint32_t> Crc32OfFile(const std::string& path) {
    try {
        std::ifstream in(FsPath(path), std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        // The whole file is in memory while it is summed; running out of memory ends in the catch
        // below and gives nothing.
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        if (in.bad()) {
            return std::nullopt;
        }
        return Crc32Update(0, bytes.data(), bytes.size());
    } catch (...) {
        return std::nullopt;
    }
}

std::string ChecksumText(std::uint32_t value) {
    char buf[16];
    // Padded with zeros, so 0x1a2b gives 00001a2b and equal values always give equal texts.
    std::snprintf(buf, sizeof buf, "%08x", value);
    return buf;
}

// Returns the file's CRC-32 text, or an empty text for a missing path, a folder or a file that
// cannot be opened. The outcome is logged either way, checksum before path.
std::string calFileMd5(const DiagnosticLog& log, const std::string& path) {
    std::string result;
    std::error_code ec;
    if (std::filesystem::is_regular_file(FsPath(path), ec)) {
        if (auto crc = Crc32OfFile(path)) {
            result = ChecksumText(*crc);
        }
    }
    log.Write(Format("calFileMd5:%s:%s", {result, path}));
    return result;
}

std::string calBufferMd5(const DiagnosticLog& log, const void* data, std::size_t length) {
    std::string result;
    // An empty buffer gives an empty text here, although Crc32OfBuffer has a value for length 0.
    if (data != nullptr && length > 0) {
        if (auto crc = Crc32OfBuffer(data, length)) {
            result = ChecksumText(*crc);
        }
    }
    log.Write(Format("calBufferMd5:%s", {result}));
    return result;
}

std::string EncodeUri(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The percent sign is not in the set, so text that is already encoded is encoded again: %20
    // becomes %2520. Bytes from 0x80 up are written one by one, é as %C3%A9.
    static constexpr std::string_view kKept = ";,/?:@&=+$-_.!~*'()#";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        const bool alnum =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || (c < 0x80 && kKept.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

void CreateDesktopShortcut(platform::System& sys, const std::string& target,
                           const std::string& arguments, const std::string& linkFileName,
                           const std::string& description) {
    const std::string linkPath = sys.DesktopFolder() + sys.PathDelimiter() + linkFileName;
    // The extension includes its dot, and a file named just .lnk has none, so it is refused. The
    // check runs before the link is written, so a throw leaves nothing behind.
    const auto ext8 = FsPath(linkPath).extension().u8string();
    const std::string ext(ext8.begin(), ext8.end());
    if (ToUpperAscii(ext) != ".LNK") {
        throw std::runtime_error("快捷方式的扩展名必须是 'LNK'!");
    }
    const std::string workingDir = platform::FolderOf(target, sys.PathDelimiter());
    sys.WriteShellLink({linkPath, target, arguments, workingDir, description});
}

}  // namespace hxz::app
