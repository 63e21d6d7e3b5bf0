#include "update/SwapScript.h"

#include <stdexcept>

#include "app/Context.h"
#include "app/Log.h"
#include "app/Text.h"
#include "platform/Paths.h"
#include "update/UpdateShared.h"

namespace hxz::update {

namespace {

constexpr const char* kStars = "************************************************";

std::vector<std::string> BatchLines(bool restart) {
    std::vector<std::string> lines = {
        std::string("echo ") + kStars + " >>%1",
        "TASKKILL /f /PID %2 >>%1 2>&1",
        "TASKKILL /f /im %3 >>%1 2>&1",
        "TASKKILL /f /im %3 >>%1 2>&1",
        "echo \"start copy file\" >>%1",
        // The copy lands beside the program first; only a complete copy replaces it.
        "copy /Y %4 \"%~5.new\" >>%1 2>&1",
        "if not errorlevel 1 move /Y \"%~5.new\" %5 >>%1 2>&1",
        "echo \"end copy file\" >>%1",
    };
    if (restart) {
        lines.push_back("echo \"start exe\" >>%1");
        lines.push_back("start \"\" %5");
    }
    lines.push_back("del /q %4");
    lines.push_back(std::string("echo ") + kStars + " >>%1");
    lines.push_back("del /q %6aa_*.%7.zelkor.tmp");
    return lines;
}

std::vector<std::string> ShellLines(bool restart) {
    // Other instances are found by the file name of their executable, as the system shows it
    // (a replaced file reads as "name (deleted)").
    const std::string killByName =
        "for p in /proc/[0-9]*; do case \"$(readlink \"$p/exe\" 2>/dev/null)\" in "
        "*/\"$3\"|*/\"$3 (deleted)\") kill -9 \"${p#/proc/}\" >>\"$1\" 2>&1;; esac; done";
    std::vector<std::string> lines = {
        std::string("echo \"") + kStars + "\" >>\"$1\"",
        "kill -9 \"$2\" >>\"$1\" 2>&1",
        killByName,
        killByName,
        "echo \"start copy file\" >>\"$1\"",
        "cp -f \"$4\" \"$5.new\" >>\"$1\" 2>&1 && chmod 755 \"$5.new\" >>\"$1\" 2>&1 && copied=1",
        // A copy cut short (a full disk) leaves no part of itself behind.
        "if [ -n \"$copied\" ]; then mv -f \"$5.new\" \"$5\"; else rm -f \"$5.new\"; fi >>\"$1\" "
        "2>&1",
        "echo \"end copy file\" >>\"$1\"",
    };
    if (restart) {
        lines.push_back("echo \"start exe\" >>\"$1\"");
        lines.push_back("\"$5\" </dev/null >/dev/null 2>&1 &");
    }
    lines.push_back("rm -f \"$4\"");
    lines.push_back(std::string("echo \"") + kStars + "\" >>\"$1\"");
    lines.push_back("rm -f \"$6\"aa_*.\"$7\".zelkor.tmp");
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
        launcher.log.Write(app::Format("getTmpFile:%s", {download}));
        const ScriptArguments arguments{launcher.log.Path(),
                                        std::to_string(sys.ProcessId()),
                                        platform::FileNameOf(programPath, '\\'),
                                        download,
                                        programPath,
                                        folder,
                                        launcher.start.BuildTag};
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
        const std::string message = error.what();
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
