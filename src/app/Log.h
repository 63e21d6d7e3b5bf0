// The diagnostic log and the small file services the self-update is built from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace hxz::platform {
class System;
}

namespace hxz::app {

// The system services the log and the file utilities use (clock, encoding, shell links).
// Set once by start-up; tests point it at the fake.
void SetFileServices(platform::System* system);
platform::System& FileServices();

// UTF-8 text to a path the standard library opens correctly on every system.
std::filesystem::path FsPath(const std::string& utf8);

// Appends "yyyy-mm-dd hh:mm:ss message" + CR LF. Never reports an error. Writers inside this
// process are serialised so that concurrent threads never lose a line to each other.
void WriteLog(const std::string& logPath, const std::string& message);

std::optional<std::uint32_t> Crc32OfBuffer(const void* data, std::size_t length);
std::optional<std::uint32_t> Crc32OfFile(const std::string& path);
// Eight lower-case hexadecimal digits.
std::string ChecksumText(std::uint32_t value);

// Process-wide values of this subsystem.
struct FileState {
    std::string UpdateLogPath = ".\\aa_updateself_log.txt";
    std::string UpdateTempPath;
    std::string SelfChecksumCache;
};
FileState& Files();

std::string calFileMd5(const std::string& path);
std::string calSelfMd5(bool force);
std::string calBufferMd5(const void* data, std::size_t length);
std::string getTmpFile();
std::string EncodeUri(const std::string& text);
void CreateDesktopShortcut(const std::string& target, const std::string& arguments,
                           const std::string& linkFileName, const std::string& description);

// Shorthand for WriteLog(UpdateLogPath, message).
void Log(const std::string& message);

}  // namespace hxz::app
