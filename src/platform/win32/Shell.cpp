/*
 * Carries out the shell requests of the Windows program: writing and starting batch files, opening
 * addresses, folders and the hosts file, and keeping autostart values in the registry. What the
 * user is to see goes through ShellExecuteText, while script work goes to sys_, which starts it
 * hidden. An address and a program take separate entrances, and IsAddress decides which of the two
 * accepts a text. The autostart methods work on the same value under kRunKey, so the form
 * RunKeyValue writes is the form AutostartStartsOnly compares with.
 */
#include "platform/win32/Shell.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/win32/System.h"
#include "platform/win32/WinText.h"

namespace hxz::platform::win32 {

namespace {

bool IsAddress(const std::string& text) {
    return text.find("://") != std::string::npos;
}

// Hands a file to ShellExecute, shown normally; an empty verb is the default verb.
bool ShellExecuteText(const std::string& verb, const std::string& file,
                      const std::string& parameters, const std::string& folder,
                      NativeWindow owner) {
    // The wide texts are named locals because ShellExecuteW gets bare pointers into them; they
    // have to live until the call returns.
    const std::wstring wideVerb = Widen(verb);
    const std::wstring wideFile = Widen(file);
    const std::wstring wideParameters = Widen(parameters);
    const std::wstring wideFolder = Widen(folder);
    // Empty texts are passed as "none", so that the shell picks its default verb and folder.
    const auto orNull = [](const std::wstring& text) {
        return text.empty() ? nullptr : text.c_str();
    };
    const HINSTANCE result =
        ShellExecuteW(reinterpret_cast<HWND>(owner), orNull(wideVerb), wideFile.c_str(),
                      orNull(wideParameters), orNull(wideFolder), SW_SHOWNORMAL);
    // Values above 32 mean success; the handle is no real handle.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace

HostsFileCommand HostsFileCommandFor(const std::string& expandedHostsPath) {
    std::string path = expandedHostsPath;
    if (path.size() > 255) {
        path.resize(255);
    }
    return {"notepad", path};
}

std::string RunKeyValue(const std::string& program, const std::string& parameters) {
    // Program C:\a.exe with parameters /min gives "C:\a.exe" /min; the quotes keep a path with
    // blanks apart from what follows it.
    return parameters.empty() ? program : "\"" + program + "\" " + parameters;
}

void Win32Shell::WriteScript(const std::string& path, const std::vector<std::string>& lines) {
    // WriteTextFile converts to the ANSI code page and swaps the whole file in, so a half-written
    // script is never left under this name; a failure throws.
    sys_.WriteTextFile(path, ScriptText(ScriptKind::Batch, lines));
}

std::uint32_t Win32Shell::StartScript(const std::string& path,
                                      const std::vector<std::string>& arguments,
                                      const std::string& folder) {
    // The result is the process id, or 0 when the start failed or an argument for a .bat or .cmd
    // file holds a double quote.
    return sys_.StartHidden(path, arguments, folder);
}

bool Win32Shell::OpenAddress(const std::string& address, NativeWindow owner) {
    return IsAddress(address) && ShellExecuteText("open", address, "", "", owner);
}

bool Win32Shell::StartProgram(const std::string& program, const std::string& parameters,
                              const std::string& folder, NativeWindow owner) {
    // The opposite test to OpenAddress: a text with "://" is turned away here, so a program
    // setting cannot open a web page.
    return !program.empty() && !IsAddress(program) &&
           ShellExecuteText("open", program, parameters, folder, owner);
}

bool Win32Shell::OpenFolder(const std::string& folder, NativeWindow owner) {
    return ShellExecuteText("open", "Explorer.exe", folder, "", owner);
}

bool Win32Shell::OpenHostsFile(NativeWindow owner) {
    const HostsFileCommand command =
        HostsFileCommandFor(sys_.ExpandEnvironment("%SystemRoot%\\System32\\drivers\\etc\\hosts"));
    // The empty verb reaches the shell as null, which selects the default action.
    return ShellExecuteText("", command.program, command.parameters, "", owner);
}

bool Win32Shell::AutostartStartsOnly(const std::string& name, const std::string& program) {
    // The comparison is exact and against the bare path, so an entry written with parameters gives
    // false.
    return registry_.ReadString(RegistryRoot::LocalMachine, kRunKey, name) == program;
}

bool Win32Shell::SetAutostart(const std::string& name, const std::string& program,
                              const std::string& parameters) {
    return registry_.WriteString(RegistryRoot::LocalMachine, kRunKey, name,
                                 RunKeyValue(program, parameters));
}

bool Win32Shell::ClearAutostart(const std::string& name) {
    return registry_.DeleteValue(RegistryRoot::LocalMachine, kRunKey, name);
}

}  // namespace hxz::platform::win32
