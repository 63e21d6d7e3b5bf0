/*
 * Replaces the installed program with a downloaded one, or puts the former one back, by means of a
 * script that outlives this process. restartWithBatKillCopy writes the script, has WriteSwapFiles
 * prepare both program files, starts the script and ends the process; StartRevert does likewise
 * but relies on the ".previous" copy already being there. The script text holds no paths: they
 * arrive as nine arguments, so the order in ArgumentsOf and the numbers used in the lines must
 * agree. A probation file whose first line is the checksum marks a swap still on trial. RestartNow
 * and doCopyOnExit use the shared CopyPending flag to swap at once or on exit.
 */
#include "update/SwapScript.h"

#include <optional>
#include <stdexcept>

#include "app/Context.h"
#include "app/Log.h"
#include "app/Text.h"
#include "platform/Paths.h"
#include "update/Probation.h"
#include "update/UpdateShared.h"

namespace hxz::update {

namespace {

constexpr const char* kStars = "************************************************";

// Both scripts: the program a swap replaces lies as "<program file name>.previous" in the state
// folder and "<program>.new" beside the program, both written and flushed by the launcher. The
// part from the wait on is one compound command ending the script, read whole before it runs:
// a later swap rewriting the script file while this one waits changes nothing of it.

std::vector<std::string> BatchLines(ScriptMode mode) {
    // %~9 and %~7 drop the arguments' own quotes so that one pair encloses the whole path. The
    // state folder must end in a separator: "C:\s\" with build tag t gives
    // "C:\s\aa_probation.t.zelkor.tmp".
    const std::string probation = "\"%~9aa_probation.%~7.zelkor.tmp\"";
    // Four tries a second apart (ping waits a second between its two echoes): a virus scanner
    // often holds a fresh file briefly. A move is told by the new program's file being gone, not
    // by the command's status, which not every command interpreter sets for move.
    const auto moveNew = [](const std::string& done) {
        // done is the name of the script variable to set on success. present is settled first
        // because a missing ".new" file would otherwise look like a finished move. The tries use
        // "if defined" since %name% inside a parenthesised block is replaced when the block is
        // read, before the loop has set anything.
        return std::vector<std::string>{
            "set present=",
            "if exist \"%~5.new\" set present=1",
            "for /l %%t in (1,1,4) do (",
            "if defined present if not defined " + done + " if %%t gtr 1 ping -n 2 127.0.0.1 >nul",
            "if defined present if not defined " + done + " move /Y \"%~5.new\" %5 >>%1 2>&1",
            "if defined present if not defined " + done + " if not exist \"%~5.new\" set " + done +
                "=1",
            ")",
        };
    };
    // Running instances are ended first, as Windows does not let the file of a running program be
    // overwritten. The variables are cleared because the script inherits an environment, and "if
    // defined" would take a leftover value for a result.
    std::vector<std::string> lines = {
        std::string("echo ") + kStars + " >>%1",
        "TASKKILL /f /PID %2 >>%1 2>&1",
        "TASKKILL /f /im %3 >>%1 2>&1",
        "TASKKILL /f /im %3 >>%1 2>&1",
        "set swapped=",
        "set failed=",
        "set undecided=",
        "set named=",
        "set reverting=",
        "set reverted=",
        "set revertfailed=",
    };
    if (mode != ScriptMode::Revert) {
        lines.push_back("echo \"start copy file\" >>%1");
        const std::vector<std::string> move = moveNew("swapped");
        lines.insert(lines.end(), move.begin(), move.end());
        // The old aa_* files go before the probation file is written, since their pattern would
        // match it too if both folders were the same. The redirection stands in front of echo so
        // that no blank follows the checksum, which would spoil the later comparison. The download
        // is deleted only after a successful swap; a failed one leaves two lines, the checksum and
        // "swapfailed".
        lines.insert(lines.end(),
                     {
                         "if not defined swapped del /q \"%~5.new\" >>%1 2>&1",
                         "echo \"end copy file\" >>%1",
                         "if defined swapped del /q %4",
                         std::string("echo ") + kStars + " >>%1",
                         "if defined swapped del /q %6aa_*.%7.zelkor.tmp",
                         "if defined swapped >" + probation + " echo %~8",
                         "if defined swapped >>%1 echo swap probation start:%~8",
                         "if not defined swapped >>%1 echo swap failed:%~8",
                         // A redirection before the condition would empty the file either way.
                         "if not defined swapped >" + probation + " echo %~8",
                         "if not defined swapped >>" + probation + " echo swapfailed",
                     });
    }
    // From here on results are tested with "if defined" and "if errorlevel", which look at the
    // moment of running; %name% would be fixed when the block is read.
    lines.push_back("(");
    // After a failed swap the program in place is started again and the script ends. Otherwise it
    // waits for the new program to end, however long that takes. The empty "" is the window title;
    // without it start would take the quoted path as the title.
    if (mode == ScriptMode::Restart) {
        lines.insert(lines.end(), {
                                      "echo \"start exe\" >>%1",
                                      "if not defined swapped start \"\" %5",
                                      "if not defined swapped exit /b",
                                      "start \"\" /wait %5",
                                      // An error end is any but 0, below 0 included (a crash).
                                      "if errorlevel 1 (set failed=1) else if not errorlevel 0 "
                                      "set failed=1",
                                  });
    } else if (mode == ScriptMode::AtExit) {
        // "if errorlevel n" holds for n and above, so the pair of tests singles out exactly the
        // status that means the probe could not judge. In that case neither failed nor the passed
        // line follows, and the new program and its probation file stay.
        lines.insert(
            lines.end(),
            {
                "if not defined swapped exit /b",
                "start \"\" /wait %5 probe=1",
                "if errorlevel " + std::to_string(kProbeCannotJudgeStatus) + " if not errorlevel " +
                    std::to_string(kProbeCannotJudgeStatus + 1) + " set undecided=1",
                "if not defined undecided if errorlevel 1 (set failed=1) else if not errorlevel 0 "
                "set failed=1",
                "if not defined failed if not defined undecided >>%1 echo swap probe passed:%~8",
            });
    } else {
        // The caller has already decided on the rollback, so the probation file is not consulted.
        lines.insert(lines.end(), {"set failed=1", "set named=1"});
    }
    // An error end leads to a rollback only while the probation file still names this release. If
    // the file is gone, the loop has nothing to read, named stays unset and the new program is
    // kept.
    if (mode != ScriptMode::Revert) {
        // Read whole before anything removes the file.
        lines.push_back("if defined failed for /f \"usebackq delims=\" %%c in (" + probation +
                        ") do if /i \"%%c\"==\"%~8\" set named=1");
    }
    // The former program is copied, not moved, so ".previous" is still there for another attempt
    // if this one fails.
    lines.insert(lines.end(),
                 {
                     "if defined failed if defined named set reverting=1",
                     "if defined reverting del /q \"%~5.new\" >>%1 2>&1",
                     "if defined reverting copy /Y \"%~9%~3.previous\" \"%~5.new\" >>%1 2>&1",
                 });
    // Without a copy there is no new file to move: the rollback failed.
    const std::vector<std::string> moveBack = moveNew("reverted");
    // These lines need no test of reverting: a successful swap has moved ".new" away, so it exists
    // again only if the copy above made it. Otherwise present stays unset and nothing is moved.
    lines.insert(lines.end(), moveBack.begin(), moveBack.end());
    lines.insert(lines.end(), {
                                  "if defined reverting if not defined reverted set revertfailed=1",
                                  "if defined revertfailed del /q \"%~5.new\" >>%1 2>&1",
                                  "if defined revertfailed >>%1 echo swap revert failed:%~8",
                                  "if defined reverted >>%1 echo swap reverted:%~8",
                              });
    // After a restart the former program is started without /wait and told which release failed
    // through badmd5. On exit nothing is started; the word "reverted" is added as a line below the
    // checksum instead.
    if (mode == ScriptMode::Restart) {
        lines.insert(lines.end(), {
                                      "if defined reverted del /q " + probation,
                                      "if defined reverted start \"\" %5 \"badmd5=%~8\"",
                                  });
    } else if (mode == ScriptMode::AtExit) {
        lines.push_back("if defined reverted >>" + probation + " echo reverted");
    } else {
        // A rollback that failed leaves the program as it is, no longer on probation.
        lines.insert(lines.end(), {
                                      "del /q " + probation,
                                      "if defined reverted start \"\" %5 \"badmd5=%~8\"",
                                      "if not defined reverted start \"\" %5",
                                  });
    }
    // Stands inside the parentheses so that the script ends without the interpreter going back to
    // the file, which may have been rewritten by then.
    lines.push_back("exit /b");
    lines.push_back(")");
    return lines;
}

// Takes the same course as BatchLines and leaves the same words in the probation file, so the two
// have to be changed together. Here a move is judged by the status of mv.
std::vector<std::string> ShellLines(ScriptMode mode) {
    // Other instances are found by the file name of their executable, as the system shows it
    // (a replaced file reads as "name (deleted)").
    const std::string killByName =
        "for p in /proc/[0-9]*; do case \"$(readlink \"$p/exe\" 2>/dev/null)\" in "
        "*/\"$3\"|*/\"$3 (deleted)\") kill -9 \"${p#/proc/}\" >>\"$1\" 2>&1;; esac; done";
    // "$p/exe" is compared by its last path component, so instances in other folders are ended
    // too. place renames within one folder, so the program's path holds either the old or the new
    // file, not a part of one. revert chains copy, chmod and place with &&: a copy that failed or
    // could not be made executable does not take the program's name.
    std::vector<std::string> lines = {
        std::string("echo \"") + kStars + "\" >>\"$1\"",
        "kill -9 \"$2\" >>\"$1\" 2>&1",
        killByName,
        killByName,
        // The functions take no arguments of their own: they read the script's from these.
        "log=\"$1\" program=\"$5\" previous=\"$9$3.previous\" release=\"$8\"",
        "swapped= failed= probation=\"$9aa_probation.$7.zelkor.tmp\"",
        "named() { [ \"$(head -n 1 \"$probation\" 2>/dev/null)\" = \"$release\" ]; }",
        // Four tries a second apart; nothing is left in place of a move that failed.
        "place() { for t in 1 2 3 4; do [ \"$t\" = 1 ] || sleep 1; mv -f \"$program.new\" "
        "\"$program\" >>\"$log\" 2>&1 && return 0; done; rm -f \"$program.new\"; return 1; }",
        "revert() { if cp -f \"$previous\" \"$program.new\" >>\"$log\" 2>&1 && chmod 755 "
        "\"$program.new\" >>\"$log\" 2>&1 && place; then echo \"swap reverted:$release\" "
        ">>\"$log\"; return 0; fi; rm -f \"$program.new\"; echo \"swap revert "
        "failed:$release\" >>\"$log\"; return 1; }",
    };
    if (mode != ScriptMode::Revert) {
        // place removes "$program.new" when it fails, so no clearing up is needed here. As in the
        // batch script, the old aa_* files are removed before the probation file is written.
        lines.insert(
            lines.end(),
            {
                "echo \"start copy file\" >>\"$1\"",
                "place && swapped=1",
                "echo \"end copy file\" >>\"$1\"",
                "if [ -n \"$swapped\" ]; then rm -f \"$4\"; fi",
                std::string("echo \"") + kStars + "\" >>\"$1\"",
                "if [ -n \"$swapped\" ]; then",
                "  rm -f \"$6\"aa_*.\"$7\".zelkor.tmp",
                "  echo \"$8\" >\"$probation\" && echo \"swap probation start:$8\" >>\"$1\"",
                "else",
                "  echo \"swap failed:$8\" >>\"$1\"",
                "  printf '%s\\nswapfailed\\n' \"$8\" >\"$probation\"",
                "fi",
            });
    }
    lines.push_back("{");
    if (mode == ScriptMode::Restart) {
        // The new program runs in the foreground so that its status is seen; any status but 0,
        // death by a signal included, sets failed. If named or revert fails, the probation file
        // stays and nothing more is started.
        lines.insert(
            lines.end(),
            {
                "echo \"start exe\" >>\"$1\"",
                "if [ -z \"$swapped\" ]; then \"$5\" </dev/null >/dev/null 2>&1 & exit 0; fi",
                "\"$5\" </dev/null >/dev/null 2>&1 || failed=1",
                "if [ -n \"$failed\" ] && named && revert; then",
                "  rm -f \"$probation\"",
                "  \"$5\" \"badmd5=$8\" </dev/null >/dev/null 2>&1 &",
                "fi",
            });
    } else if (mode == ScriptMode::AtExit) {
        // $? is saved at once because the next test would overwrite it. The status for a probe
        // that could not judge matches neither branch, so the new program stays without a word in
        // the log.
        lines.insert(lines.end(),
                     {
                         "[ -n \"$swapped\" ] || exit 0",
                         "\"$5\" probe=1 </dev/null >/dev/null 2>&1; status=$?",
                         "if [ \"$status\" = 0 ]; then echo \"swap probe passed:$8\" >>\"$1\"",
                         "elif [ \"$status\" != " + std::to_string(kProbeCannotJudgeStatus) +
                             " ] && named && revert; then echo reverted >>\"$probation\"",
                         "fi",
                     });
    } else {
        // A rollback that failed leaves the program as it is, no longer on probation.
        lines.insert(lines.end(), {
                                      "if revert; then",
                                      "  rm -f \"$probation\"",
                                      "  \"$5\" \"badmd5=$8\" </dev/null >/dev/null 2>&1 &",
                                      "else",
                                      "  rm -f \"$probation\"",
                                      "  \"$5\" </dev/null >/dev/null 2>&1 &",
                                      "fi",
                                  });
    }
    lines.push_back("exit 0");
    lines.push_back("}");
    return lines;
}

}  // namespace

std::vector<std::string> ScriptLines(ScriptKind kind, ScriptMode mode) {
    return kind == ScriptKind::Batch ? BatchLines(mode) : ShellLines(mode);
}

// One name per build tag and folder: a later script overwrites an earlier one, which may still be
// waiting for its program to end.
std::string ScriptFileName(ScriptKind kind, const std::string& buildTag) {
    return "aa_" + buildTag + "_update_zelkor_self" + platform::ScriptExtension(kind);
}

// Each value gets a leading blank, so {"a", "b c"} becomes ' "a" "b c"' and can follow the script
// path directly. The result goes into log lines; StartScript is given the list itself.
std::string QuotedArguments(const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& value : values) {
        text += " \"" + value + "\"";
    }
    return text;
}

