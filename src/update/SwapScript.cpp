#include "update/SwapScript.h"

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

// Both scripts keep the program they replace as "<program file name>.previous" in the
// temporary folder and write the probation file only after the new program is in place. The
// new program (restarting) or its probe (at exit, "probe=1") is then waited for: an error end
// while the probation file still names the release puts the previous program back the way it
// was replaced (a copy beside the program, then a move). The part from the wait on is one
// compound command ending the script, read whole before it runs: a later swap rewriting the
// script file while this one waits changes nothing of it.

std::vector<std::string> BatchLines(bool restart) {
    const std::string probation = "\"%~6aa_probation.%~7.zelkor.tmp\"";
    std::vector<std::string> lines = {
        std::string("echo ") + kStars + " >>%1",
        "TASKKILL /f /PID %2 >>%1 2>&1",
        "TASKKILL /f /im %3 >>%1 2>&1",
        "TASKKILL /f /im %3 >>%1 2>&1",
        "set swapped=",
        "set failed=",
        "set named=",
        "set reverting=",
        "echo \"start copy file\" >>%1",
        "copy /Y %5 \"%~6%~3.previous\" >>%1 2>&1",
        // The copy lands beside the program first; only a complete copy replaces it.
        "if not errorlevel 1 copy /Y %4 \"%~5.new\" >>%1 2>&1",
        "if not errorlevel 1 move /Y \"%~5.new\" %5 >>%1 2>&1",
        "if not errorlevel 1 set swapped=1",
        "echo \"end copy file\" >>%1",
        "del /q %4",
        std::string("echo ") + kStars + " >>%1",
        "del /q %6aa_*.%7.zelkor.tmp",
        "if defined swapped >" + probation + " echo %~8",
        "if defined swapped >>%1 echo swap probation start:%~8",
        "(",
    };
    if (restart) {
        lines.insert(lines.end(), {
                                      "echo \"start exe\" >>%1",
                                      "if not defined swapped start \"\" %5",
                                      "if defined swapped start \"\" /wait %5",
                                  });
    } else {
        lines.push_back("if defined swapped start \"\" /wait %5 probe=1");
    }
    // An error end is any but 0, below 0 included (a crash's code).
    lines.insert(lines.end(),
                 {
                     "if defined swapped if errorlevel 1 (set failed=1) else if not errorlevel 0 "
                     "set failed=1",
                     // Read whole before anything removes the file.
                     "if defined swapped for /f \"usebackq delims=\" %%c in (" + probation +
                         ") do if /i \"%%c\"==\"%~8\" set named=1",
                     "if defined failed if defined named set reverting=1",
                     "if defined reverting copy /Y \"%~6%~3.previous\" \"%~5.new\" >>%1 2>&1",
                     "if defined reverting if not errorlevel 1 move /Y \"%~5.new\" %5 >>%1 2>&1",
                     "if defined reverting >>%1 echo swap reverted:%~8",
                 });
    if (restart) {
        lines.insert(lines.end(), {
                                      "if defined named del /q " + probation,
                                      "if defined reverting start \"\" %5 \"badmd5=%~8\"",
                                  });
    } else {
        lines.insert(
            lines.end(),
            {
                "if defined reverting >>" + probation + " echo reverted",
                "if defined swapped if not defined failed if defined named del /q " + probation,
                "if defined swapped if not defined failed >>%1 echo swap probation "
                "passed:%~8",
            });
    }
    lines.push_back("exit /b");
    lines.push_back(")");
    return lines;
}

