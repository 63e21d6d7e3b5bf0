// The system backend's processes and file operations on the real system: natively on Linux, under
// Wine for Windows. The suite's own executable serves as the started program.
#include <gtest/gtest.h>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#else
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include "ScopedEnv.h"
#endif

#if defined(HXZ_CONTRACT_FAKE)
#include "SystemContractFake.h"
using SystemUnderTest = hxz::contract::ContractFakeSystem;
using hxz::contract::NotApplicable;
// Gives the fixture one shape for each backend: it is built from the system under test and exposes
// a member called shell. The fixture relies on no more than that.
struct ShellUnderTest {
    explicit ShellUnderTest(SystemUnderTest& sys) : shell(sys) {}
    hxz::fake::FakeShell shell;
};
#else
#ifdef _WIN32
#include "platform/win32/Registry.h"
#include "platform/win32/Shell.h"
#include "platform/win32/System.h"
using SystemUnderTest = hxz::platform::win32::Win32System;
// The Windows variant also owns the registry that its shell is built with, so a test can look at
// the stored values through the same object.
struct ShellUnderTest {
    explicit ShellUnderTest(SystemUnderTest& sys) : shell(sys, registry) {}
    // Declared before shell because members are built in the order of declaration: the registry
    // must exist when the shell's constructor receives it, and it is destroyed after the shell.
    hxz::platform::win32::Win32Registry registry;
    hxz::platform::win32::Win32Shell shell;
};
#else
#include "platform/gtk/Shell.h"
#include "platform/gtk/System.h"
using SystemUnderTest = hxz::platform::gtk::LinuxSystem;
// The GTK shell needs nothing beside the system, so this holder has no further member.
struct ShellUnderTest {
    explicit ShellUnderTest(SystemUnderTest& sys) : shell(sys) {}
    hxz::platform::gtk::LinuxShell shell;
};
#endif
// Every case applies to the system's own backend.
inline const char* NotApplicable(const std::string&) {
    // A null pointer means "run the test"; a text would be the reason SetUp gives for skipping it.
    return nullptr;
}
#endif

namespace {

// As the first argument, this turns the executable from a test run into the echo program. main
// compares it and StartedProgramGetsEachArgumentWholeAndTheFolder passes it, so both must use this
// constant.
constexpr char kEchoSwitch[] = "--echo-arguments";

// Goes through u8string because a plain string() would give the path in the narrow encoding of the
// platform, which on Windows need not hold Chinese names. The characters are then copied byte by
// byte.
std::string Utf8(const std::filesystem::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

// The counterpart of Utf8. A path built straight from a std::string would be read in the
// platform's narrow encoding; the u8string constructor states that the bytes are UTF-8.
std::filesystem::path FromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Reads in binary mode so that "\r\n" and zero bytes arrive unchanged. A file that cannot be
// opened gives an empty string, just like an empty file, so a test that expects "" needs another
// check that the file exists.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program's arguments after its own path, in UTF-8.
std::vector<std::string> OwnArguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    // The argv of main is in the narrow code page on Windows and can lose characters, so the
    // UTF-16 command line is split afresh. Index 0 is the program itself and is left out.
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        // The length -1 makes the call count the terminating zero as well: "plain" gives size 6,
        // and the resize below cuts the text back to 5. An empty argument gives size 1 and ends as
        // an empty string, so it is kept.
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, words[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, 0, words[i], -1, text.data(), size, nullptr, nullptr);
        text.resize(text.size() - 1);
        arguments.push_back(text);
    }
    // CommandLineToArgvW returns the pointer array and its texts as one block, so a single
    // LocalFree releases both, and only after the last word has been converted.
    LocalFree(words);
    return arguments;
#else
    // Linux hands over the argument bytes as they were given, so they are taken as UTF-8 without
    // conversion.
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

// Blocks until the process has ended (or is already gone).
void WaitForExit(std::uint32_t pid) {
#ifdef _WIN32
    // A null handle is taken to mean that the process is gone, and the function returns at once.
    // The wait itself has no time limit, so a program that hangs would hang the test too.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process != nullptr) {
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
    }
#else
    // A pidfd becomes readable when its process ends, so poll can wait for it without reaping the
    // process. A negative result, as for a process that no longer exists, skips the wait.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd >= 0) {
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, -1);
        close(fd);
    }
