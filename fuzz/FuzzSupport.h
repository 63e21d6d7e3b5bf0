// Small pieces the fuzz targets share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace hxz::fuzz {

inline std::string Text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Splits the input at its first NUL byte: the part before and the part after (empty when
// there is none), so one input can carry two texts.
inline std::pair<std::string, std::string> TwoTexts(const std::uint8_t* data, std::size_t size) {
    const std::string all = Text(data, size);
    const std::size_t cut = all.find('\0');
    if (cut == std::string::npos) {
        return {all, std::string()};
    }
    return {all.substr(0, cut), all.substr(cut + 1)};
}

// A fault the sanitizers cannot see: a broken rule of the parser's own.
inline void Require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace hxz::fuzz
