#include "platform/gtk/System.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef HXZ_SANITIZER_BUILD
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <thread>

#include <cerrno>
#include <cfenv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/Ascii.h"
#include "platform/gtk/DesktopEntry.h"

namespace hxz::platform::gtk {

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    if (home.empty()) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr) {
            home = found->pw_dir;
        }
    }
    return home;
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

std::string SystemErrorText(int error) {
    return std::strerror(error);
}

// A name in the target's folder that no other writer of this process or another picks.
std::string TemporaryBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// Writes all bytes to the descriptor; the error number, 0 on success.
int WriteAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

// The bytes land in a temporary file beside the target, which is then renamed over it: the
// target is either the earlier file or the new one, never a part. Without a mode the file keeps
// the mode of the file it replaces.
void ReplaceFile(const std::string& path, std::string_view bytes,
                 std::optional<mode_t> mode = std::nullopt) {
    const std::string temporary = TemporaryBeside(path);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw std::runtime_error("cannot write " + path + ": " + SystemErrorText(errno));
    }
    int failure = WriteAll(fd, bytes);
    struct stat existing {};
    if (failure == 0 && mode && fchmod(fd, *mode) != 0) {
        failure = errno;
    } else if (failure == 0 && !mode && stat(path.c_str(), &existing) == 0 &&
               S_ISREG(existing.st_mode) && fchmod(fd, existing.st_mode & 07777) != 0) {
        failure = errno;
    }
    if (failure == 0 && fsync(fd) != 0) {
        failure = errno;
    }
    if (close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        unlink(temporary.c_str());
        throw std::runtime_error("cannot write " + path + ": " + SystemErrorText(failure));
    }
}