#endif
}

// Gives each test a fresh folder of its own and a fresh system object. Tests build their paths
// with PathOf, so what they create lies in that folder and goes away with it.
class SystemContract : public ::testing::Test {
protected:
    void SetUp() override {
        // Asked before anything is created. GTEST_SKIP returns from this function, so a skipped
        // test has an empty dir_ and leaves no folder behind.
        if (const char* why =
                NotApplicable(::testing::UnitTest::GetInstance()->current_test_info()->name())) {
            GTEST_SKIP() << why;
        }
        std::random_device rd;
        // The random number keeps runs at the same time, and leftovers of an earlier run, from
        // sharing a folder.
        dir_ = std::filesystem::temp_directory_path() / ("hxz-sys-" + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a file still held open cannot turn
        // the clean-up into a failure. TearDown also runs after a skip, when dir_ is empty and
        // there is nothing to remove.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Takes and returns UTF-8, the form in which the tests pass paths to the backend. It creates
    // nothing, so PathOf("missing/x.bin") names a file in a folder that does not exist.
    std::string PathOf(const std::string& name) { return Utf8(dir_ / FromUtf8(name)); }
    std::vector<std::string> FolderEntries() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            names.push_back(Utf8(entry.path().filename()));
        }
        // A directory iterator gives its entries in no defined order; sorting makes the list
        // comparable with a fixed one.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path dir_;
    SystemUnderTest sys_;
};

TEST_F(SystemContract, WritesReplaceTheWholeFileWithoutLeftovers) {
    const std::string path = PathOf("配置.txt");
    sys_.WriteTextFile(path, "a much longer first text\r\n");
    // Shorter than the first text on purpose: a write that overwrote in place without truncating
    // would leave the tail of the longer one.
    sys_.WriteTextFile(path, "short\r\n");
    EXPECT_EQ(ReadAll(FromUtf8(path)), "short\r\n");

    // The length is given because the fourth byte is zero; built from the literal alone, the
    // string would end after three bytes. The bytes also begin with a UTF-8 mark, which a binary
    // write must keep as data.
    const std::string bytes("\xEF\xBB\xBF\0\x01\xFF", 6);
    sys_.WriteBinaryFile(path, bytes);
    EXPECT_EQ(ReadAll(FromUtf8(path)), bytes);
    sys_.WriteBinaryFile(path, "");
    EXPECT_EQ(ReadAll(FromUtf8(path)), "");
    // The only entry is the target itself, so a helper file used for the replacement would show
    // here. It also proves that the file exists after the empty write, which ReadAll alone cannot
    // tell.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"配置.txt"});
}

TEST_F(SystemContract, TextIsStoredInTheSystemEncodingWithoutMark) {
    const std::string path = PathOf("t.txt");
    // Eight bytes in UTF-8 for seven characters, since the accented letter takes two. The
    // comparison therefore shows whether a conversion took place.
    const std::string text = "caf\xC3\xA9 ok";
    sys_.WriteTextFile(path, text);
#ifdef _WIN32
    // The ANSI code page's bytes for the same characters.
    const std::wstring wide = L"caf\u00E9 ok";
    // 32 bytes are more than seven characters need. The source length is passed explicitly, so no
    // terminating zero is counted and the returned size is exactly that of the text.
    std::string expected(32, '\0');
    expected.resize(static_cast<std::size_t>(
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), expected.data(),
                            static_cast<int>(expected.size()), nullptr, nullptr)));
    EXPECT_EQ(ReadAll(path), expected);
#else
    EXPECT_EQ(ReadAll(path), text);
#endif
}