namespace {

// The launcher's file name, and the arguments every script of this launcher takes.
ScriptArguments ArgumentsOf(app::Context& launcher, const std::string& download,
                            const std::string& checksum, const std::string& tempFolder,
                            const std::string& stateFolder) {
    platform::System& sys = launcher.platform.sys;
    const std::string programPath = sys.ProgramPath();
    // The order is the scripts' numbering, from the log as 1 to the state folder as 9. StartRevert
    // has no download but still passes an empty fourth value, which keeps the program at 5.
    return {launcher.log.Path(),
            std::to_string(sys.ProcessId()),
            platform::FileNameOf(programPath, '\\'),
            download,
            programPath,
            tempFolder,
            launcher.start.BuildTag,
            checksum,
            stateFolder};
}

// "<program>.new" from the download and "<program file name>.previous" from the program, each
// written whole and flushed to disk before a script may rename anything.
void WriteSwapFiles(app::Context& launcher, const ScriptArguments& arguments) {
    platform::System& sys = launcher.platform.sys;
    const std::uint64_t limit = launcher.profile.UpdateSizeLimit;
    // Must match the name the scripts build from arguments 9 and 3, or a rollback will not find
    // its copy.
    const std::string previous = arguments.stateFolder + arguments.programFileName + ".previous";
    // The download is handled first, so if it cannot be read an earlier ".previous" copy stays
    // untouched. On any failure ".new" is removed and the error is passed on, which keeps the
    // caller from starting a script.
    try {
        const std::optional<std::string> download = app::ReadWholeFile(arguments.download, limit);
        if (!download) {
            throw std::runtime_error("cannot read " + arguments.download);
        }
        sys.WriteProgramFile(arguments.programPath + ".new", *download);
        const std::optional<std::string> own = app::ReadWholeFile(arguments.programPath, limit);
        if (!own) {
            throw std::runtime_error("cannot read " + arguments.programPath);
        }
        sys.WriteProgramFile(previous, *own);
    } catch (const std::exception& error) {
        sys.RemoveFile(arguments.programPath + ".new");
        launcher.log.Write(app::Format("swap not started, files not written:%s", {error.what()}));
        throw;
    }
}

}  // namespace

