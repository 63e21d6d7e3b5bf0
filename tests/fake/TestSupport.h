// Helpers shared by the unit tests: a fresh temporary folder and a finished build profile.
#pragma once

#include <utility>

#include <filesystem>
#include <string>
#include <string_view>

#include "FakePlatform.h"
#include "app/BuildProfile.h"

namespace hxz::fake {

// A fresh folder removed again at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    // The folder as text with a trailing delimiter, as the system hands out folders.
    std::string Folder() const;

private:
    std::filesystem::path path_;
};

// The build's profile finished as start-up finishes it, without embedded overrides; each test
// changes its own copy.
app::BuildProfile TestProfile();

std::string ReadFile(const std::filesystem::path& path);
// A text as a diagnostic log line holds it (app::EscapeForLog): the backslashes of a Windows
// path doubled, line breaks and tabs escaped.
std::string Logged(std::string_view text);
// The bytes of a file under resources/ in the source tree.
std::string ShippedResourceFile(const std::string& fileName);

// Gives the fake the shipped resources from resources/: the layout text, the background picture,
// the six button skins and the game window's title-bar pictures, each picture decoding to the
// size its PNG header states.
void InstallShippedResources(FakePlatform& fp);
// Width and height from a PNG file's header; throws for anything else.
std::pair<int, int> PngHeaderSize(const std::string& bytes);
// The shipped layout text, byte for byte.
std::string ShippedLayoutText();

}  // namespace hxz::fake
