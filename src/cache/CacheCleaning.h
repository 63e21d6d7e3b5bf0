// The cache dialog's rules: the words of the confirmation box, the cleaning script's name and
// lines and the SIZE placement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/GameFrame.h"
#include "platform/Shell.h"
#include "platform/Types.h"

namespace hxz::cache {

using platform::ScriptKind;

// The words the confirmation box answers.
enum class Word { None, Yes, Src, Size, Debug, Dns, Tmp };
// The word the box's text is, with ASCII letters compared without regard to case.
Word WordOf(const std::string& text);

// "aa_<tick>_<random>_zelkor_clear_cache" + ".bat" or ".sh".
std::string CleanupScriptName(ScriptKind kind, std::uint32_t tick, std::uint32_t random);
// The exclusive upper end of the random part of the script's name.
inline constexpr std::uint32_t kScriptRandomRange = 2147483647;

// What the batch script's lines name: H, S and P.
struct ScriptPlaces {
    std::string home;         // the user's profile folder
    std::string systemDrive;  // the system drive
    std::string scriptPath;   // the script itself
};

// The script's lines, without line ends. The batch script cleans the browser's files (ie), the
// Flash player's files (flash), the resolver cache and deletes itself; the shell script, whose
// browser data the launcher clears itself, flushes the resolver cache and deletes itself.
std::vector<std::string> CleanupScriptLines(ScriptKind kind, bool ie, bool flash,
                                            const ScriptPlaces& places);

// numerator / denominator (denominator > 0) rounded to the nearest integer, halves to the even.
int DivideHalfToEven(int numerator, int denominator);
// Where SIZE puts the game window: the saved values, each missing one from the defaults
// 1030 x 590 placed at (screen width - 1030) / 2, (screen height - 590) / 4.
platform::Rect SizeWordBounds(const platform::Rect& screen, const game::SavedGeometry& saved);

}  // namespace hxz::cache