// Comes back only when the swap was put off or something threw; after a started script it ends the
// process. An error is shown to the user and the running program carries on.
void restartWithBatKillCopy(app::Context& launcher, UpdateShared& shared, bool restart) {
    launcher.log.Write("restartWithBatKillCopy");
    platform::System& sys = launcher.platform.sys;
    platform::Shell& shell = launcher.platform.shell;
    try {
        const ScriptKind kind = shell.Scripts();
        const std::string folder = sys.TempFolder();
        const std::string scriptPath = folder + ScriptFileName(kind, launcher.start.BuildTag);
        shell.WriteScript(scriptPath,
                          ScriptLines(kind, restart ? ScriptMode::Restart : ScriptMode::AtExit));
        shared.Sleep(1000);
        // Asked only for a restart: a swap made on exit would otherwise put itself off again when
        // a stop has been requested.
        if (restart && shared.Quit.stop_requested()) {
            // The user quit while the worker's restart paused: the swap waits for the exit,
            // which makes it without starting the new program.
            shared.CopyPending = true;
            return;
        }

        const std::string download = shared.UpdateTempPath.Get();
        // The checksum goes into the script's command lines: digits and letters a-f only.
        const std::string checksum = shared.ReleaseChecksum.Get();
        // The batch script expands the checksum outside quotes, as in "echo %~8", where a
        // character such as & would begin another command.
        if (!IsChecksumText(checksum)) {
            throw std::runtime_error("新版本文件校验值无效:" + checksum);
        }
        launcher.log.Write(app::Format("getTmpFile:%s", {download}));
        const ScriptArguments arguments =
            ArgumentsOf(launcher, download, checksum, folder, sys.StateFolder());
        const std::string argumentText = QuotedArguments(arguments.AsList());
        const std::string programFolder = platform::FolderOf(arguments.programPath, '\\');
        launcher.log.Write(
            app::Format("restartWithBatKillCopy(%d):%s :%s :param=>: %s",
                        {restart ? "1" : "0", scriptPath, programFolder, argumentText}));
        // Has to finish before the script starts, because the script ends this process and then
        // finds ".new" and ".previous" by name alone.
        WriteSwapFiles(launcher, arguments);

        const std::string commandLine = "\"" + scriptPath + "\"" + argumentText;
        // The script kills this process first thing.
        sys.PrepareAbruptEnd();
        // The script may end this process at any moment from here on, so nothing that must happen
        // can be left for after this call.
        const std::uint32_t pid = shell.StartScript(scriptPath, arguments.AsList(), programFolder);
        launcher.log.Write(app::Format("run %s ==> %d", {commandLine, std::to_string(pid)}));
    } catch (const std::exception& error) {
        launcher.platform.app.ShowMessageBox(
            {error.what(), "", platform::MsgButtons::Ok, platform::MsgIcon::Error});
        return;
    }
    sys.ExitProcessNow(0);
}

