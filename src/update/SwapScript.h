// The swap-and-restart script: replaces the launcher's program file after the launcher ended.
#pragma once

#include <string>
#include <vector>

#include "platform/Shell.h"

namespace hxz::app {
class Context;
}

namespace hxz::update {

struct UpdateShared;

using platform::ScriptKind;

// The script's eight arguments, in order.
struct ScriptArguments {
    std::string logPath;
    std::string processId;
    std::string programFileName;
    std::string download;
    std::string programPath;
    std::string tempFolder;  // with trailing delimiter
    std::string buildTag;
    std::string releaseChecksum;  // of the download; the probation file names it

    std::vector<std::string> AsList() const {
        return {logPath,     processId,  programFileName, download,
                programPath, tempFolder, buildTag,        releaseChecksum};
    }
};

// The script's lines, without line ends. With restart the script starts the new program and
// waits for it; without, it runs the new program once as a probe ("probe=1").
std::vector<std::string> ScriptLines(ScriptKind kind, bool restart);
// The script's file name: "aa_" + build tag + "_update_zelkor_self" + ".bat" or ".sh".
std::string ScriptFileName(ScriptKind kind, const std::string& buildTag);
// Each value in double quotes, each preceded by one blank.
std::string QuotedArguments(const std::vector<std::string>& values);

// Writes and starts the script, then ends the process. Returns only when a step failed; the
// failure is shown in a message box on the interface thread.
void restartWithBatKillCopy(app::Context& context, UpdateShared& shared, bool restart);
// Swaps and starts the new version now.
void RestartNow(app::Context& context, UpdateShared& shared);
// At exit: copies a verified new program over the launcher's file, when one is pending.
void doCopyOnExit(app::Context& context, UpdateShared& shared);

}  // namespace hxz::update
