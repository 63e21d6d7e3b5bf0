#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "TestSupport.h"
#include "app/Log.h"
#include "launcher/Launcher.h"
#include "platform/Paths.h"
#include "update/Probation.h"
#include "update/SwapScript.h"

using namespace hxz;
using update::ScriptKind;

namespace {

// Members are built in the order of their declaration, so the platform and the profile must stay
// above the launcher, which is constructed from them.
class SwapScript : public ::testing::Test {
protected:
    // Leaves a swap ready to go except for CopyPending: download, installed program, checksum and
    // build tag are all set. A test that wants a failure spoils just one of these.
    void SetUp() override {
        // A temporary folder with blanks, as user folders often have.
        temp = tmp.Folder() + "Local Temp/";
        std::filesystem::create_directories(app::FsPath(temp));
        std::filesystem::create_directories(tmp.Path() / "my prog");
        fp.sys.tempFolder = temp;
        fp.sys.programPath = tmp.Folder() + "my prog/hxz-swap-test-launcher";
        launcher.log.SetPath(temp + "log.txt");
        launcher.start.BuildTag = "hxz_6072";
        // The pause before a restart takes no time here. The test about quitting puts its own
        // function in this place to act during the pause.
        launcher.update.Shared().Sleep = [](std::uint32_t) {};
        launcher.update.Shared().UpdateTempPath.Set(temp + "aa_4242.hxz_6072.zelkor.tmp");
        launcher.update.Shared().ReleaseChecksum.Set("0badc0de");
        // An arbitrary result for starting a program, recognisable when it turns up in the log as
        // " ==> 777".
        fp.sys.startResult = 777;
        // The download and the program the swap files are written from.
        std::ofstream(app::FsPath(temp + "aa_4242.hxz_6072.zelkor.tmp"), std::ios::binary) << "new";
        std::ofstream(app::FsPath(fp.sys.programPath), std::ios::binary) << "old";
    }

    // Reads the file anew on each call, so it also shows lines that a running script has added
    // since the last call.
    std::string LogText() { return fake::ReadFile(app::FsPath(launcher.log.Path())); }

    fake::TempDir tmp;
    fake::FakePlatform fp;
    app::BuildProfile profile = fake::TestProfile();
    app::Launcher launcher{fp.platform, profile};
    std::string temp;
};

}  // namespace

TEST(SwapScriptLines, TheWaitAndTheRollbackAreOneCommandThatEndsTheScript) {
    // A later swap rewrites the script file while this one waits for the program it started;
    // the interpreter must have read everything it still runs before that.
    for (const ScriptKind kind : {ScriptKind::Batch, ScriptKind::Shell}) {
        for (const update::ScriptMode mode :
             {update::ScriptMode::Restart, update::ScriptMode::AtExit,
              update::ScriptMode::Revert}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " " +
                         std::to_string(static_cast<int>(mode)));
            const std::vector<std::string> lines = update::ScriptLines(kind, mode);
            const bool batch = kind == ScriptKind::Batch;
            // The group opens with a line that holds nothing but the bracket. Interpreters parse
            // such a group to its closing bracket before running it, so what stands inside no
            // longer depends on the file.
            const auto opening = std::find(lines.begin(), lines.end(), batch ? "(" : "{");
            ASSERT_NE(opening, lines.end());
            EXPECT_EQ(lines.back(), batch ? ")" : "}");
            // The exit must be inside the group. Were it after the bracket, the interpreter would
            // go back to the file for it and could read a line of a newer script.
            EXPECT_EQ(lines[lines.size() - 2], batch ? "exit /b" : "exit 0");
            // The fifth argument is the program's path, so this finds the line that runs the new
            // program and waits for it. Batch has the text anywhere in a line, the shell has the
            // quoted path at its start.
            const auto waits = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find(batch ? "/wait %5" : "\"$5\" ") == 0 ||
                       l.find("/wait %5") != std::string::npos;
            });
            const auto reverts =
                std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
                    return l.find(".previous") != std::string::npos &&
                           l.find("copy") != std::string::npos;
                });
            if (mode != update::ScriptMode::Revert) {
                // A missing line gives end(), which lies behind every position and would pass the
                // comparison below, so it is ruled out first. Revert is left out because it runs
                // no new release to wait for.
                ASSERT_NE(waits, lines.end());
                EXPECT_GT(waits, opening);
            }
            // The shell's rollback is a function, read before the script runs any of it.
            if (batch) {
                ASSERT_NE(reverts, lines.end());
                EXPECT_GT(reverts, opening);
            }
        }
    }
    EXPECT_EQ(update::ScriptFileName(ScriptKind::Batch, "hxz_6072"),
              "aa_hxz_6072_update_zelkor_self.bat");
    // Each argument brings its own leading blank, so the result can be put straight behind a
    // quoted script path, as RunScript does on Windows.
    EXPECT_EQ(update::QuotedArguments({"a b", "1"}), " \"a b\" \"1\"");
}

