// The version file on the download host: one line of "|"-separated fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hxz::update {

// Removes one pair of enclosing double quotes from a body of at least three characters.
std::string StripEnclosingQuotes(std::string_view body);

// Cuts at every line break and at "|" outside quoted stretches (a ' or " up to the next quote
// of the same kind or the next line break, quotes kept); drops empty pieces and trims nothing.
std::vector<std::string> SplitVersionFields(std::string_view text);

// True when the field holds a character below U+0020; such a field is a parameter error.
bool HoldsControlCharacter(std::string_view field);

// The restart policy field as an integer; 0 for text that is not one.
std::int64_t RestartPolicy(const std::string& field);

// True for an absolute http or https address (scheme compared without regard to case).
bool IsWebAddress(std::string_view address);

}  // namespace hxz::update