TEST_F(SystemContract, FailedWriteThrowsAndLeavesNothingBehind) {
    // A folder under the target's name cannot be replaced by a file, which makes the write fail at
    // its last step at the latest. The second case fails earlier, as its parent folder does not
    // exist.
    std::filesystem::create_directories(dir_ / "taken");
    EXPECT_THROW(sys_.WriteTextFile(PathOf("taken"), "x"), std::runtime_error);
    EXPECT_THROW(sys_.WriteBinaryFile(PathOf("missing/x.bin"), "x"), std::runtime_error);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"taken"});
    // The list above shows only the top level; this makes sure that nothing was written into the
    // folder either.
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "taken"));
}

// A temporary folder that the user's settings name but that does not exist: Windows hands it
// out as it is; Linux, which keeps its files in a folder of its own inside, falls back to the
// user's cache folder, and where that cannot be made either, to a path below /dev/null. The
// launcher's files are then lost one by one, and start-up goes on.
TEST_F(SystemContract, AMissingTemporaryFolderIsHandedOutAsItIs) {
    const std::string missing = PathOf("gone");
#ifdef _WIN32
    // An empty value removes the variable instead of setting it to an empty text.
    const auto Set = [](const wchar_t* name, const std::string& value) {
        const std::wstring wide(value.begin(), value.end());
        SetEnvironmentVariableW(name, value.empty() ? nullptr : wide.c_str());
    };
    // Zeroed buffers let the restore below tell an unset variable from a set one: when the
    // variable does not exist, the first character stays zero and the variable is removed again.
    wchar_t tmp[MAX_PATH] = {};
    wchar_t temp[MAX_PATH] = {};
    GetEnvironmentVariableW(L"TMP", tmp, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH);
    // Windows looks at TMP before TEMP when it picks the temporary folder, so both must name the
    // missing one.
    Set(L"TMP", missing);
    Set(L"TEMP", missing);
    std::string folder;
    EXPECT_NO_THROW(folder = sys_.TempFolder());
    // Restored before the result is compared, and reached even after a failure, because the EXPECT
    // macros do not leave the function. The environment belongs to the whole process and later
    // tests read it.
    SetEnvironmentVariableW(L"TMP", tmp[0] != 0 ? tmp : nullptr);
    SetEnvironmentVariableW(L"TEMP", temp[0] != 0 ? temp : nullptr);
    EXPECT_EQ(folder, missing + "\\");
#else
    // Sets or, for null, removes a variable and returns what it held before, so a second call with
    // the returned value undoes the first. The old value is copied first because setenv may
    // invalidate the pointer that getenv gave.
    const auto Swap = [](const char* name, const char* value) {
        const char* before = std::getenv(name);
        std::optional<std::string> saved;
        if (before != nullptr) {
            saved = before;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
        return saved;
    };
    const std::optional<std::string> tmpdir = Swap("TMPDIR", missing.c_str());
    // /dev/null is no folder, so nothing can be created below it, not even by root. This closes
    // the fallback as well.
    const std::optional<std::string> cache = Swap("XDG_CACHE_HOME", "/dev/null/cache");
    std::string folder;
    EXPECT_NO_THROW(folder = sys_.TempFolder());
    Swap("TMPDIR", tmpdir ? tmpdir->c_str() : nullptr);
    Swap("XDG_CACHE_HOME", cache ? cache->c_str() : nullptr);
    EXPECT_EQ(folder, "/dev/null/hxzlogin-" + std::to_string(getuid()) + "/");
#endif
    // The returned folder ends with a separator on both platforms, so a file name can be appended
    // directly. Naming the folder succeeds; only the write into it fails.
    EXPECT_THROW(sys_.WriteTextFile(folder + "script", "x"), std::runtime_error);
    // Neither the question for the folder nor the failed write may have created it.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "gone"));
}

TEST_F(SystemContract, FileOperationsReplaceTargetsAndReportFailure) {
    const std::string a = PathOf("a.txt");
    const std::string b = PathOf("b.txt");
    const std::string c = PathOf("c.txt");
    sys_.WriteBinaryFile(a, "first");
    // Longer than "first", so a copy that did not truncate its target would leave a visible rest.
    sys_.WriteBinaryFile(b, "a longer second");
    EXPECT_TRUE(sys_.FileExists(a));
    // A folder exists under this path, yet it does not count as a file.
    EXPECT_FALSE(sys_.FileExists(Utf8(dir_)));
    EXPECT_FALSE(sys_.FileExists(c));

    EXPECT_TRUE(sys_.CopyFileTo(a, b));
    EXPECT_EQ(ReadAll(b), "first");
    EXPECT_TRUE(sys_.FileExists(a));

    sys_.WriteBinaryFile(c, "third");
    EXPECT_TRUE(sys_.MoveFileOver(c, a));
    EXPECT_EQ(ReadAll(a), "third");
    EXPECT_FALSE(sys_.FileExists(c));

    // c was moved away above, so the source is missing. Both calls must answer false and leave the
    // existing target b as it was.
    EXPECT_FALSE(sys_.CopyFileTo(c, b));
    EXPECT_FALSE(sys_.MoveFileOver(c, b));
    EXPECT_EQ(ReadAll(b), "first");

    EXPECT_TRUE(sys_.RemoveFile(a));
    // The second removal finds no file and reports false, so the result tells whether something
    // was really removed.
    EXPECT_FALSE(sys_.RemoveFile(a));
    EXPECT_FALSE(sys_.FileExists(a));
}

TEST_F(SystemContract, AFileIsReplaceableOnlyWhereANewFileCanBeMadeBesideIt) {
    const std::string program = PathOf("程序.exe");
    sys_.WriteBinaryFile(program, "x");
    EXPECT_TRUE(sys_.CanReplaceFile(program));
    // The target itself need not exist; what counts is whether its folder takes a new file. The
    // next two cases have no such folder: a missing one and an empty path.
    EXPECT_TRUE(sys_.CanReplaceFile(PathOf("not yet there.exe")));
    EXPECT_FALSE(sys_.CanReplaceFile(PathOf("missing/程序.exe")));
    EXPECT_FALSE(sys_.CanReplaceFile(""));
#ifdef _WIN32
    // A read-only file, in a folder that takes new files.
    const auto writable = std::filesystem::perms::owner_write |
                          std::filesystem::perms::group_write |
                          std::filesystem::perms::others_write;
    std::filesystem::permissions(FromUtf8(program), writable,
                                 std::filesystem::perm_options::remove);
    EXPECT_FALSE(sys_.CanReplaceFile(program));
    // The write permission comes back both to show that the answer follows it and so that the
    // clean-up can delete the file.
    std::filesystem::permissions(FromUtf8(program), writable, std::filesystem::perm_options::add);
    EXPECT_TRUE(sys_.CanReplaceFile(program));
#else
    // A folder without write permission stops every user but root; what refuses new files to
    // root as well (a read-only mount, /proc) stops root too.
    if (geteuid() != 0) {
        std::filesystem::create_directories(dir_ / "locked");
        std::filesystem::permissions(dir_ / "locked", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec);
        EXPECT_FALSE(sys_.CanReplaceFile(PathOf("locked/app")));
        // Access is given back before the fixture removes the tree.
        std::filesystem::permissions(dir_ / "locked", std::filesystem::perms::owner_all);
    }
    EXPECT_FALSE(sys_.CanReplaceFile("/proc/hxzlogin"));
#endif
    // No probe is left behind.
    for (const std::string& name : FolderEntries()) {
        // The folder "locked" exists only where the test ran on Linux without root, so it is
        // allowed here and not demanded.
        EXPECT_TRUE(name == "程序.exe" || name == "locked") << name;
    }
}

TEST_F(SystemContract, StartedProgramGetsEachArgumentWholeAndTheFolder) {
    const std::string out = PathOf("args.txt");
    // Each entry is a case that careless quoting would break: a blank splits, an inner quote ends
    // the quoting, backslashes before a quote change their meaning, an empty argument vanishes,
    // and Chinese text suffers in a narrow code page.
    const std::vector<std::string> tricky = {
        "plain", "two words", "quote\"inside", "trailing\\", "back\\\\\"slash", "", "中文 参数"};
    // The switch and the output path come first because main takes them as arguments 0 and 1 and
    // echoes only what follows.
    std::vector<std::string> arguments = {kEchoSwitch, out};
    arguments.insert(arguments.end(), tricky.begin(), tricky.end());
    std::filesystem::create_directories(dir_ / "work");
    const std::uint32_t pid = sys_.StartHidden(sys_.ProgramPath(), arguments, PathOf("work"));
    ASSERT_NE(pid, 0u);
    // The output file is complete only once the program has ended.
    WaitForExit(pid);

    std::istringstream lines(ReadAll(FromUtf8(out)));
    std::string line;
    std::vector<std::string> seen;
    // An argument holds no line break, so each one fills a line. The empty argument comes back as
    // an empty line, since every line was closed with '\n'. The result is eight lines: the folder
    // and seven arguments.
    while (std::getline(lines, line)) {
        seen.push_back(line);
    }
    ASSERT_FALSE(seen.empty());
    // The started program reports its folder with links resolved, so the expected path is made
    // canonical too; the temporary folder may itself be reached through a link.
    EXPECT_EQ(FromUtf8(seen.front()), std::filesystem::canonical(dir_ / "work"));
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 1, seen.end()), tricky);
}

