#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/Log.h"
#include "launcher/Launcher.h"
#include "update/SwapScript.h"

using namespace hxz;
using update::ScriptKind;

namespace {

class SwapScript : public ::testing::Test {
protected:
    void SetUp() override {
        // A temporary folder with blanks, as user folders often have.
        temp = tmp.Folder() + "Local Temp/";
        std::filesystem::create_directories(app::FsPath(temp));
        std::filesystem::create_directories(tmp.Path() / "my prog");
        fp.sys.tempFolder = temp;
        fp.sys.programPath = tmp.Folder() + "my prog/hxz-swap-test-launcher";
        launcher.log.SetPath(temp + "log.txt");
        launcher.start.BuildTag = "hxz_6072";
        launcher.update.Shared().Sleep = [](std::uint32_t) {};
        launcher.update.Shared().UpdateTempPath.Set(temp + "aa_4242.hxz_6072.zelkor.tmp");
        fp.sys.startResult = 777;
    }

    std::string LogText() { return fake::ReadFile(app::FsPath(launcher.log.Path())); }

    fake::TempDir tmp;
    fake::FakePlatform fp;
    app::BuildProfile profile = fake::TestProfile();
    app::Launcher launcher{fp.platform, profile};
    std::string temp;
};

}  // namespace

TEST(SwapScriptLines, TheBatchReplacesThroughACopyBesideTheProgram) {
    const std::vector<std::string> withRestart = update::ScriptLines(ScriptKind::Batch, true);
    const std::vector<std::string> expected = {
        "echo ************************************************ >>%1",
        "TASKKILL /f /PID %2 >>%1 2>&1",
        "TASKKILL /f /im %3 >>%1 2>&1",
        "TASKKILL /f /im %3 >>%1 2>&1",
        "echo \"start copy file\" >>%1",
        "copy /Y %4 \"%~5.new\" >>%1 2>&1",
        "if not errorlevel 1 move /Y \"%~5.new\" %5 >>%1 2>&1",
        "echo \"end copy file\" >>%1",
        "echo \"start exe\" >>%1",
        "start \"\" %5",
        "del /q %4",
        "echo ************************************************ >>%1",
        "del /q %6aa_*.%7.zelkor.tmp",
    };
    EXPECT_EQ(withRestart, expected);
    std::vector<std::string> withoutRestart = expected;
    withoutRestart.erase(withoutRestart.begin() + 8, withoutRestart.begin() + 10);
    EXPECT_EQ(update::ScriptLines(ScriptKind::Batch, false), withoutRestart);
    EXPECT_EQ(update::ScriptLines(ScriptKind::Shell, true).size(), 13u);
    EXPECT_EQ(update::ScriptLines(ScriptKind::Shell, false).size(), 11u);
    EXPECT_EQ(update::ScriptFileName(ScriptKind::Batch, "hxz_6072"),
              "aa_hxz_6072_update_zelkor_self.bat");
    EXPECT_EQ(update::QuotedArguments({"a b", "1"}), " \"a b\" \"1\"");
}

TEST_F(SwapScript, NothingPendingDoesNothingAtExit) {
    update::doCopyOnExit(launcher, launcher.update.Shared());
    EXPECT_TRUE(fp.sys.Starts().empty());
    EXPECT_FALSE(std::filesystem::exists(app::FsPath(launcher.log.Path())));
}

