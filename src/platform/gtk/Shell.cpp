/*
 * Starts scripts and programs, opens files and addresses, and maintains autostart entries for the
 * current user. Scripts and entry files go through the LinuxSystem reference, which must outlive
 * the shell object; programs and default handlers are started through GLib and GIO. Opening and
 * autostart calls report failure as false, and a true result from a start means only that the
 * launch was accepted, not that the program succeeded.
 */
#include "platform/gtk/Shell.h"

#include <gio/gio.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/gtk/DesktopEntry.h"
#include "platform/gtk/System.h"

namespace hxz::platform::gtk {

namespace {

// Hands the file (which must exist) to the default handler of its file address.
bool OpenWithDefaultHandler(const std::string& file) {
    std::error_code error;
    const auto path = std::filesystem::absolute(file, error);
    if (error || !std::filesystem::exists(path, error)) {
        return false;
    }
    gchar* converted = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (converted == nullptr) {
        return false;
    }
    const std::string uri = converted;
    g_free(converted);
    return g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr) != FALSE;
}

// Only text with "://" counts, so a bare host name or a "mailto:" link does not.
bool IsAddress(const std::string& text) {
    return text.find("://") != std::string::npos;
}

// An unreadable file gives nullopt, which callers can tell from an empty file.
std::optional<std::string> ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// UserAutostartFolder ends its result with a slash. Empty means that the configuration folder is
// unknown, and each caller must check for it.
std::string AutostartEntryPath(const std::string& name) {
    const std::string folder = UserAutostartFolder();
    return folder.empty() ? "" : folder + name + ".desktop";
}

}  // namespace

void LinuxShell::WriteScript(const std::string& path, const std::vector<std::string>& lines) {
    sys_.WriteTextFile(path, ScriptText(ScriptKind::Shell, lines));
}

std::uint32_t LinuxShell::StartScript(const std::string& path,
                                      const std::vector<std::string>& arguments,
                                      const std::string& folder) {
    // StartHidden puts the program itself in front as argv[0], so the script path is the first
    // real argument. It makes only the program path absolute: a relative script path is looked up
    // in folder, where the child changes to before sh runs.
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return sys_.StartHidden("/bin/sh", words, folder);
}

bool LinuxShell::OpenAddress(const std::string& address, NativeWindow /*owner*/) {
    if (!IsAddress(address)) {
        return false;
    }
    return g_app_info_launch_default_for_uri(address.c_str(), nullptr, nullptr) != FALSE;
}

bool LinuxShell::StartProgram(const std::string& program, const std::string& parameters,
                              const std::string& folder, NativeWindow /*owner*/) {
    // The program lookup would take "http://host/x" for the relative path of a program in a
    // folder named "http:".
    if (program.empty() || IsAddress(program)) {
        return false;
    }
    // GLib allocates the found path, so it is copied before being freed. The spawn below does not
    // search PATH, which is why argv[0] must be this result and not the bare name.
    if (gchar* found = g_find_program_in_path(program.c_str())) {
        std::vector<std::string> arguments{found};
        g_free(found);
        for (std::string& argument : SplitArguments(parameters)) {
            arguments.push_back(std::move(argument));
        }
        // These pointers lead into the strings of arguments, which must not be changed or resized
        // until the spawn has returned.
        std::vector<gchar*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        // Without DO_NOT_REAP_CHILD GLib reaps the child itself; the launcher waits for none.
        return g_spawn_async(folder.empty() ? nullptr : folder.c_str(), argv.data(), nullptr,
                             G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr,
                             nullptr) != FALSE;
    }
    return OpenWithDefaultHandler(program);
}

bool LinuxShell::OpenFolder(const std::string& folder, NativeWindow /*owner*/) {
    return !folder.empty() && OpenWithDefaultHandler(folder);
}

bool LinuxShell::OpenHostsFile(NativeWindow /*owner*/) {
    return OpenWithDefaultHandler("/etc/hosts");
}

std::string AutostartEntryText(const std::string& name, const std::string& program,
                               const std::string& parameters) {
    // Two layers apply in this order: each word is quoted by the Exec rules, then the joined line
    // is escaped as a desktop entry value. Parameters of -u "c d" add two words, -u and c d.
    std::string exec = QuoteExecArgument(program);
    for (const std::string& argument : SplitArguments(parameters)) {
        exec += ' ';
        exec += QuoteExecArgument(argument);
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           EscapeDesktopEntryValue(name) + "\n" + "Exec=" + EscapeDesktopEntryValue(exec) + "\n";
}

bool LinuxShell::AutostartStartsOnly(const std::string& name, const std::string& program) {
    const std::string path = AutostartEntryPath(name);
    const std::optional<std::string> stored = path.empty() ? std::nullopt : ReadTextFile(path);
    if (!stored) {
        return false;
    }
    const std::optional<std::string> exec = DesktopEntryExec(*stored);
    // The whole Exec line must equal the quoted program, so an entry that also passes parameters
    // does not match.
    return exec && *exec == QuoteExecArgument(program);
}

bool LinuxShell::SetAutostart(const std::string& name, const std::string& program,
                              const std::string& parameters) {
    const std::string path = AutostartEntryPath(name);
    if (path.empty()) {
        return false;
    }
    try {
        // The folder must exist first, because WriteTextFile creates a temporary file beside the
        // target and renames it. Both steps throw on failure, which becomes false here.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        sys_.WriteTextFile(path, AutostartEntryText(name, program, parameters));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool LinuxShell::ClearAutostart(const std::string& name) {
    const std::string path = AutostartEntryPath(name);
    if (path.empty()) {
        // Without a known folder SetAutostart writes nothing either, so there is no entry to
        // clear.
        return true;
    }
    std::error_code error;
    std::filesystem::remove(path, error);
    // Removing a missing file is no error, so clearing twice succeeds. The removal's error is
    // tested before exists reuses the variable.
    return !error && !std::filesystem::exists(path, error);
}

}  // namespace hxz::platform::gtk