// Returns if the script could not be started, and the caller then goes on with the present
// program. No program files are written here; the rollback depends on the ".previous" copy an
// earlier swap left.
void StartRevert(app::Context& launcher, const std::string& checksum) {
    platform::System& sys = launcher.platform.sys;
    platform::Shell& shell = launcher.platform.shell;
    launcher.log.Write(app::Format("swap probation starts used up:%s", {checksum}));
    std::uint32_t pid = 0;
    try {
        const ScriptKind kind = shell.Scripts();
        const std::string folder = sys.TempFolder();
        const std::string scriptPath = folder + ScriptFileName(kind, launcher.start.BuildTag);
        shell.WriteScript(scriptPath, ScriptLines(kind, ScriptMode::Revert));
        const ScriptArguments arguments =
            ArgumentsOf(launcher, "", checksum, folder, sys.StateFolder());
        const std::string argumentText = QuotedArguments(arguments.AsList());
        sys.PrepareAbruptEnd();
        pid = shell.StartScript(scriptPath, arguments.AsList(),
                                platform::FolderOf(arguments.programPath, '\\'));
        launcher.log.Write(
            app::Format("run \"%s\"%s ==> %d", {scriptPath, argumentText, std::to_string(pid)}));
    } catch (const std::exception& error) {
        launcher.log.Write(app::Format("swap revert not started:%s", {error.what()}));
    }
    // pid is still 0 if anything threw before the start, so this one test covers both an exception
    // and a script that did not start.
    if (pid != 0) {
        sys.ExitProcessNow(0);
    }
    launcher.log.Write(app::Format("swap revert failed:%s", {checksum}));
}

void RestartNow(app::Context& launcher, UpdateShared& shared) {
    // Cleared before the call, because restartWithBatKillCopy sets it again when the user quits
    // during its pause; clearing it afterwards would lose that swap.
    shared.CopyPending = false;
    if (launcher.start.UpdateMode == 1 || launcher.start.UpdateMode == 2) {
        restartWithBatKillCopy(launcher, shared, true);
    }
}

void doCopyOnExit(app::Context& launcher, UpdateShared& shared) {
    if (!shared.CopyPending) {
        return;
    }
    launcher.log.Write("doCopyOnExit()");
    // Cleared first so that a second call on the way out does nothing. In update modes other than
    // 1 and 2 the pending swap is dropped here.
    shared.CopyPending = false;
    if (launcher.start.UpdateMode == 1 || launcher.start.UpdateMode == 2) {
        restartWithBatKillCopy(launcher, shared, false);
    }
}

}  // namespace hxz::update
