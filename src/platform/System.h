// System services seam: folders, process facts, clock, randomness, shell links, debugger output,
// processes and whole-file writes. What the user's desktop shell does is in Shell.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace hxz::platform {

class System {
public:
    virtual ~System();

    // The user's temporary folder with its trailing path delimiter. Any thread.
    virtual std::string TempFolder() = 0;
    // When TempFolder's last answer is a fallback: the folder it refused and the one it gave,
    // for the log. Empty otherwise. Any thread.
    virtual std::string TempFolderFallback() { return {}; }
    // The folder of what a swap keeps across a restart of the machine (the program it replaced
    // and the probation file), with its trailing path delimiter: the temporary folder on
    // Windows; on Linux "${XDG_STATE_HOME:-$HOME/.local/state}/hxzlogin/", made for the user
    // alone and checked at every call, or a folder below /dev/null in which every file step
    // fails when it cannot be. Any thread.
    virtual std::string StateFolder() = 0;
    // Whether two paths name the same file or folder as the system spells paths: on Windows
    // after expanding short names, without regard to case; on Linux byte for byte. Any thread.
    virtual bool SamePath(const std::string& a, const std::string& b) = 0;
    // Full path of the running executable. Any thread.
    virtual std::string ProgramPath() = 0;
    // Any thread.
    virtual std::uint32_t ProcessId() = 0;
    // Milliseconds of a monotonic clock, truncated to 32 bits (wraps). Any thread.
    virtual std::uint32_t TickCount() = 0;
    // Any thread.
    virtual LocalTime Now() = 0;
    // Any thread.
    virtual void SeedRandom() = 0;
    // Uniform in [0, range). Any thread.
    virtual std::uint32_t Random(std::uint32_t range) = 0;
    // Any thread.
    virtual std::string ExpandEnvironment(const std::string& text) = 0;
    // The current user's desktop folder, without trailing delimiter. Throws when unknown.
    // Any thread.
    virtual std::string DesktopFolder() = 0;
    // Writes the desktop's shortcut at link.linkPath (replacing an existing one); throws.
    // Any thread.
    virtual void WriteShellLink(const ShellLinkSpec& link) = 0;
    // Any thread.
    virtual void DebugOutput(const std::string& text) = 0;
    // Bytes of the text as the log file stores them (the ANSI code page on Windows). Any thread.
    virtual std::string ToLogEncoding(const std::string& utf8) = 0;
    // Masks the floating-point unit's exceptions for the rest of the process. The interface
    // thread, before other threads start.
    virtual void MaskFloatingPointExceptions() = 0;
    // The delimiter that joins a folder and a name in the system's paths. Any thread.
    virtual char PathDelimiter() const = 0;
    // Starts program with its window hidden (Windows: hidden show state, new console), each
    // argument passed as one argument, working folder `folder` (empty: the current one).
    // Returns the new process's id, 0 when it could not be started. Any thread.
    virtual std::uint32_t StartHidden(const std::string& program,
                                      const std::vector<std::string>& arguments,
                                      const std::string& folder) = 0;
    // Ends the process at once with that exit code: no windows closed, nothing saved.
    // Runs PrepareAbruptEnd first. Any thread.
    [[noreturn]] virtual void ExitProcessNow(int code) = 0;
    // The process ends next without its exit steps: through ExitProcessNow, or killed by a
    // program it starts now. Checks that otherwise run at the process's end run here (the
    // leak check of sanitizer builds). Any thread.
    virtual void PrepareAbruptEnd() {}
    // Replaces the file with the text, written whole: in the system's ANSI code page on
    // Windows, UTF-8 on Linux, no byte-order mark. Written to a temporary file in the same
    // folder and renamed over the target, so a failed write leaves an earlier file whole.
    // Throws std::runtime_error with the system's message. Any thread.
    virtual void WriteTextFile(const std::string& path, const std::string& utf8Text) = 0;
    // The same for raw bytes. Any thread.
    virtual void WriteBinaryFile(const std::string& path, std::string_view bytes) = 0;
    // The same for a program file: on Linux executable (0755), and its folder flushed to disk
    // after the rename, so a restart of the machine keeps it. Any thread.
    virtual void WriteProgramFile(const std::string& path, std::string_view bytes) = 0;
    // Any thread.
    virtual bool FileExists(const std::string& path) = 0;
    // Each replaces an existing target; false on failure. Any thread.
    virtual bool CopyFileTo(const std::string& from, const std::string& to) = 0;
    virtual bool MoveFileOver(const std::string& from, const std::string& to) = 0;
    virtual bool RemoveFile(const std::string& path) = 0;
    // Whether the file at path can be replaced: a new file can be made in its folder and
    // removed again (a read-only mount refuses that to every user), and on Windows the file is
    // not read-only. A missing folder answers false. Leaves nothing behind. Any thread.
    virtual bool CanReplaceFile(const std::string& path) = 0;
    // Runs the calling thread at the lowest priority an ordinary program may choose, so that
    // background work yields to the interface. Any thread.
    virtual void LowerCurrentThreadPriority() = 0;
};

}  // namespace hxz::platform