#ifdef _WIN32
TEST_F(SystemContract, CommandScriptGetsArgumentsAsWrittenAndNoQuotes) {
    const std::string script = PathOf("echo.bat");
    const std::string out = PathOf("script.txt");
    // %~1 and %~2 take off the quotes around an argument, so the script prints the bare text
    // whatever quoting was used to pass it.
    sys_.WriteTextFile(script, "@echo off\r\necho %~1>\"%~2\"\r\n");
    // The closing backslash is the point here: quoting by the rules of C programs would double it
    // before the closing quote, and the command interpreter would print both.
    const std::string folder = Utf8(dir_) + "\\";
    const std::uint32_t pid = sys_.StartHidden(script, {folder, out}, "");
    ASSERT_NE(pid, 0u);
    WaitForExit(pid);
    EXPECT_EQ(ReadAll(out), folder + "\r\n");
    // A quote inside an argument would end the quoting, and "echo x" would run as a command of its
    // own. The start is refused with 0 instead.
    EXPECT_EQ(sys_.StartHidden(script, {"a\" & echo x & \"", out}, ""), 0u);
}
#endif

// The shell service of the same backend.
class ShellContract : public SystemContract {
protected:
    void SetUp() override {
        // Must come first, since the paths below are built from dir_, which the base class fills.
        SystemContract::SetUp();
#ifndef _WIN32
        // Autostart entries land below the test's folder, and no desktop handler is known.
        config_.emplace("XDG_CONFIG_HOME", Utf8(dir_ / "config"));
        dataHome_.emplace("XDG_DATA_HOME", Utf8(dir_ / "share"));
        dataDirs_.emplace("XDG_DATA_DIRS", Utf8(dir_ / "share"));
#endif
    }