// Copies through a temporary file beside the target, keeping the source's permissions.
bool CopyReplacing(const std::string& from, const std::string& to) {
    const std::string temporary = TemporaryBeside(to);
    std::error_code error;
    if (!std::filesystem::is_regular_file(from, error) ||
        !std::filesystem::copy_file(from, temporary, error)) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    if (std::rename(temporary.c_str(), to.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> SplitArguments(const std::string& text) {
    std::vector<std::string> arguments;
    std::string current;
    bool inQuotes = false;
    bool have = false;
    for (char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
            have = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (have) {
                arguments.push_back(current);
                current.clear();
                have = false;
            }
        } else {
            current += c;
            have = true;
        }
    }
    if (have) {
        arguments.push_back(current);
    }
    return arguments;
}

namespace {

// A folder the launcher may keep its files in: a real folder (not a link to one) of this user.
// With exactMode it must be closed to everyone else (0700); otherwise it must only be closed
// to writers other than the user.
bool IsPrivateFolder(const std::string& folder, bool exactMode) {
    struct stat facts {};
    if (lstat(folder.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode) || facts.st_uid != getuid()) {
        return false;
    }
    return exactMode ? (facts.st_mode & 07777) == 0700 : (facts.st_mode & 022) == 0;
}

// Makes the folder for the user alone when missing and checks it; an existing one is never
// changed, only checked.
bool MakePrivateFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    return IsPrivateFolder(folder, true);
}

// "hxzlogin" in the XDG base folder that the variable names when it is an absolute path, else
// in the home folder's homeDefault; the base is made when missing, the folder for the user
// alone and checked. Empty when no base is known or the folder does not pass.
std::string OwnFolderBelow(const char* variable, const char* homeDefault) {
    std::string base = WithoutTrailingSlash(Env(variable));
    if (base.empty() || base.front() != '/') {
        const std::string home = HomeFolder();
        if (home.empty()) {
            return "";
        }
        base = WithoutTrailingSlash(home) + homeDefault;
    }
    std::error_code ignored;
    std::filesystem::create_directories(base, ignored);
    const std::string folder = base + "/hxzlogin";
    return MakePrivateFolder(folder) ? folder : "";
}

}  // namespace

std::string LinuxSystem::TempFolder() {
    const uid_t user = getuid();
    const std::string given = WithoutTrailingSlash(Env("TMPDIR"));
    const std::string base = given.empty() ? "/tmp" : given;
    std::string refused;
    std::string folder;
    if (IsPrivateFolder(base, false)) {
        folder = base;
    } else {
        // A shared folder (/tmp is one): the launcher's files (log, parameters, downloads and
        // the swap script) live in a folder of its own that only this user can enter.
        const std::string own = base + "/hxzlogin-" + std::to_string(user);
        if (MakePrivateFolder(own)) {
            folder = own;
        } else {
            // Squatted by someone else, or not to be made: the user's cache folder serves.
            refused = own;
            folder = OwnFolderBelow("XDG_CACHE_HOME", "/.cache");
            if (folder.empty()) {
                // No folder passed: one below /dev/null, which nobody can make, so every file
                // step in it fails as in a missing temporary folder, and nothing is read.
                folder = "/dev/null/hxzlogin-" + std::to_string(user);
            }
        }
    }
    folder += '/';
    {
        std::lock_guard lock(tempLock_);
        tempFallback_ = refused.empty() ? std::string() : refused + " => " + folder;
    }
    return folder;
}

std::string LinuxSystem::StateFolder() {
    const std::string folder = OwnFolderBelow("XDG_STATE_HOME", "/.local/state");
    return (folder.empty() ? "/dev/null/hxzlogin-state-" + std::to_string(getuid()) : folder) + '/';
}

std::string LinuxSystem::TempFolderFallback() {
    std::lock_guard lock(tempLock_);
    return tempFallback_;
}

bool LinuxSystem::SamePath(const std::string& a, const std::string& b) {
    return a == b;
}

std::string LinuxSystem::ProgramPath() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::uint32_t LinuxSystem::ProcessId() {
    return static_cast<std::uint32_t>(getpid());
}

std::uint32_t LinuxSystem::TickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

LocalTime LinuxSystem::Now() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

void LinuxSystem::SeedRandom() {
    std::lock_guard lock(randomLock_);
    random_.seed(static_cast<std::mt19937::result_type>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

std::uint32_t LinuxSystem::Random(std::uint32_t range) {
    if (range == 0) {
        return 0;
    }
    std::lock_guard lock(randomLock_);
    return std::uniform_int_distribution<std::uint32_t>(0, range - 1)(random_);
}

std::string LinuxSystem::ExpandEnvironment(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '%') {
            const std::size_t close = text.find('%', i + 1);
            if (close == std::string::npos || close == i + 1) {
                out += c;
                ++i;
                continue;
            }
            const std::string name = text.substr(i + 1, close - i - 1);
            const char* value = std::getenv(name.c_str());
            out += value != nullptr ? std::string(value) : text.substr(i, close - i + 1);
            i = close + 1;
        } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '{') {
            const std::size_t close = text.find('}', i + 2);
            const std::string name =
                close == std::string::npos ? "" : text.substr(i + 2, close - i - 2);
            const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
            if (value == nullptr) {
                out += c;
                ++i;
                continue;
            }
            out += value;
            i = close + 1;
        } else if (c == '$' && i + 1 < text.size() && IsNameStart(text[i + 1])) {
            std::size_t end = i + 1;
            while (end < text.size() && IsNameChar(text[end])) {
                ++end;
            }
            const std::string name = text.substr(i + 1, end - i - 1);
            const char* value = std::getenv(name.c_str());
            out += value != nullptr ? std::string(value) : text.substr(i, end - i);
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string DesktopDirFromUserDirs(const std::string& userDirsText, const std::string& home) {
    std::istringstream lines(userDirsText);
    std::string line;
    static const std::string kKey = "XDG_DESKTOP_DIR=";
    while (std::getline(lines, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, kKey.size(), kKey) != 0) {
            continue;
        }
        std::string value = line.substr(start + kKey.size());
        while (!value.empty() &&
               (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) {
            value.pop_back();
        }
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
            continue;
        }
        std::string path;
        for (std::size_t i = 1; i + 1 < value.size(); ++i) {
            if (value[i] == '\\' && i + 2 < value.size()) {
                ++i;
            }
            path += value[i];
        }
        // The file names either "$HOME/..." or an absolute path.
        if (path == "$HOME" || path.rfind("$HOME/", 0) == 0) {
            path = home + path.substr(5);
        }
        if (path.empty() || path.front() != '/') {
            continue;
        }
        return WithoutTrailingSlash(path);
    }
    return "";
}

namespace {

// $XDG_CONFIG_HOME when it is an absolute path, otherwise ~/.config; empty when the home folder
// is unknown.
std::string ConfigHome() {
    std::string configHome = Env("XDG_CONFIG_HOME");
    if (configHome.empty() || configHome.front() != '/') {
        const std::string home = HomeFolder();
        if (home.empty()) {
            return "";
        }
        configHome = WithoutTrailingSlash(home) + "/.config";
    }
    return WithoutTrailingSlash(configHome);
}

}  // namespace

std::string UserAutostartFolder() {
    const std::string configHome = ConfigHome();
    return configHome.empty() ? "" : configHome + "/autostart/";
}

std::string LinuxSystem::DesktopFolder() {
    if (const std::string fromEnv = Env("XDG_DESKTOP_DIR"); !fromEnv.empty()) {
        return WithoutTrailingSlash(fromEnv);
    }
    const std::string home = HomeFolder();
    if (home.empty()) {
        throw std::runtime_error("the home folder is unknown");
    }
    std::ifstream file(ConfigHome() + "/user-dirs.dirs", std::ios::binary);
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        if (std::string fromFile = DesktopDirFromUserDirs(text.str(), WithoutTrailingSlash(home));
            !fromFile.empty()) {
            return fromFile;
        }
    }
    return WithoutTrailingSlash(home) + "/Desktop";
}

std::string DesktopEntryPath(const std::string& linkPath) {
    const std::size_t slash = linkPath.find_last_of('/');
    const std::size_t dot = linkPath.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string extension = linkPath.substr(dot);
        for (char& c : extension) {
            c = ascii::ToLower(c);
        }
        if (extension == ".lnk") {
            return linkPath.substr(0, dot) + ".desktop";
        }
    }
    return linkPath + ".desktop";
}