TEST_F(SwapScript, ExitWithASwapPendingWritesAndStartsTheScriptThenEnds) {
    launcher.update.Shared().CopyPending = true;
    EXPECT_THROW(
        try {
            update::doCopyOnExit(launcher, launcher.update.Shared());
        } catch (const fake::FakeProcessExit& ended) {
            EXPECT_EQ(ended.code, 0);
            throw;
        },
        fake::FakeProcessExit);
    EXPECT_FALSE(launcher.update.Shared().CopyPending);
    const std::string script = temp + "aa_hxz_6072_update_zelkor_self.sh";
    const auto started = fp.sys.Starts();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, "/bin/sh");
    const std::vector<std::string> arguments = {script,
                                                launcher.log.Path(),
                                                "4242",
                                                "hxz-swap-test-launcher",
                                                temp + "aa_4242.hxz_6072.zelkor.tmp",
                                                fp.sys.programPath,
                                                temp,
                                                "hxz_6072"};
    EXPECT_EQ(started[0].arguments, arguments);
    EXPECT_EQ(started[0].folder, tmp.Folder() + "my prog/");
    std::string expectedScript;
    for (const std::string& line : update::ScriptLines(ScriptKind::Shell, false)) {
        expectedScript += line + "\n";
    }
    EXPECT_EQ(fake::ReadFile(app::FsPath(script)), expectedScript);
    const std::string log = LogText();
    EXPECT_NE(log.find("doCopyOnExit()"), std::string::npos);
    EXPECT_NE(log.find("restartWithBatKillCopy(0):" + script + " :" + tmp.Folder() +
                       "my prog/ :param=>:  \"" + launcher.log.Path() + "\" \"4242\""),
              std::string::npos);
    EXPECT_NE(log.find("run \"" + script + "\" \"" + launcher.log.Path()), std::string::npos);
    EXPECT_NE(log.find(" ==> 777"), std::string::npos);
}

TEST_F(SwapScript, TheEndOfProcessChecksRunBeforeTheScriptThatKillsTheLauncherStarts) {
    launcher.update.Shared().CopyPending = true;
    EXPECT_THROW(update::doCopyOnExit(launcher, launcher.update.Shared()), fake::FakeProcessExit);
    ASSERT_EQ(fp.sys.Starts().size(), 1u);
    ASSERT_FALSE(fp.sys.abruptEndsAfterStarts.empty());
    EXPECT_EQ(fp.sys.abruptEndsAfterStarts.front(), 0u);
}

TEST_F(SwapScript, AScriptThatCannotBeWrittenIsReportedAndTheLauncherKeepsRunning) {
    fp.sys.tempFolder = tmp.Folder() + "missing/";
    launcher.update.Shared().CopyPending = true;
    EXPECT_NO_THROW(update::RestartNow(launcher, launcher.update.Shared()));
    EXPECT_TRUE(fp.sys.Starts().empty());
    ASSERT_EQ(fp.app.messageBoxes.size(), 1u);
    EXPECT_NE(fp.app.messageBoxes[0].text.find("missing"), std::string::npos);
    EXPECT_FALSE(launcher.update.Shared().CopyPending);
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
    EXPECT_TRUE(launcher.update.Shared().CopyPending);

    EXPECT_THROW(update::doCopyOnExit(launcher, launcher.update.Shared()), fake::FakeProcessExit);
    ASSERT_EQ(fp.sys.Starts().size(), 1u);
    std::string withoutRestart;
    for (const std::string& line : update::ScriptLines(ScriptKind::Shell, false)) {
        withoutRestart += line + "\n";
    }
    EXPECT_EQ(fake::ReadFile(app::FsPath(temp + "aa_hxz_6072_update_zelkor_self.sh")),
              withoutRestart);
}

