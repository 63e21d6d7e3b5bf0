/*
 * Joins lines into script text and names the matching file extension, both chosen by the script
 * kind.
 */
#include "platform/Shell.h"

namespace hxz::platform {

Shell::~Shell() = default;

std::string ScriptText(ScriptKind kind, const std::vector<std::string>& lines) {
    // Any kind but Batch takes the shell form.
    const char* end = kind == ScriptKind::Batch ? "\r\n" : "\n";
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += end;
    }
    return text;
}

const char* ScriptExtension(ScriptKind kind) {
    return kind == ScriptKind::Batch ? ".bat" : ".sh";
}

}  // namespace hxz::platform
