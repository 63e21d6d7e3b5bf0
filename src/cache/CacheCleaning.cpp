/*
 * Holds the decisions behind the cleaning dialog as functions of their arguments, touching no
 * window or file. Typed text becomes a Word, flags and folders become script lines, and a screen
 * size with saved values becomes a window rectangle. Tclearfrm acts on the results: it writes and
 * starts the script and has the game window moved.
 */
#include "cache/CacheCleaning.h"

namespace hxz::cache {

namespace {

constexpr int kSizeDefaultWidth = 1030;
constexpr int kSizeDefaultHeight = 590;

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

Word WordOf(const std::string& text) {
    static const struct {
        const char* text;
        Word word;
    } kWords[] = {{"YES", Word::Yes},     {"SRC", Word::Src}, {"SIZE", Word::Size},
                  {"DEBUG", Word::Debug}, {"DNS", Word::Dns}, {"TMP", Word::Tmp}};
    // The whole text must match: yes is accepted, but a trailing blank or a half-typed word gives
    // None.
    const std::string upper = UpperAscii(text);
    for (const auto& row : kWords) {
        if (upper == row.text) {
            return row.word;
        }
    }
    return Word::None;
}

std::string CleanupScriptName(ScriptKind kind, std::uint32_t tick, std::uint32_t random) {
    return "aa_" + std::to_string(tick) + "_" + std::to_string(random) + "_zelkor_clear_cache" +
           platform::ScriptExtension(kind);
}

std::vector<std::string> CleanupScriptLines(ScriptKind kind, bool ie, bool flash,
                                            const ScriptPlaces& places) {
    std::vector<std::string> lines;
    // The flags and places have no effect on the shell script.
    if (kind == ScriptKind::Shell) {
        // The script learns its own path from the interpreter: no path is written into it.
        lines.push_back(
            "if command -v resolvectl >/dev/null 2>&1; then resolvectl flush-caches; fi");
        lines.push_back("rm -f -- \"$0\"");
        return lines;
    }
    if (ie) {
        // The /d switch changes the drive along with the folder.
        lines.push_back("cd /d " + Quoted(places.systemDrive));
        lines.push_back("RunDll32.exe InetCpl.cpl,ClearMyTracksByProcess 8 ");
    }
    if (flash) {
        lines.push_back("cd /d " + Quoted(places.home));
        lines.push_back("del " + Quoted(places.home + "\\*.sol") + " /s ");
    }
    lines.push_back("ipconfig /flushdns ");
    // Stays last, as the interpreter reads a batch file while running it and lines after the
    // deletion could be lost.
    lines.push_back("del /q " + Quoted(places.scriptPath));
    return lines;
}

int DivideHalfToEven(int numerator, int denominator) {
    int quotient = numerator / denominator;
    const int remainder = numerator % denominator;
    const int twice = 2 * (remainder < 0 ? -remainder : remainder);
    // Taken from the numerator, because a quotient of 0 has lost the sign: -3 / 4 gives 0 and must
    // become -1. For halves, 5 / 2 stays 2 and 7 / 2 becomes 4.
    const int away = numerator < 0 ? -1 : 1;
    if (twice > denominator || (twice == denominator && quotient % 2 != 0)) {
        quotient += away;
    }
    return quotient;
}

platform::Rect SizeWordBounds(const platform::Rect& screen, const game::SavedGeometry& saved) {
    // A 1920 x 1080 screen gives left 445 and top 122, rounded from 122.5. Both use the default
    // size even when a width or height is saved.
    const int left = DivideHalfToEven(screen.width - kSizeDefaultWidth, 2);
    const int top = DivideHalfToEven(screen.height - kSizeDefaultHeight, 4);
    return {saved.gx.value_or(left), saved.gy.value_or(top), saved.gw.value_or(kSizeDefaultWidth),
            saved.gh.value_or(kSizeDefaultHeight)};
}

}  // namespace hxz::cache