// The shell script itself, run for real on files in a folder with blanks.
#ifdef _WIN32
// The batch script itself, run by the command interpreter on files in a folder with blanks.
TEST_F(SwapScript, TheBatchScriptReplacesTheProgramAndRemovesTheDownloads) {
    const auto Native = [](std::string path) {
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    };
    const std::string program = Native(fp.sys.programPath);
    const std::string folder = Native(temp);
    const std::string download = folder + "aa_4242.hxz_6072.zelkor.tmp";
    std::ofstream(app::FsPath(program)) << "old";
    std::ofstream(app::FsPath(download)) << "new";
    std::ofstream(app::FsPath(folder + "aa_99.hxz_6072.zelkor.tmp")) << "older";
    std::ofstream(app::FsPath(folder + "aa_99.hxz_other.zelkor.tmp")) << "other build";
    const std::string script = folder + "swap.bat";
    {
        std::ofstream out(app::FsPath(script), std::ios::binary);
        for (const std::string& line : update::ScriptLines(ScriptKind::Batch, false)) {
            out << line << "\r\n";
        }
    }
    // A process id that cannot exist, so the test ends nothing of its own.
    const std::string log = Native(launcher.log.Path());
    const std::string command =
        "\"\"" + script + "\"" +
        update::QuotedArguments({log, "2147483646", "hxz-swap-test-launcher.exe", download, program,
                                 folder, "hxz_6072"}) +
        "\"";
    std::system(command.c_str());
    EXPECT_EQ(fake::ReadFile(app::FsPath(program)), "new");
    EXPECT_FALSE(std::filesystem::exists(app::FsPath(program + ".new")));
    EXPECT_FALSE(std::filesystem::exists(app::FsPath(download)));
    EXPECT_FALSE(std::filesystem::exists(app::FsPath(folder + "aa_99.hxz_6072.zelkor.tmp")));
    EXPECT_TRUE(std::filesystem::exists(app::FsPath(folder + "aa_99.hxz_other.zelkor.tmp")));
    EXPECT_NE(fake::ReadFile(app::FsPath(log)).find("start copy file"), std::string::npos);
}
#else
TEST_F(SwapScript, TheShellScriptReplacesTheProgramAndRemovesTheDownloads) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart);
        const std::string program = fp.sys.programPath;
        const std::string marker = tmp.Folder() + "started";
        std::ofstream(app::FsPath(program)) << "old";
        const std::string download = temp + "aa_4242.hxz_6072.zelkor.tmp";
        std::ofstream(app::FsPath(download)) << "#!/bin/sh\necho ran > \"" << marker << "\"\n";
        std::ofstream(app::FsPath(temp + "aa_99.hxz_6072.zelkor.tmp")) << "older";
        std::ofstream(app::FsPath(temp + "aa_99.hxz_other.zelkor.tmp")) << "other build";
        std::filesystem::remove(app::FsPath(marker));
        // The new program announces its start through a named pipe.
        ASSERT_EQ(std::system(("mkfifo '" + marker + "'").c_str()), 0);

        const std::string script = temp + "swap.sh";
        {
            std::ofstream out(app::FsPath(script), std::ios::binary);
            for (const std::string& line : update::ScriptLines(ScriptKind::Shell, restart)) {
                out << line << "\n";
            }
        }
        std::string command = "/bin/sh '" + script + "'";
        // A process id that cannot exist, so the test kills nothing of its own.
        for (const std::string& argument :
             {launcher.log.Path(), std::string("2147483646"), std::string("hxz-swap-test-launcher"),
              download, program, temp, std::string("hxz_6072")}) {
            command += " '" + argument + "'";
        }
        ASSERT_EQ(std::system(command.c_str()), 0);
        if (restart) {
            // The started program runs detached; reading the pipe waits for its line.
            std::ifstream pipe(app::FsPath(marker));
            std::string line;
            std::getline(pipe, line);
            EXPECT_EQ(line, "ran");
        }
        EXPECT_NE(fake::ReadFile(app::FsPath(program)).find("echo ran"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(app::FsPath(program + ".new")));
        EXPECT_FALSE(std::filesystem::exists(app::FsPath(download)));
        EXPECT_FALSE(std::filesystem::exists(app::FsPath(temp + "aa_99.hxz_6072.zelkor.tmp")));
        EXPECT_TRUE(std::filesystem::exists(app::FsPath(temp + "aa_99.hxz_other.zelkor.tmp")));
        const std::string log = LogText();
        EXPECT_NE(log.find("start copy file"), std::string::npos);
        EXPECT_EQ(log.find("start exe") != std::string::npos, restart);
    }
}
#endif
