// System services on Linux: folders from the environment and the XDG conventions, the
// monotonic clock, and freedesktop launchers standing in for shell links.
#pragma once

#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/System.h"

namespace hxz::platform::gtk {

class LinuxSystem : public System {
public:
    // $TMPDIR (else /tmp) when it is a folder of the user's that no one else may write to;
    // otherwise "hxzlogin-<uid>" in it, made for the user alone and checked on every call;
    // when that is squatted, $XDG_CACHE_HOME/hxzlogin (else ~/.cache/hxzlogin) under the same
    // checks; and when no folder passes, a path below /dev/null, where every file step fails.
    std::string TempFolder() override;
    std::string TempFolderFallback() override;
    // ${XDG_STATE_HOME:-$HOME/.local/state}/hxzlogin/, made 0700 when missing and checked on
    // every call; a path below /dev/null when it does not pass.
    std::string StateFolder() override;
    bool SamePath(const std::string& a, const std::string& b) override;
    std::string ProgramPath() override;
    std::uint32_t ProcessId() override;
    std::uint32_t TickCount() override;
    LocalTime Now() override;
    void SeedRandom() override;
    std::uint32_t Random(std::uint32_t range) override;
    // %VAR%, $VAR and ${VAR}; unknown names stay as written, as Windows leaves them.
    std::string ExpandEnvironment(const std::string& text) override;
    // $XDG_DESKTOP_DIR, else the user-dirs.dirs entry, else ~/Desktop.
    std::string DesktopFolder() override;
    // A .desktop launcher named like the link with the extension .desktop.
    void WriteShellLink(const ShellLinkSpec& link) override;
    // To standard error when HXZ_DEBUG_OUTPUT=1: Linux has no debugger output channel.
    void DebugOutput(const std::string& text) override;
    std::string ToLogEncoding(const std::string& utf8) override { return utf8; }
    void MaskFloatingPointExceptions() override;
    char PathDelimiter() const override { return '/'; }
    // A program without a slash is looked up on PATH; a relative path is taken from the
    // current folder. The child runs in a session of its own with standard input and output
    // on /dev/null; a detached thread collects its exit status.
    std::uint32_t StartHidden(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& folder) override;
    [[noreturn]] void ExitProcessNow(int code) override;
    void PrepareAbruptEnd() override;
    void WriteTextFile(const std::string& path, const std::string& utf8Text) override;
    // A file that replaces another keeps the other's permissions.
    void WriteBinaryFile(const std::string& path, std::string_view bytes) override;
    void WriteProgramFile(const std::string& path, std::string_view bytes) override;
    // True for a file that is not a folder.
    bool FileExists(const std::string& path) override;
    bool CopyFileTo(const std::string& from, const std::string& to) override;
    // Across file systems the file is copied and the source removed.
    bool MoveFileOver(const std::string& from, const std::string& to) override;
    bool RemoveFile(const std::string& path) override;
    // A uniquely named file beside it, made with O_CREAT | O_EXCL and unlinked.
    bool CanReplaceFile(const std::string& path) override;
    void LowerCurrentThreadPriority() override;

private:
    std::mutex tempLock_;
    std::string tempFallback_;
    std::mutex randomLock_;
    std::mt19937 random_;
};

// The folder the desktop starts the user's entries from at logon: $XDG_CONFIG_HOME/autostart/,
// by default ~/.config/autostart/; empty when the home folder is unknown.
std::string UserAutostartFolder();
// The launcher file that stands for a shell link: linkPath with ".lnk" replaced by ".desktop".
std::string DesktopEntryPath(const std::string& linkPath);
// The text of a freedesktop launcher for the link.
std::string DesktopEntryText(const ShellLinkSpec& link);
// A Windows-style argument text split into arguments: blanks separate, double quotes group.
std::vector<std::string> SplitArguments(const std::string& text);
// The desktop folder from the contents of user-dirs.dirs; empty when it names none.
std::string DesktopDirFromUserDirs(const std::string& userDirsText, const std::string& home);

}  // namespace hxz::platform::gtk
