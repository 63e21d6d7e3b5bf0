// The diagnostic log and the small file services the self-update is built from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace hxz::platform {
class System;
}

namespace hxz::app {

// UTF-8 text to a path the standard library opens correctly on every system.
std::filesystem::path FsPath(const std::string& utf8);

// The whole file, or nothing when it cannot be read or holds more than limit bytes.
std::optional<std::string> ReadWholeFile(const std::string& path, std::uint64_t limit);

// The message as a log line holds it: every control character (below 0x20, and DEL) as "\x"
// and two lower-case hexadecimal digits, and the backslash doubled, so that no text can end a
// line or make one of its own. Every other byte, UTF-8 included, is kept as it is.
std::string EscapeForLog(std::string_view message);

// How much of a text from the network a log line carries.
inline constexpr std::size_t kLogTextLimit = 512;
// The text as a log line carries it: a text longer than kLogTextLimit bytes is cut there (at the
// start of the UTF-8 character that would straddle the cut) and "..." appended.
std::string CutForLog(std::string_view text);

// The diagnostic log: one file of "yyyy-mm-dd hh:mm:ss message" + CR LF lines. Each launcher
// owns one; nothing else writes through it. Any thread may call Write and SetPath: the path and
// the file are used under the log's own lock, so concurrent writers never lose a line to each
// other.
class DiagnosticLog {
public:
    explicit DiagnosticLog(platform::System& system, std::string path = ".\\aa_updateself_log.txt");
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;

    void SetPath(std::string path);
    std::string Path() const;
    // Appends the message, escaped (EscapeForLog), as one line; never reports an error (a line
    // that cannot be written is lost).
    void Write(const std::string& message) const;

private:
    platform::System& system_;
    mutable std::mutex mutex_;
    std::string path_;
};

std::optional<std::uint32_t> Crc32OfBuffer(const void* data, std::size_t length);
std::optional<std::uint32_t> Crc32OfFile(const std::string& path);
// Eight lower-case hexadecimal digits.
std::string ChecksumText(std::uint32_t value);

// The checksum helpers log each answer to the given log.
std::string calFileMd5(const DiagnosticLog& log, const std::string& path);
std::string calBufferMd5(const DiagnosticLog& log, const void* data, std::size_t length);
std::string EncodeUri(const std::string& text);
// A shell link on the user's desktop; the link's file name must end in ".lnk" (any case).
void CreateDesktopShortcut(platform::System& sys, const std::string& target,
                           const std::string& arguments, const std::string& linkFileName,
                           const std::string& description);

}  // namespace hxz::app