std::string DesktopEntryText(const ShellLinkSpec& link) {
    std::string name = link.description;
    if (name.empty()) {
        const std::string entry = DesktopEntryPath(link.linkPath);
        const std::size_t slash = entry.find_last_of('/');
        name = entry.substr(slash == std::string::npos ? 0 : slash + 1);
        name.erase(name.size() - std::string(".desktop").size());
    }
    std::string exec = QuoteExecArgument(link.target);
    for (const std::string& argument : SplitArguments(link.arguments)) {
        exec += ' ';
        exec += QuoteExecArgument(argument);
    }
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + EscapeDesktopEntryValue(name) + "\n";
    text += "Exec=" + EscapeDesktopEntryValue(exec) + "\n";
    if (!link.workingDir.empty()) {
        text += "Path=" + EscapeDesktopEntryValue(link.workingDir) + "\n";
    }
    text += "Terminal=false\n";
    return text;
}

void LinuxSystem::WriteShellLink(const ShellLinkSpec& link) {
    const std::filesystem::path path = DesktopEntryPath(link.linkPath);
    std::error_code error;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            throw std::runtime_error("cannot create " + path.parent_path().string() + ": " +
                                     error.message());
        }
    }
    // The mode is set explicitly: the umask must not take the execute bit launchers need.
    ReplaceFile(path.string(), DesktopEntryText(link), 0755);
}

void LinuxSystem::DebugOutput(const std::string& text) {
    if (Env("HXZ_DEBUG_OUTPUT") != "1") {
        return;
    }
    std::string line = text;
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void LinuxSystem::MaskFloatingPointExceptions() {
    fedisableexcept(FE_ALL_EXCEPT);
}

}  // namespace hxz::platform::gtk

extern "C" char** environ;

namespace hxz::platform::gtk {

std::uint32_t LinuxSystem::StartHidden(const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       const std::string& folder) {
    if (program.empty()) {
        return 0;
    }
    // A relative path names a file in the current folder, not in the child's.
    std::string path = program;
    if (program.find('/') != std::string::npos && program.front() != '/') {
        std::error_code error;
        path = std::filesystem::absolute(program, error).string();
        if (error) {
            return 0;
        }
    }
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd = 0; fd <= 2; ++fd) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    if (!folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    // A session of its own, and the default signal mask and dispositions whatever this
    // process set for itself.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int result =
        posix_spawnp(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        return 0;
    }
    // Nobody waits for the child; this thread collects its status so that no zombie stays.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return static_cast<std::uint32_t>(child);
}

void LinuxSystem::PrepareAbruptEnd() {
#ifdef HXZ_SANITIZER_BUILD
    // The check LeakSanitizer runs at exit, which _exit and SIGKILL skip; it runs once.
    __lsan_do_leak_check();
#endif
}

void LinuxSystem::ExitProcessNow(int code) {
    PrepareAbruptEnd();
    _exit(code);
}

void LinuxSystem::WriteTextFile(const std::string& path, const std::string& utf8Text) {
    ReplaceFile(path, utf8Text);
}

void LinuxSystem::WriteBinaryFile(const std::string& path, std::string_view bytes) {
    ReplaceFile(path, bytes);
}

void LinuxSystem::WriteProgramFile(const std::string& path, std::string_view bytes) {
    ReplaceFile(path, bytes, 0755);
    // The rename is on disk only once the folder is.
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot flush the folder of " + path + ": " +
                                 SystemErrorText(errno));
    }
    const int failure = fsync(fd) != 0 ? errno : 0;
    close(fd);
    if (failure != 0) {
        throw std::runtime_error("cannot flush the folder of " + path + ": " +
                                 SystemErrorText(failure));
    }
}

bool LinuxSystem::FileExists(const std::string& path) {
    struct stat facts {};
    return !path.empty() && stat(path.c_str(), &facts) == 0 && !S_ISDIR(facts.st_mode);
}

bool LinuxSystem::CopyFileTo(const std::string& from, const std::string& to) {
    return CopyReplacing(from, to);
}

bool LinuxSystem::MoveFileOver(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    if (errno != EXDEV || !CopyReplacing(from, to)) {
        return false;
    }
    return unlink(from.c_str()) == 0;
}

bool LinuxSystem::RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

bool LinuxSystem::CanReplaceFile(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // Made exclusively, so a file of that name that someone else placed is never taken or
    // removed; the permission bits alone would not tell, since root writes past them but not
    // past a read-only mount.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::string probe = TemporaryBeside(path);
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return unlink(probe.c_str()) == 0;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

void LinuxSystem::LowerCurrentThreadPriority() {
    // Linux keeps a nice value per thread: 19 is the lowest, and raising it needs no rights.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

}  // namespace hxz::platform::gtk
