// The desktop shell on Linux: POSIX shell scripts through /bin/sh, the desktop's default
// handlers through GIO, programs from PATH, and freedesktop autostart entries.
#pragma once

#include <string>
#include <vector>

#include "platform/Shell.h"

namespace hxz::platform::gtk {

class LinuxSystem;

class LinuxShell : public Shell {
public:
    explicit LinuxShell(LinuxSystem& sys) : sys_(sys) {}

    ScriptKind Scripts() const override { return ScriptKind::Shell; }
    void WriteScript(const std::string& path, const std::vector<std::string>& lines) override;
    // Runs `/bin/sh path arguments...`: the script needs no execute bit.
    std::uint32_t StartScript(const std::string& path, const std::vector<std::string>& arguments,
                              const std::string& folder) override;
    bool OpenAddress(const std::string& address, NativeWindow owner) override;
    // A program found on PATH (or given by path) runs with the parameters, split as a Windows
    // command line splits them, in folder; a file that is no program goes to its default
    // handler.
    bool StartProgram(const std::string& program, const std::string& parameters,
                      const std::string& folder, NativeWindow owner) override;
    // The folder goes to the default handler of its file address.
    bool OpenFolder(const std::string& folder, NativeWindow owner) override;
    // /etc/hosts goes to the default handler of its file address.
    bool OpenHostsFile(NativeWindow owner) override;
    // The temporary folder lies below /tmp, where every user may make folders.
    bool AutostartMayRunFromTempFolder() const override { return false; }
    // Autostart entries are UserAutostartFolder()/<name>.desktop files, made for the user
    // alone: every user who registers one gets their own, and no other user's logon runs it.
    bool AutostartStartsOnly(const std::string& name, const std::string& program) override;
    // The folder is made when missing.
    bool SetAutostart(const std::string& name, const std::string& program,
                      const std::string& parameters) override;
    bool ClearAutostart(const std::string& name) override;

private:
    LinuxSystem& sys_;
};

// The autostart entry file's text: named name, running program with the parameters (split as a
// Windows command line splits them), each quoted by the Exec rules.
std::string AutostartEntryText(const std::string& name, const std::string& program,
                               const std::string& parameters);

}  // namespace hxz::platform::gtk
