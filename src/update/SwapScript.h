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

// The script's nine arguments, in order.
struct ScriptArguments {
    std::string logPath;
    std::string processId;
    std::string programFileName;
    std::string download;
    std::string programPath;
    std::string tempFolder;  // with trailing delimiter
    std::string buildTag;
    std::string releaseChecksum;  // of the download; the probation file names it
    std::string stateFolder;      // with trailing delimiter: ".previous" and the probation file

    std::vector<std::string> AsList() const {
        return {logPath,    processId, programFileName, download,   programPath,
                tempFolder, buildTag,  releaseChecksum, stateFolder};
    }
};

// What a script does once the launcher that started it has ended.
enum class ScriptMode {
    Restart,  // puts the new program in place, starts it and waits for it
    AtExit,   // puts the new program in place and runs it once as a probe ("probe=1")
    Revert,   // puts the previous program back and starts it ("badmd5=<checksum>")
};

// The script's lines, without line ends. The launcher writes "<program>.new" and
// "<program file name>.previous" (in the state folder) before it starts a swap; the script
// only renames "<program>.new" over the program, trying again three times a second apart, and
// then writes the probation file, or on failure marks it swapfailed. A program that ends with an
// error (a probe's "cannot judge" status aside) while the probation file names it is rolled
// back: the previous program copied beside the program and renamed over it.
std::vector<std::string> ScriptLines(ScriptKind kind, ScriptMode mode);
// The script's file name: "aa_" + build tag + "_update_zelkor_self" + ".bat" or ".sh".
std::string ScriptFileName(ScriptKind kind, const std::string& buildTag);
// Each value in double quotes, each preceded by one blank.
std::string QuotedArguments(const std::vector<std::string>& values);

// Writes the script, "<program>.new" and ".previous", starts the script and ends the process.
// Returns only when a step failed; the failure is shown in a message box on the interface
// thread.
void restartWithBatKillCopy(app::Context& context, UpdateShared& shared, bool restart);
// A start on probation that found its two earlier starts never completed: writes and starts
// the script that puts the previous program back, and ends the process with 0. Returns when the
// script could not be started ("swap revert failed:<checksum>").
void StartRevert(app::Context& context, const std::string& checksum);
// Swaps and starts the new version now.
void RestartNow(app::Context& context, UpdateShared& shared);
// At exit: copies a verified new program over the launcher's file, when one is pending.
void doCopyOnExit(app::Context& context, UpdateShared& shared);

}  // namespace hxz::update