// Even the log file must not appear: without a pending swap the call returns before it writes
// anything.
TEST_F(SwapScript, NothingPendingDoesNothingAtExit) {
    update::doCopyOnExit(launcher, launcher.update.Shared());
    EXPECT_TRUE(fp.sys.Starts().empty());
    EXPECT_FALSE(std::filesystem::exists(app::FsPath(launcher.log.Path())));
}

TEST_F(SwapScript, ExitWithASwapPendingWritesAndStartsTheScriptThenEnds) {
    launcher.update.Shared().CopyPending = true;
    // The inner handler checks the exit code and throws again, because EXPECT_THROW sees only the
    // type of an exception that leaves the block.
    EXPECT_THROW(
        try {
            update::doCopyOnExit(launcher, launcher.update.Shared());
        } catch (const fake::FakeProcessExit& ended) {
            EXPECT_EQ(ended.code, 0);
            throw;
        },
        fake::FakeProcessExit);
    // The request is used up although the call was left by an exception.
    EXPECT_FALSE(launcher.update.Shared().CopyPending);
    const std::string script = temp + "aa_hxz_6072_update_zelkor_self.sh";
    const auto started = fp.sys.Starts();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, "/bin/sh");
    // The script reads these by position, counted from the log as 1: the program is 5 and the
    // checksum 8. The temporary folder is passed twice, as 6 and 9, and a changed order would
    // break the script without an error here at the start.
    const std::vector<std::string> arguments = {script,
                                                launcher.log.Path(),
                                                "4242",
                                                "hxz-swap-test-launcher",
                                                temp + "aa_4242.hxz_6072.zelkor.tmp",
                                                fp.sys.programPath,
                                                temp,
                                                "hxz_6072",
                                                "0badc0de",
                                                temp};
    EXPECT_EQ(started[0].arguments, arguments);
    // The script only renames: the new program and the one it replaces are written first.
    EXPECT_EQ(fake::ReadFile(app::FsPath(fp.sys.programPath + ".new")), "new");
    EXPECT_EQ(fake::ReadFile(app::FsPath(temp + "hxz-swap-test-launcher.previous")), "old");
    // The script starts in the program's folder, not in the temporary folder where the script file
    // lies.
    EXPECT_EQ(started[0].folder, tmp.Folder() + "my prog/");
    std::string expectedScript;
    for (const std::string& line :
         update::ScriptLines(ScriptKind::Shell, update::ScriptMode::AtExit)) {
        expectedScript += line + "\n";
    }
    EXPECT_EQ(fake::ReadFile(app::FsPath(script)), expectedScript);
    const std::string log = LogText();
    EXPECT_NE(log.find("doCopyOnExit()"), std::string::npos);
    EXPECT_NE(
        log.find(fake::Logged("restartWithBatKillCopy(0):" + script + " :" + tmp.Folder() +
                              "my prog/ :param=>:  \"" + launcher.log.Path() + "\" \"4242\"")),
        std::string::npos);
    EXPECT_NE(log.find(fake::Logged("run \"" + script + "\" \"" + launcher.log.Path())),
              std::string::npos);
    EXPECT_NE(log.find(" ==> 777"), std::string::npos);
}

TEST_F(SwapScript, TheEndOfProcessChecksRunBeforeTheScriptThatKillsTheLauncherStarts) {
    launcher.update.Shared().CopyPending = true;
    EXPECT_THROW(update::doCopyOnExit(launcher, launcher.update.Shared()), fake::FakeProcessExit);
    ASSERT_EQ(fp.sys.Starts().size(), 1u);
    // Guards the front() below, which must not be called on an empty list. The first entry is 0
    // although one start is on record by now, so it was taken before the script started.
    ASSERT_FALSE(fp.sys.abruptEndsAfterStarts.empty());
    EXPECT_EQ(fp.sys.abruptEndsAfterStarts.front(), 0u);
}

