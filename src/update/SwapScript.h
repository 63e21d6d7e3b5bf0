// The swap-and-restart script: replaces the launcher's program file after the launcher ended.
#pragma once

#include <string>
#include <vector>

namespace hxz::app {
class Launcher;
}

namespace hxz::update {

enum class ScriptKind { Batch, Shell };

// The script's seven arguments, in order.
struct ScriptArguments {
    std::string logPath;
    std::string processId;
    std::string programFileName;
    std::string download;
    std::string programPath;
    std::string tempFolder;  // with trailing delimiter
    std::string buildTag;

    std::vector<std::string> AsList() const {
        return {logPath, processId, programFileName, download, programPath, tempFolder, buildTag};
    }
};

// The script's lines, without line ends. With restart the script starts the new program.
std::vector<std::string> ScriptLines(ScriptKind kind, bool restart);
// The script's file name: "aa_" + build tag + "_update_zelkor_self" + ".bat" or ".sh".
std::string ScriptFileName(ScriptKind kind, const std::string& buildTag);
// Each value in double quotes, each preceded by one blank.
std::string QuotedArguments(const std::vector<std::string>& values);

// Writes and starts the script, then ends the process. Interface thread only. Returns only when
// a step failed, after showing the failure in a message box.
void restartWithBatKillCopy(app::Launcher& launcher, bool restart);
// Swaps and starts the new version now.
void RestartNow(app::Launcher& launcher);
// At exit: copies a verified new program over the launcher's file, when one is pending.
void doCopyOnExit(app::Launcher& launcher);

}  // namespace hxz::update
