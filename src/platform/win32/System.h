// System services: folders, process facts, clock, randomness, shell links, debugger output.
#pragma once

#include <mutex>
#include <random>

#include "platform/System.h"

namespace hxz::platform::win32 {

class Win32System : public System {
public:
    std::string TempFolder() override;
    // The temporary folder.
    std::string StateFolder() override { return TempFolder(); }
    bool SamePath(const std::string& a, const std::string& b) override;
    std::string ProgramPath() override;
    std::uint32_t ProcessId() override;
    std::uint32_t TickCount() override;
    LocalTime Now() override;
    void SeedRandom() override;
    std::uint32_t Random(std::uint32_t range) override;
    std::string ExpandEnvironment(const std::string& text) override;
    std::string DesktopFolder() override;
    void WriteShellLink(const ShellLinkSpec& shortcut) override;
    void DebugOutput(const std::string& text) override;
    std::string ToLogEncoding(const std::string& utf8) override;
    void MaskFloatingPointExceptions() override;
    char PathDelimiter() const override { return '\\'; }
    // Each argument is quoted as the C runtime's parser reads it back: inner quotes and the
    // backslashes before them are escaped. For a command script (.bat, .cmd) each argument is
    // enclosed in quotes as it is, and an argument holding a quote is refused (result 0).
    std::uint32_t StartHidden(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& folder) override;
    [[noreturn]] void ExitProcessNow(int code) override;
    void WriteTextFile(const std::string& path, const std::string& utf8Text) override;
    void WriteBinaryFile(const std::string& path, std::string_view bytes) override;
    // Flushed and moved through to disk as every whole-file write is.
    void WriteProgramFile(const std::string& path, std::string_view bytes) override;
    // True for a file that is not a folder.
    bool FileExists(const std::string& path) override;
    bool CopyFileTo(const std::string& from, const std::string& to) override;
    // Across volumes the file is copied and the source removed.
    bool MoveFileOver(const std::string& from, const std::string& to) override;
    bool RemoveFile(const std::string& path) override;
    // False for a read-only file; otherwise a uniquely named file beside it, made with
    // CREATE_NEW and deleted on close.
    bool CanReplaceFile(const std::string& path) override;
    void LowerCurrentThreadPriority() override;

private:
    std::mutex randomLock_;
    std::mt19937 random_;
};

}  // namespace hxz::platform::win32
