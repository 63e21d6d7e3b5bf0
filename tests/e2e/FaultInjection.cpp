// The faults of the self-update's fault table, linked into a launcher of its own beside the
// launcher's entry point. A release of that launcher with "\nhxz-fault=<fault>\n" appended to its
// file carries the fault; the launcher without one runs as it is:
//   hang         a normal start (not a probe) hangs before it creates its first window;
//   crash-hidden it aborts when the progress window, the first of the windows that start
//                hidden, is built;
//   exit-late    once its probation has ended it ends with status 4.
// GTK's window functions are defined here, so the launcher's calls reach these first; each
// hands on to GTK's own.
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

enum class Fault { None, Hang, CrashHidden, ExitLate };

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Fault OwnFault() {
    const std::string self = ReadFile("/proc/self/exe");
    const std::size_t mark = self.rfind("\nhxz-fault=");
    if (mark == std::string::npos || self.size() - mark > 64) {
        return Fault::None;
    }
    const std::string name = self.substr(mark + 11, self.find('\n', mark + 1) - mark - 11);
    return name == "hang"           ? Fault::Hang
           : name == "crash-hidden" ? Fault::CrashHidden
           : name == "exit-late"    ? Fault::ExitLate
                                    : Fault::None;
}

bool IsProbe() {
    const std::string arguments = ReadFile("/proc/self/cmdline");
    return arguments.find(std::string("\0probe=1", 8)) != std::string::npos;
}

std::string ProbationFile() {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    const std::string folder = state != nullptr && state[0] == '/' ? std::string(state)
                               : home != nullptr ? std::string(home) + "/.local/state"
                                                 : std::string();
    return folder + "/hxzlogin/aa_probation.hxz_6072.zelkor.tmp";
}

const Fault fault = OwnFault();
const bool probe = IsProbe();

// exit-late: ends the process once the probation file it started with is gone.
[[maybe_unused]] const bool watching = [] {
    if (fault != Fault::ExitLate || probe || access(ProbationFile().c_str(), F_OK) != 0) {
        return false;
    }
    std::thread([] {
        while (access(ProbationFile().c_str(), F_OK) == 0) {
            usleep(100 * 1000);
        }
        _exit(4);
    }).detach();
    return true;
}();

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" GtkWidget* gtk_window_new(GtkWindowType type) {
    static const auto next = Next<GtkWidget* (*)(GtkWindowType)>("gtk_window_new");
    if (fault == Fault::Hang && !probe) {
        for (;;) {
            pause();
        }
    }
    return next(type);
}

extern "C" void gtk_window_set_title(GtkWindow* window, const gchar* title) {
    static const auto next = Next<void (*)(GtkWindow*, const gchar*)>("gtk_window_set_title");
    if (fault == Fault::CrashHidden && title != nullptr && std::strcmp(title, "自动更新") == 0) {
        std::abort();
    }
    next(window, title);
}
