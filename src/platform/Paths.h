// Splitting a path into its folder and its file name. A path ends its folders at '/' on every
// system and also at the delimiter given: the system's own (System::PathDelimiter), or '\\' for
// a path that may have been written on either system.
#pragma once

#include <string>
#include <string_view>

namespace hxz::platform {

// The folder part of path with its trailing delimiter; empty when path names no folder.
inline std::string FolderOf(std::string_view path, char delimiter) {
    const char delimiters[] = {'/', delimiter};
    const std::size_t cut = path.find_last_of(std::string_view(delimiters, 2));
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

// What follows the last delimiter; the whole path when it has none.
inline std::string FileNameOf(std::string_view path, char delimiter) {
    const char delimiters[] = {'/', delimiter};
    const std::size_t cut = path.find_last_of(std::string_view(delimiters, 2));
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace hxz::platform