std::vector<std::string> ShellLines(bool restart) {
    // Other instances are found by the file name of their executable, as the system shows it
    // (a replaced file reads as "name (deleted)").
    const std::string killByName =
        "for p in /proc/[0-9]*; do case \"$(readlink \"$p/exe\" 2>/dev/null)\" in "
        "*/\"$3\"|*/\"$3 (deleted)\") kill -9 \"${p#/proc/}\" >>\"$1\" 2>&1;; esac; done";
    // A copy cut short (a full disk) leaves no part of itself behind.
    const auto copyOver = [](const std::string& from) {
        return "cp -f " + from +
               " \"$5.new\" >>\"$1\" 2>&1 && chmod 755 \"$5.new\" >>\"$1\" 2>&1 && mv -f "
               "\"$5.new\" \"$5\" >>\"$1\" 2>&1";
    };
    std::vector<std::string> lines = {
        std::string("echo \"") + kStars + "\" >>\"$1\"",
        "kill -9 \"$2\" >>\"$1\" 2>&1",
        killByName,
        killByName,
        "swapped= failed= release=\"$8\" probation=\"$6aa_probation.$7.zelkor.tmp\"",
        "named() { [ \"$(head -n 1 \"$probation\" 2>/dev/null)\" = \"$release\" ]; }",
        "echo \"start copy file\" >>\"$1\"",
        "cp -f \"$5\" \"$6$3.previous\" >>\"$1\" 2>&1 && " + copyOver("\"$4\"") + " && swapped=1",
        "rm -f \"$5.new\"",
        "echo \"end copy file\" >>\"$1\"",
        "rm -f \"$4\"",
        std::string("echo \"") + kStars + "\" >>\"$1\"",
        "rm -f \"$6\"aa_*.\"$7\".zelkor.tmp",
        "if [ -n \"$swapped\" ]; then echo \"$8\" >\"$probation\" && echo \"swap probation "
        "start:$8\" >>\"$1\"; fi",
        "{",
    };
    const std::string revert = copyOver("\"$6$3.previous\"");
    if (restart) {
        lines.insert(
            lines.end(),
            {
                "echo \"start exe\" >>\"$1\"",
                "if [ -z \"$swapped\" ]; then \"$5\" </dev/null >/dev/null 2>&1 & exit 0; fi",
                "\"$5\" </dev/null >/dev/null 2>&1 || failed=1",
                "if [ -n \"$failed\" ] && named; then",
                "  " + revert,
                "  rm -f \"$probation\"",
                "  echo \"swap reverted:$8\" >>\"$1\"",
                "  \"$5\" \"badmd5=$8\" </dev/null >/dev/null 2>&1 &",
                "elif named; then rm -f \"$probation\"; fi",
            });
    } else {
        lines.insert(lines.end(), {
                                      "[ -n \"$swapped\" ] || exit 0",
                                      "\"$5\" probe=1 </dev/null >/dev/null 2>&1 || failed=1",
                                      "if [ -n \"$failed\" ] && named; then",
                                      "  " + revert,
                                      "  echo reverted >>\"$probation\"",
                                      "  echo \"swap reverted:$8\" >>\"$1\"",
                                      "elif [ -z \"$failed\" ]; then",
                                      "  if named; then rm -f \"$probation\"; fi",
                                      "  echo \"swap probation passed:$8\" >>\"$1\"",
                                      "fi",
                                  });
    }
    lines.push_back("exit 0");
    lines.push_back("}");
    return lines;
}

}  // namespace

std::vector<std::string> ScriptLines(ScriptKind kind, bool restart) {
    return kind == ScriptKind::Batch ? BatchLines(restart) : ShellLines(restart);
}

std::string ScriptFileName(ScriptKind kind, const std::string& buildTag) {
    return "aa_" + buildTag + "_update_zelkor_self" + platform::ScriptExtension(kind);
}

std::string QuotedArguments(const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& value : values) {
        text += " \"" + value + "\"";
    }
    return text;
}

void restartWithBatKillCopy(app::Context& launcher, UpdateShared& shared, bool restart) {
    launcher.log.Write("restartWithBatKillCopy");
    platform::System& sys = launcher.platform.sys;
    platform::Shell& shell = launcher.platform.shell;
    try {
        const ScriptKind kind = shell.Scripts();
        const std::string folder = sys.TempFolder();
        const std::string scriptPath = folder + ScriptFileName(kind, launcher.start.BuildTag);
        shell.WriteScript(scriptPath, ScriptLines(kind, restart));
        shared.Sleep(1000);
        if (restart && shared.Quit.stop_requested()) {
            // The user quit while the worker's restart paused: the swap waits for the exit,
            // which makes it without starting the new program.
            shared.CopyPending = true;
            return;
        }

        const std::string programPath = sys.ProgramPath();
        const std::string download = shared.UpdateTempPath.Get();
        // The checksum goes into the script's command lines: digits and letters a-f only.
        const std::string checksum = shared.ReleaseChecksum.Get();
        if (!IsChecksumText(checksum)) {
            throw std::runtime_error("新版本文件校验值无效:" + checksum);
        }
        launcher.log.Write(app::Format("getTmpFile:%s", {download}));
        const ScriptArguments arguments{launcher.log.Path(),
                                        std::to_string(sys.ProcessId()),
                                        platform::FileNameOf(programPath, '\\'),
                                        download,
                                        programPath,
                                        folder,
                                        launcher.start.BuildTag,
                                        checksum};
        const std::string argumentText = QuotedArguments(arguments.AsList());
        const std::string programFolder = platform::FolderOf(programPath, '\\');
        launcher.log.Write(
            app::Format("restartWithBatKillCopy(%d):%s :%s :param=>: %s",
                        {restart ? "1" : "0", scriptPath, programFolder, argumentText}));

        const std::string commandLine = "\"" + scriptPath + "\"" + argumentText;
        // The script kills this process first thing.
        sys.PrepareAbruptEnd();
        const std::uint32_t pid = shell.StartScript(scriptPath, arguments.AsList(), programFolder);
        launcher.log.Write(app::Format("run %s ==> %d", {commandLine, std::to_string(pid)}));
    } catch (const std::exception& error) {
        launcher.platform.app.ShowMessageBox(
            {error.what(), "", platform::MsgButtons::Ok, platform::MsgIcon::Error});
        return;
    }
    sys.ExitProcessNow(0);
}

void RestartNow(app::Context& launcher, UpdateShared& shared) {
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
    shared.CopyPending = false;
    if (launcher.start.UpdateMode == 1 || launcher.start.UpdateMode == 2) {
        restartWithBatKillCopy(launcher, shared, false);
    }
}

}  // namespace hxz::update
