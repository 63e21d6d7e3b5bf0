/*
 * Gives tests scratch folders of their own, reads files byte for byte and fills a fake platform
 * with the source tree's layout text and pictures. For a picture, ReadFile fetches the bytes and
 * PngHeaderSize turns them into the size that is stored under those same bytes. A missing picture
 * file reads as empty text, so installing it ends in an exception.
 */
#include "TestSupport.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "app/Log.h"

namespace hxz::fake {

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    // The counter keeps folders of one process apart even if the random number repeats; the random
    // number separates test programs running side by side.
    path_ = std::filesystem::temp_directory_path() /
            ("hxz-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // The error code keeps a failed removal from throwing out of the destructor, which would end
    // the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Folder() const {
    auto text = path_.u8string();
    // u8string holds char8_t, so its UTF-8 bytes are copied into a plain string.
    return std::string(text.begin(), text.end()) + "/";
}

app::BuildProfile TestProfile() {
    return app::FinishBuildProfile(app::BuiltInProfile());
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Logged(std::string_view text) {
    return app::EscapeForLog(text);
}

std::string ShippedLayoutText() {
    return ReadFile(std::filesystem::path(HXZ_SOURCE_DIR) / "resources" / "memconfig.ini");
}

std::pair<int, int> PngHeaderSize(const std::string& bytes) {
    // Signature (8 bytes), IHDR length and type (8 bytes), then big-endian width and height.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0) {
        throw std::runtime_error("not a PNG file");
    }
    const auto word = [&bytes](std::size_t at) {
        int value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // Bytes 00 00 01 2C give 1, then 1 * 256 + 44 = 300. Without the cast, a byte from
            // 0x80 up could count as negative and spoil the higher bits.
            value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        }
        return value;
    };
    return {word(16), word(20)};
}

std::string ShippedResourceFile(const std::string& fileName) {
    return ReadFile(std::filesystem::path(HXZ_SOURCE_DIR) / "resources" / fileName);
}

void InstallShippedResources(FakePlatform& fp) {
    fp.resources.items["memconfig"] = ShippedLayoutText();
    const auto folder = std::filesystem::path(HXZ_SOURCE_DIR) / "resources";
    for (const char* name :
         {"dlqbg", "closeup", "closedown", "closeover", "miniup", "minidown", "miniover"}) {
        const std::string bytes = ReadFile(folder / (std::string(name) + ".png"));
        fp.resources.items[name] = bytes;
        // The picture's size as its own header states it, which is what a decoder reports.
        fp.app.pictureSizes[bytes] = PngHeaderSize(bytes);
    }
    // The game window's title bar.
    for (const char* glyph : {"gmenu", "gtray", "gmin", "gmax", "grestore", "gclose"}) {
        for (const char* state : {"up", "down", "over"}) {
            const std::string name = std::string(glyph) + state;
            // The text only has to differ per picture, as with "png:gminup", because it is the key
            // to the size.
            fp.resources.items[name] = "png:" + name;
            fp.app.pictureSizes["png:" + name] = {18, 18};
        }
    }
    fp.resources.items["gameicon"] = "png:gameicon";
    fp.app.pictureSizes["png:gameicon"] = {24, 24};
}

}  // namespace hxz::fake
