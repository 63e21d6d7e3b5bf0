// Small text helpers shared by every subsystem.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace hxz::app {

// printf-style substitution: each "%s" or "%d" takes the next argument in order (numbers are
// passed already written out), "%%" gives "%". Missing arguments leave the placeholder empty.
std::string Format(std::string_view format, std::initializer_list<std::string_view> args = {});

std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b);
// Replaces every occurrence of pattern, comparing ASCII letters without regard to case.
std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view pattern,
                                 std::string_view replacement);
std::string TrimBlanks(std::string_view text);
// A whole text of decimal digits with an optional sign, as profile files store integers;
// nothing for anything else (blanks, fractions, other characters, out of range).
std::optional<std::int64_t> ParseInteger(std::string_view text);

// Key=value lookup over "&"-joined pairs; never fails.
std::string ReadParamValue(const std::string& source, const std::string& key);

}  // namespace hxz::app
