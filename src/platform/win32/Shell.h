// The desktop shell on Windows: batch files, ShellExecute, notepad and Explorer, and the
// machine's Run key.
#pragma once

#include <string>
#include <vector>

#include "platform/Registry.h"
#include "platform/Shell.h"

namespace hxz::platform::win32 {

class Win32System;

// The per-machine Run key.
inline constexpr const char* kRunKey = "SOFTWARE\\MicroSoft\\Windows\\CurrentVersion\\Run";

class Win32Shell : public Shell {
public:
    Win32Shell(Win32System& sys, Registry& registry) : sys_(sys), registry_(registry) {}

    ScriptKind Scripts() const override { return ScriptKind::Batch; }
    void WriteScript(const std::string& path, const std::vector<std::string>& lines) override;
    // The batch file is started itself, hidden (see Win32System::StartHidden).
    std::uint32_t StartScript(const std::string& path, const std::vector<std::string>& arguments,
                              const std::string& folder) override;
    bool OpenAddress(const std::string& address, NativeWindow owner) override;
    bool StartProgram(const std::string& program, const std::string& parameters,
                      const std::string& folder, NativeWindow owner) override;
    // Explorer with the folder as its parameter.
    bool OpenFolder(const std::string& folder, NativeWindow owner) override;
    // Notepad on %SystemRoot%\System32\drivers\etc\hosts.
    bool OpenHostsFile(NativeWindow owner) override;
    // The temporary folder lies in the user's profile.
    bool AutostartMayRunFromTempFolder() const override { return true; }
    // Entries are values under HKEY_LOCAL_MACHINE's Run key; writing them needs administrator
    // rights.
    bool AutostartStartsOnly(const std::string& name, const std::string& program) override;
    bool SetAutostart(const std::string& name, const std::string& program,
                      const std::string& parameters) override;
    bool ClearAutostart(const std::string& name) override;

private:
    Win32System& sys_;
    Registry& registry_;
};

// What opening the hosts file starts: the program and its parameters text.
struct HostsFileCommand {
    std::string program;
    std::string parameters;
};
// The hosts file path from the expanded system root, cut to 255 characters.
HostsFileCommand HostsFileCommandFor(const std::string& expandedHostsPath);
// The Run key value: the quoted path, one blank, then the parameters as given; the bare path
// without parameters.
std::string RunKeyValue(const std::string& program, const std::string& parameters);

}  // namespace hxz::platform::win32
