// A stand-in for a released program in the swap tests. It appends one line, "<name> <arguments>",
// to "<its own path>.runs" and ends with the exit code its file names at its end: a copy of this
// program with "\nstand-in <name> <code>[ <file>]\n" appended is that release ("unnamed" and 0
// without); a file named there is removed first (a release that got past its probation).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

std::string OwnPath() {
#ifdef _WIN32
    char path[MAX_PATH * 2] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length);
#else
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const std::string self = OwnPath();
    std::ifstream in(self, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = "unnamed";
    int code = 0;
    const std::size_t tag = bytes.rfind("\nstand-in ");
    if (tag != std::string::npos) {
        const std::string text = bytes.substr(tag + 1, bytes.find('\n', tag + 1) - tag - 1);
        char word[64] = {};
        int used = 0;
        if (std::sscanf(text.c_str(), "stand-in %63s %d%n", word, &code, &used) == 2) {
            name = word;
            if (static_cast<std::size_t>(used) + 1 < text.size()) {
                std::remove(text.substr(static_cast<std::size_t>(used) + 1).c_str());
            }
        }
    }
    std::string line = name;
    for (int i = 1; i < argc; ++i) {
        line += std::string(" ") + argv[i];
    }
    std::ofstream(self + ".runs", std::ios::app | std::ios::binary) << line << "\n";
    return code;
}