    // What the backend keeps of the autostart entry named name, empty when nothing.
    std::string AutostartLeftover(const std::string& name) {
#if defined(HXZ_CONTRACT_FAKE)
        // The fake keeps its entries in a map, so the program stored under the name is the
        // leftover.
        const auto found = holder_.shell.autostart.find(name);
        return found == holder_.shell.autostart.end() ? "" : found->second.program;
#elif defined(_WIN32)
        // Reads the value past the shell, straight from the registry, so the shell's own view of
        // the entry is not what is tested.
        return holder_.registry
            .ReadString(hxz::platform::RegistryRoot::LocalMachine, hxz::platform::win32::kRunKey,
                        name)
            .value_or("");
#else
        const std::filesystem::path folder = dir_ / "config" / "autostart";
        std::string names;
        std::error_code error;
        // The folder does not exist until an entry has been written; with the error code that
        // gives an empty loop instead of an exception. The name of any file counts, so a leftover
        // under an unexpected name is noticed too.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            names += Utf8(entry.path().filename());
        }
        (void)name;
        return names;
#endif
    }

#ifndef _WIN32
    // Optional because the values depend on dir_, which is known only in SetUp, after the members
    // have been built.
    std::optional<hxz::fake::ScopedEnv> config_, dataHome_, dataDirs_;