TEST_F(SwapScript, AScriptThatCannotBeWrittenIsReportedAndTheLauncherKeepsRunning) {
    // This folder is never created, so the script file cannot be opened. The download and the
    // program still exist, which leaves the script as the only thing that fails.
    fp.sys.tempFolder = tmp.Folder() + "missing/";
    launcher.update.Shared().CopyPending = true;
    EXPECT_NO_THROW(update::RestartNow(launcher, launcher.update.Shared()));
    EXPECT_TRUE(fp.sys.Starts().empty());
    ASSERT_EQ(fp.app.messageBoxes.size(), 1u);
    EXPECT_NE(fp.app.messageBoxes[0].text.find("missing"), std::string::npos);
    // The request is dropped after the failure, so a later normal exit does not try the same swap
    // again.
    EXPECT_FALSE(launcher.update.Shared().CopyPending);
}

TEST_F(SwapScript, SwapFilesThatCannotBeWrittenAreLoggedAndStartNoScript) {
    // Each case breaks one side of the preparation: the first names a download that does not
    // exist, the second a program whose folder is missing, so that no ".new" file can be created
    // beside it.
    const struct {
        const char* name;
        std::string download;
        std::string program;
    } cases[] = {
        {"no download", temp + "aa_1.hxz_6072.zelkor.tmp", fp.sys.programPath},
        {"no folder for the new program", temp + "aa_4242.hxz_6072.zelkor.tmp",
         tmp.Folder() + "gone/hxz-swap-test-launcher"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fp.app.messageBoxes.clear();
        launcher.update.Shared().UpdateTempPath.Set(c.download);
        fp.sys.programPath = c.program;
        // Set again in every round, so that no case rests on what the call before left in the
        // flag.
        launcher.update.Shared().CopyPending = true;
        EXPECT_NO_THROW(update::doCopyOnExit(launcher, launcher.update.Shared()));
        EXPECT_TRUE(fp.sys.Starts().empty());
        EXPECT_EQ(fp.app.messageBoxes.size(), 1u);
        EXPECT_NE(LogText().find("swap not started, files not written:"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(app::FsPath(c.program + ".new")));
    }
}

TEST_F(SwapScript, AReleaseChecksumThatIsNoChecksumStartsNoScript) {
    // It goes into the script's command lines.
    for (const char* checksum : {"", "0bad\" & calc & \"", "0badc0de\r\n"}) {
        fp.app.messageBoxes.clear();
        launcher.update.Shared().ReleaseChecksum.Set(checksum);
        launcher.update.Shared().CopyPending = true;
        EXPECT_NO_THROW(update::RestartNow(launcher, launcher.update.Shared()));
        EXPECT_TRUE(fp.sys.Starts().empty());
        EXPECT_EQ(fp.app.messageBoxes.size(), 1u);
    }
}

TEST_F(SwapScript, QuittingDuringTheRestartPauseSwapsAtExitWithoutStartingTheNewProgram) {
    launcher.update.Shared().CopyPending = true;
    // The user quits while the worker's restart waits before starting the script.
    launcher.update.Shared().Sleep = [this](std::uint32_t) {
        launcher.update.Shared().Quit.request_stop();
    };
    EXPECT_NO_THROW(update::RestartNow(launcher, launcher.update.Shared()));
    EXPECT_TRUE(fp.sys.Starts().empty());
    EXPECT_TRUE(fp.app.messageBoxes.empty());
    // Here the request must survive, unlike after a failed write, since the exit below still has
    // to carry out the swap.
    EXPECT_TRUE(launcher.update.Shared().CopyPending);

    EXPECT_THROW(update::doCopyOnExit(launcher, launcher.update.Shared()), fake::FakeProcessExit);
    ASSERT_EQ(fp.sys.Starts().size(), 1u);
    // The AtExit lines prove that the user's quitting is respected: in that mode the new program
    // is run only as a probe and not as a restarted launcher.
    std::string withoutRestart;
    for (const std::string& line :
         update::ScriptLines(ScriptKind::Shell, update::ScriptMode::AtExit)) {
        withoutRestart += line + "\n";
    }
    EXPECT_EQ(fake::ReadFile(app::FsPath(temp + "aa_hxz_6072_update_zelkor_self.sh")),
              withoutRestart);
}

namespace {

// The script itself, run by the system's interpreter, on stand-ins for the old and the new
// program in folders with blanks.
class SwapScriptRun : public SwapScript {
protected:
    // The base must run first, as it creates the folders and sets temp. On Windows temp is then
    // rewritten with backslashes, and only after that may the other paths be built from it.
    void SetUp() override {
        SwapScript::SetUp();
#ifdef _WIN32
        kind = ScriptKind::Batch;
        program = Native(tmp.Folder() + "my prog/hxz-swap-test-launcher.exe");
        temp = Native(temp);
#else
        program = fp.sys.programPath;
#endif
        download = temp + "aa_4242.hxz_6072.zelkor.tmp";
        probation = temp + "aa_probation.hxz_6072.zelkor.tmp";
        standIn = fake::ReadFile(HXZ_STAND_IN);
    }

    static std::string Native(std::string path) {
#ifdef _WIN32
        std::replace(path.begin(), path.end(), '/', '\\');
#endif
        return path;
    }
    // The stand-in as a release named name that ends with code, removing removes first.
    std::string Release(const std::string& name, int code, const std::string& removes = "") {
        return standIn + "\nstand-in " + name + " " + std::to_string(code) +
               (removes.empty() ? "" : " " + removes) + "\n";
    }
    void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(app::FsPath(path), std::ios::binary) << bytes;
        std::filesystem::permissions(app::FsPath(path), std::filesystem::perms::owner_all);
    }
    // Runs the script to its end.
    void RunScript(update::ScriptMode mode) {
        const std::string script = temp + "swap" + platform::ScriptExtension(kind);
        {
            // The inner block closes the file before the interpreter is started, otherwise it
            // might read a script that is still partly in the buffer.
            std::ofstream out(app::FsPath(script), std::ios::binary);
            for (const std::string& line : update::ScriptLines(kind, mode)) {
                out << line << (kind == ScriptKind::Batch ? "\r\n" : "\n");
            }
        }
        // A process id that cannot exist, so that the script ends nothing of the test's.
        const std::vector<std::string> arguments = {Native(launcher.log.Path()),
                                                    "2147483646",
                                                    platform::FileNameOf(Native(program), '\\'),
                                                    download,
                                                    program,
                                                    temp,
                                                    "hxz_6072",
                                                    "0badc0de",
                                                    temp};
#ifdef _WIN32
        // The command interpreter strips the first and the last quote of the whole command. The
        // extra outer pair is there for that and leaves the script path and each argument with
        // their own quotes.
        const std::string command =
            "\"\"" + script + "\"" + update::QuotedArguments(arguments) + "\"";
#else
        // Single quotes keep the blanks in the paths and stop the shell from expanding anything.
        // No argument may itself contain a single quote.
        std::string command = "/bin/sh '" + script + "'";
        for (const std::string& argument : arguments) {
            command += " '" + argument + "'";
        }
#endif
        // The script must end with 0 even when the move failed or the release was rolled back. A
        // failed assertion leaves only this helper, and the calling test goes on.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // The runs of the program file's stand-ins so far, one line each.
    std::string Runs() {
        return fake::ReadFile(app::FsPath(program + ".runs"));
    }
    std::string Bytes(const std::string& path) {
        return fake::ReadFile(app::FsPath(path));
    }
    bool Exists(const std::string& path) {
        return std::filesystem::exists(app::FsPath(path));
    }

    ScriptKind kind = ScriptKind::Shell;
    std::string program;
    std::string download;
    std::string probation;
    std::string standIn;
};

}  // namespace

TEST_F(SwapScriptRun, AMoveThatFailsPutsNothingInPlaceAndMarksTheRelease) {
    // No new program beside the old one: every try of the move fails.
    const std::string oldProgram = Release("old", 0);
    Put(program, oldProgram);
    Put(download, Release("new", 0));
    std::filesystem::remove(app::FsPath(program + ".new"));
    RunScript(update::ScriptMode::Restart);
    // The old program is started again, without waiting for it.
    for (int i = 0; i < 3000 && Runs() != "old\n"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Runs(), "old\n");
    EXPECT_TRUE(Bytes(program) == oldProgram);
    // The download stays for a later start.
    EXPECT_TRUE(Exists(download));
    std::string left = Bytes(probation);
    // Batch ends its lines with a carriage return as well; without it one expected text serves
    // both interpreters.
    left.erase(std::remove(left.begin(), left.end(), '\r'), left.end());
    EXPECT_EQ(left, "0badc0de\nswapfailed\n");
    EXPECT_NE(LogText().find("swap failed:0badc0de"), std::string::npos) << LogText();
    EXPECT_EQ(LogText().find("swap probation start"), std::string::npos) << LogText();
}

#ifdef _WIN32
// The program file held open without sharing its deletion, as a virus scanner holds a fresh
// file: the move is tried again, and succeeds once the file is let go.
TEST_F(SwapScriptRun, AMoveOverAProgramHeldOpenIsTriedAgain) {
    for (const bool letGo : {true, false}) {
        SCOPED_TRACE(letGo ? "let go" : "held");
        // Anything left from the first round would falsify the second: its runs, for example,
        // would read "new" and "old" instead of "old" alone.
        for (const std::string& path : {program + ".runs", probation, launcher.log.Path()}) {
            std::filesystem::remove(app::FsPath(path));
        }
        const std::string oldProgram = Release("old", 0);
        const std::string newProgram = Release("new", 0, probation);
        Put(program, oldProgram);
        Put(program + ".new", newProgram);
        Put(download, newProgram);
        // Others may still read the file, but they may not write, rename or delete it while the
        // handle is open, so the script's move over it is refused.
        HANDLE held = CreateFileW(app::FsPath(program).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::thread release;
        if (letGo) {
            // Let go once the first move's refusal is in the log.
            release = std::thread([&] {
                for (;;) {
                    const std::string log = LogText();
                    const std::size_t start = log.find("start copy file");
                    // Looks behind the end of the "start copy file" line for the first character
                    // that is not a line break, blank or quote: that is the text of the refusal.
                    // While the line is unfinished, the inner find gives npos and the loop goes
                    // on.
                    if (start != std::string::npos &&
                        log.find_first_not_of("\r\n \"", log.find('\n', start)) !=
                            std::string::npos) {
                        break;
                    }
                    std::this_thread::yield();
                }
                CloseHandle(held);
            });
        }
        RunScript(update::ScriptMode::Restart);
        if (letGo) {
            // The thread must be joined before it goes out of scope, or the process would be
            // terminated. It also means the handle is closed before the files are compared.
            release.join();
        } else {
            CloseHandle(held);
            for (int i = 0; i < 3000 && Runs() != "old\n"; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_EQ(Runs(), letGo ? "new\n" : "old\n");
        EXPECT_TRUE(Bytes(program) == (letGo ? newProgram : oldProgram));
        const std::string log = LogText();
        EXPECT_EQ(log.find("swap failed:0badc0de") == std::string::npos, letGo) << log;
        std::string left = Exists(probation) ? Bytes(probation) : "-";
        left.erase(std::remove(left.begin(), left.end(), '\r'), left.end());
        EXPECT_EQ(left, letGo ? "-" : "0badc0de\nswapfailed\n");
    }
}
#endif

TEST_F(SwapScriptRun, ANewProgramThatEndsWithAnErrorOnProbationIsRolledBack) {
    using update::ScriptMode;
    // A rollback after a restart needs both an error code and a probation file that is still
    // there. Code 3 with the file left gives "new", then "old"; code 3 after the file was removed
    // keeps the new program. A clean end with the file left keeps the release, but still on
    // probation.
    const struct {
        const char* name;
        ScriptMode mode;
        int code;
        bool passesProbation;  // removes the probation file before it ends
        bool rolledBack;
        std::string runs;           // the stand-ins' runs, in order
        std::string probationLeft;  // the probation file's lines afterwards; "-": none
        std::string logged;
    } cases[] = {
        {"restart, a good release", ScriptMode::Restart, 0, true, false, "new\n", "-",
         "swap probation start:0badc0de"},
        {"restart, a clean end before its start-up completed", ScriptMode::Restart, 0, false, false,
         "new\n", "0badc0de\n", "swap probation start:0badc0de"},
        {"restart, a release that cannot start", ScriptMode::Restart, 3, false, true,
         "new\nold badmd5=0badc0de\n", "-", "swap reverted:0badc0de"},
        {"restart, a release that timed out", ScriptMode::Restart, update::kProbationTimedOutStatus,
         false, true, "new\nold badmd5=0badc0de\n", "-", "swap reverted:0badc0de"},
        {"restart, an error after the probation", ScriptMode::Restart, 3, true, false, "new\n", "-",
         "swap probation start:0badc0de"},
        {"at exit, a good probe", ScriptMode::AtExit, 0, false, false, "new probe=1\n",
         "0badc0de\n", "swap probe passed:0badc0de"},
        {"at exit, a probe that cannot judge", ScriptMode::AtExit, update::kProbeCannotJudgeStatus,
         false, false, "new probe=1\n", "0badc0de\n", "swap probation start:0badc0de"},
        {"at exit, a failed probe", ScriptMode::AtExit, 3, false, true, "new probe=1\n",
         "0badc0de\nreverted\n", "swap reverted:0badc0de"},
        {"the third start of a release on probation", ScriptMode::Revert, 3, false, true,
         "old badmd5=0badc0de\n", "-", "swap reverted:0badc0de"},
    };
    // The script looks for the kept program under this name in the temporary folder, with the
    // extension included on Windows.
    const std::string previous = temp + platform::FileNameOf(Native(program), '\\') + ".previous";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& path : {program + ".runs", probation, launcher.log.Path()}) {
            std::filesystem::remove(app::FsPath(path));
        }
        const std::string oldProgram = Release("old", 0);
        const std::string newProgram = Release("new", c.code, c.passesProbation ? probation : "");
        // What the launcher leaves: for a swap the download, the new program beside the old one
        // and the old one kept; for a rollback at start the program on probation.
        Put(previous, oldProgram);
        if (c.mode == ScriptMode::Revert) {
            // The release is already in place here, so there is no ".new" file. Two starts are on
            // record, which makes the coming one the third.
            Put(program, newProgram);
            Put(probation, "0badc0de\nstarts=2\n");
        } else {
            Put(program, oldProgram);
            Put(program + ".new", newProgram);
            Put(download, newProgram);
        }
        // Two leftover downloads that differ only in the build tag: a swap clears away the one of
        // its own build and must not touch the other.
        Put(temp + "aa_99.hxz_6072.zelkor.tmp", "older");
        Put(temp + "aa_99.hxz_other.zelkor.tmp", "other build");

        RunScript(c.mode);
        // A rollback at exit restores the old program without starting it, so there is no run to
        // wait for. In the cases without a rollback the script itself has waited for the new
        // program.
        if (c.rolledBack && c.mode != ScriptMode::AtExit) {
            // The previous program is started without waiting for it.
            for (int i = 0; i < 3000 && Runs() != c.runs; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_EQ(Runs(), c.runs);
        // Whole programs: compared without printing them.
        EXPECT_TRUE(Bytes(program) == (c.rolledBack ? oldProgram : newProgram));
        // The kept program must still be there after a rollback, so the script has to copy it back
        // and not move it.
        EXPECT_TRUE(Bytes(previous) == oldProgram);
        EXPECT_FALSE(Exists(program + ".new"));
        if (c.mode != ScriptMode::Revert) {
            EXPECT_FALSE(Exists(download));
        }
        // Only a swap cleans up: after Revert the leftover of the same build still exists.
        EXPECT_EQ(Exists(temp + "aa_99.hxz_6072.zelkor.tmp"), c.mode == ScriptMode::Revert);
        EXPECT_TRUE(Exists(temp + "aa_99.hxz_other.zelkor.tmp"));
        std::string left = Exists(probation) ? Bytes(probation) : "-";
        left.erase(std::remove(left.begin(), left.end(), '\r'), left.end());
        EXPECT_EQ(left, c.probationLeft);
        const std::string log = LogText();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        // Checked in both directions: the message must be there after a rollback and must be
        // missing otherwise.
        EXPECT_EQ(log.find("swap reverted") != std::string::npos, c.rolledBack) << log;
        // A probe that cannot judge ends with a status other than 0, so it must not be logged as
        // passed; the release then simply begins its probation.
        EXPECT_EQ(log.find("swap probe passed") != std::string::npos,
                  c.mode == ScriptMode::AtExit && c.code == 0)
            << log;
    }
}
