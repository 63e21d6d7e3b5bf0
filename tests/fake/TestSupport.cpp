#include "TestSupport.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include "app/BuildProfile.h"
#include "app/Log.h"

namespace hxz::fake {

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("hxz-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Folder() const {
    auto text = path_.u8string();
    return std::string(text.begin(), text.end()) + "/";
}

void ResetProcessState(FakeSystem& sys) {
    app::ResetBuildProfile();
    app::Files() = app::FileState{};
    // Lines logged before a test names its own log file must not land in the working folder.
    const auto scratch =
        (std::filesystem::temp_directory_path() / "hxz-unit-tests-log.txt").u8string();
    app::Files().UpdateLogPath = std::string(scratch.begin(), scratch.end());
    app::SetFileServices(&sys);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string ShippedLayoutText() {
    return ReadFile(std::filesystem::path(HXZ_SOURCE_DIR) / "resources" / "memconfig.ini");
}

void InstallShippedResources(FakePlatform& fp) {
    fp.resources.items["memconfig"] = ShippedLayoutText();
    const struct {
        const char* name;
        int width, height;
    } pictures[] = {
        {"dlqbg", 1199, 703}, {"closeup", 29, 55},  {"closedown", 29, 55}, {"closeover", 29, 55},
        {"miniup", 29, 56},   {"minidown", 29, 56}, {"miniover", 29, 56},
    };
    for (const auto& p : pictures) {
        const std::string bytes = std::string("png:") + p.name;
        fp.resources.items[p.name] = bytes;
        fp.app.pictureSizes[bytes] = {p.width, p.height};
    }
    // The game window's title bar.
    for (const char* glyph : {"gmenu", "gtray", "gmin", "gmax", "grestore", "gclose"}) {
        for (const char* state : {"up", "down", "over"}) {
            const std::string name = std::string(glyph) + state;
            fp.resources.items[name] = "png:" + name;
            fp.app.pictureSizes["png:" + name] = {18, 18};
        }
    }
    fp.resources.items["gameicon"] = "png:gameicon";
    fp.app.pictureSizes["png:gameicon"] = {24, 24};
}

}  // namespace hxz::fake