#endif
    // Built from sys_, which belongs to the base class and therefore exists already. shell_ refers
    // into this holder and must stay below it.
    ShellUnderTest holder_{sys_};
    hxz::platform::Shell& shell_ = holder_.shell;
};

TEST_F(ShellContract, ScriptLinesAreWrittenWithTheLineEndsOfTheScriptKind) {
    const std::string path =
        PathOf(std::string("s") + hxz::platform::ScriptExtension(shell_.Scripts()));
    // The empty line in the middle must survive as a line of its own. For a batch script the file
    // reads "echo one\r\n\r\necho two\r\n".
    const std::vector<std::string> lines = {"echo one", "", "echo two"};
    shell_.WriteScript(path, lines);
    const std::string end = shell_.Scripts() == hxz::platform::ScriptKind::Batch ? "\r\n" : "\n";
    EXPECT_EQ(ReadAll(FromUtf8(path)), "echo one" + end + end + "echo two" + end);
    EXPECT_EQ(hxz::platform::ScriptText(shell_.Scripts(), lines), ReadAll(FromUtf8(path)));
    EXPECT_THROW(shell_.WriteScript(PathOf("missing/s"), lines), std::runtime_error);
}

TEST_F(ShellContract, AScriptOfLinesRunsAndItsOutputFileAppears) {
    const bool batch = shell_.Scripts() == hxz::platform::ScriptKind::Batch;
    // Blanks in the script's name, in the output's name and in the first argument show whether
    // each is quoted on its way.
    const std::string script =
        PathOf(std::string("run it") + hxz::platform::ScriptExtension(shell_.Scripts()));
    const std::string out = PathOf("out put.txt");
    // Each argument arrives whole; the script runs in the folder it is given.
    const std::vector<std::string> lines =
        batch ? std::vector<std::string>{"@echo off", "echo %~1>\"%~2\"", "cd>>\"%~2\""}
              : std::vector<std::string>{"printf '%s\\n' \"$1\" >\"$2\"", "pwd >>\"$2\""};
    shell_.WriteScript(script, lines);
    std::filesystem::create_directories(dir_ / "work");
    const std::uint32_t pid = shell_.StartScript(script, {"two words", out}, PathOf("work"));
    ASSERT_NE(pid, 0u);
    WaitForExit(pid);
    const std::string text = ReadAll(FromUtf8(out));
    const std::string end = batch ? "\r\n" : "\n";
    // rfind from position 0 matches only at the very start, so this asks whether the text begins
    // with the first argument and its line end.
    ASSERT_EQ(text.rfind("two words" + end, 0), 0u) << text;
    const std::string rest = text.substr(("two words" + end).size());
    ASSERT_GE(rest.size(), end.size());
    EXPECT_EQ(rest.substr(rest.size() - end.size()), end);
    // What is left is the folder the script reported; its line end is cut off before the
    // comparison.
    EXPECT_EQ(FromUtf8(rest.substr(0, rest.size() - end.size())),
              std::filesystem::canonical(dir_ / "work"));
}

TEST_F(ShellContract, AnAddressNeverStartsAProgram) {
    // "http://127.0.0.1/planted" read as a relative path names a program in a folder "http:"
    // of the current folder.
    std::filesystem::create_directories(dir_ / "http:" / "127.0.0.1");
    const std::filesystem::path planted = dir_ / "http:" / "127.0.0.1" / "planted";
    // The temporary stream closes at the end of this statement, so the script is fully written
    // before it is made executable. If it ever ran, it would leave a file ending in ".ran" beside
    // itself.
    std::ofstream(planted) << "#!/bin/sh\ntouch \"$0.ran\"\n";
    std::filesystem::permissions(planted, std::filesystem::perms::owner_all);
    const std::filesystem::path before = std::filesystem::current_path();
    // The relative reading of the address works only from this folder. The change holds for the
    // whole process, so the checks up to the restore are EXPECTs, which do not leave the test
    // early.
    std::filesystem::current_path(dir_);
    EXPECT_FALSE(shell_.StartProgram("http://127.0.0.1/planted", "", "", 0));
    EXPECT_FALSE(shell_.StartProgram("http://127.0.0.1/planted", "", Utf8(dir_), 0));
    // Text without a scheme is no address.
    EXPECT_FALSE(shell_.OpenAddress("http:/127.0.0.1/planted", 0));
    EXPECT_FALSE(shell_.OpenAddress("127.0.0.1/planted", 0));
#if !defined(_WIN32) && !defined(HXZ_CONTRACT_FAKE)
    // With no handler for the scheme the address opens nowhere.
    EXPECT_FALSE(shell_.OpenAddress("http://127.0.0.1/planted", 0));
#endif
    std::filesystem::current_path(before);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "http:" / "127.0.0.1" / "planted.ran"));
}

TEST_F(ShellContract, AutostartSetThenClearedLeavesNothing) {
    std::random_device random;
    // On Windows the entry goes into a registry key of the whole machine, so a random name keeps
    // clear of existing entries.
    const std::string name = "hxz-contract-" + std::to_string(random());
    const std::string program = PathOf("hxz login");
    EXPECT_FALSE(shell_.AutostartStartsOnly(name, program));
    ASSERT_TRUE(shell_.SetAutostart(name, program, " autorun=1&noupdate=1"));
    EXPECT_NE(AutostartLeftover(name), "");
    // With parameters the entry does not start the program alone; without, it does.
    EXPECT_FALSE(shell_.AutostartStartsOnly(name, program));
    // Setting the same name again replaces the entry; its parameters are gone and the check below
    // answers true.
    ASSERT_TRUE(shell_.SetAutostart(name, program, ""));
    EXPECT_TRUE(shell_.AutostartStartsOnly(name, program));
    // Both the program and the name must match: one more letter on either makes the answer false.
    EXPECT_FALSE(shell_.AutostartStartsOnly(name, program + "x"));
    EXPECT_FALSE(shell_.AutostartStartsOnly(name + "x", program));

    EXPECT_TRUE(shell_.ClearAutostart(name));
    EXPECT_FALSE(shell_.AutostartStartsOnly(name, program));
    EXPECT_EQ(AutostartLeftover(name), "");
    // Clearing an entry that is no longer there counts as success.
    EXPECT_TRUE(shell_.ClearAutostart(name));
}

TEST_F(SystemContract, MissingProgramIsNotStarted) {
    // 0 stands for "nothing started", for a path that does not exist and for an empty one alike.
    EXPECT_EQ(sys_.StartHidden(PathOf("no-such-program.exe"), {}, ""), 0u);
    EXPECT_EQ(sys_.StartHidden("", {}, ""), 0u);
}

}  // namespace

// Started by the suite itself: writes its current folder and then each argument, one a line.
int main(int argc, char** argv) {
    // Read before the test library sees the command line, so an echo start never runs the tests
    // and the library takes no argument away.
    const std::vector<std::string> arguments = OwnArguments(argc, argv);
    if (arguments.size() >= 2 && arguments[0] == kEchoSwitch) {
        // Binary mode keeps '\n' as a single byte on Windows too; otherwise the parent would find
        // a '\r' at the end of each line it reads.
        std::ofstream out(FromUtf8(arguments[1]), std::ios::binary);
        out << Utf8(std::filesystem::current_path()) << '\n';
        for (std::size_t i = 2; i < arguments.size(); ++i) {
            out << arguments[i] << '\n';
        }
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
