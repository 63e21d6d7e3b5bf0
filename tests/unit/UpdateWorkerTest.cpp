/*
 * Runs the self-update worker against a fake platform and a fake HTTP client, with real files in a
 * temporary folder, and checks the state, status text, requests, files and log lines it leaves. A
 * typical fixture test arranges the parameter file, a stored download and the served answers, then
 * calls Run, which reads the parameters and executes the worker on the test's own thread. Releases
 * are described by signed statements that the helpers build from the program bytes with a toy
 * scheme; the last test uses real signatures. Table tests share one fixture across their cases, so
 * loop bodies remove files and reset counters that would otherwise carry over. The plain tests
 * cover the parsing, path and transfer rate rules without a worker.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "app/Log.h"
#include "app/Text.h"
#include "launcher/Launcher.h"
#include "platform/Http.h"
#include "update/Probation.h"
#include "update/ReleaseStatement.h"
#include "update/Signature.h"
#include "update/TThreadUpdateSelf.h"
#include "update/UpdateParamFile.h"
#include "update/VersionFile.h"

using namespace hxz;
using update::UpdateState;

namespace {

// The CRC-32 as text, the form in which the version file and the parameter file name a program.
// The result of Crc32OfBuffer is dereferenced unchecked, so this is only for buffers it has a
// checksum for.
std::string Checksum(const std::string& bytes) {
    return app::ChecksumText(*app::Crc32OfBuffer(bytes.data(), bytes.size()));
}

// The tests' signature scheme: a signature names the checksum of what it signs.
std::string Sign(const std::string& bytes) {
    // No key is involved, so a test can sign any text it makes up, and the same bytes get the same
    // signature on every call.
    return "SIG:" + Checksum(bytes);
}
// Signs the data again and compares the texts. A signed part that was edited without calling Sign
// again has another checksum, which is how the tests provoke "bad signature".
bool Verify(std::string_view data, std::string_view signature) {
    return signature == Sign(std::string(data));
}

// Binary mode keeps "\r\n" and program bytes as given on every platform. The temporary stream
// closes at the end of the statement, so the bytes are written out before the caller goes on. An
// existing file is replaced; the folder must already exist.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(app::FsPath(path), std::ios::binary) << bytes;
}

// The program's address holds a space. The version file names it raw, while the worker must
// request it with %20, so the answers are served under the encoded forms. The statement's address
// is the encoded program address with ".sig" added.
constexpr const char* kVersionUrl = "http://127.0.0.1:8073/hxzloginexeweb/6072/loginver.html?x=1";
constexpr const char* kProgramUrl = "http://127.0.0.1:8073/files/new app.exe";
constexpr const char* kProgramUrlEncoded = "http://127.0.0.1:8073/files/new%20app.exe";
constexpr const char* kSignatureUrlEncoded = "http://127.0.0.1:8073/files/new%20app.exe.sig";

// Gives each test a program on disk, a parameter file path that has no file yet, and the fakes the
// worker talks to. The setups hold pointers into this object, so a worker must end before the
// fixture does.
class UpdateWorker : public ::testing::Test {
public:
    void SetUp() override {
        log.SetPath(tmp.Folder() + "log.txt");
        // The folder has to exist before the program can be written into it. One test also places
        // a foreign download here, because it lies below the temporary folder but not directly in
        // it.
        std::filesystem::create_directories(tmp.Path() / "prog");
        fp.sys.programPath = tmp.Folder() + "prog/app";
        WriteBytes(fp.sys.programPath, oldProgram);
        paramPath = tmp.Folder() + "param.ini";
        // Digits after "aa_", then the build tag and the ending: the shape that IsOwnDownloadPath
        // accepts for build hxz_6072.
        tempPath = tmp.Folder() + "aa_4242.hxz_6072.zelkor.tmp";
    }

    // Builds the worker's setup from the fixture's present state. A test that needs one thing
    // different changes the returned setup and passes it to Run.
    update::WorkerSetup MakeSetup() {
        update::WorkerSetup setup;
        setup.versionUrl = kVersionUrl;
        setup.tempPath = tempPath;
        setup.tempFolder = tmp.Folder();
        setup.buildTag = "hxz_6072";
        setup.programPath = fp.sys.programPath;
        setup.paramPath = paramPath;
        // The parameters are read here, not in the worker, so the parameter file must be arranged
        // before MakeSetup or Run is called. A later change to it does not reach this setup's
        // remembered values.
        setup.remembered = update::ReadUpdateParams(fp.profiles, paramPath);
        setup.http = &http;
        setup.log = &log;
        setup.profiles = &fp.profiles;
        setup.sys = &fp.sys;
        setup.verify = Verify;
        setup.crypto = fp.crypto.get();
        setup.platformId = "6072";
        setup.ownVersion = "1.0.8.0";
        // Stands in for the swap and restart: it counts the calls and leaves a log line whose
        // place shows whether the result was logged before or after. Unlike a swap that ends the
        // process, it returns.
        setup.restartNow = [this] {
            ++restarts;
            log.Write("restarted");
        };
        // Tasks are only queued. A test can therefore see that the worker asked for a restart
        // while restarts is still 0, and then run the task itself.
        setup.post = [this](std::function<void()> task) { posted.push_back(std::move(task)); };
        // Returns at once, so no pause the worker makes costs the test time.
        setup.pause = [](std::uint32_t, std::stop_token) {};
        return setup;
    }
    // Calls Execute directly instead of Start, so the worker runs to its end on the test's thread
    // and the shared state, files and log can be read without waiting. Only the test of quitting
    // starts a real thread.
    void Run(update::WorkerSetup setup) {
        update::TThreadUpdateSelf worker(shared, std::move(setup));
        worker.Execute();
    }
    void Run() { Run(MakeSetup()); }

    // The digest is an array of bytes while HexEncode takes text, hence the cast to a view over
    // the same memory. The digest is a named local so that it outlives that view.
    std::string Sha256Hex(const std::string& bytes) {
        const platform::Sha256Digest digest = fp.crypto->Sha256(bytes);
        return update::HexEncode(
            std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    }
    // The statement of a release of these bytes, signed with the tests' scheme.
    struct Release {
        std::string version = "1.0.9.0";
        int policy = 0;
        std::string platform = "6072";
    };
    // The size and the digest come from the bytes and the rest from the release. Only the part is
    // signed, and the signature is then joined to it. For newProgram the size line reads 17.
    std::string Statement(const std::string& bytes, const Release& release) {
        const std::string part = update::StatementSignedPart(
            release.platform, release.version, release.policy, bytes.size(), Sha256Hex(bytes));
        return update::StatementWithSignature(part, Sign(part));
    }
    std::string Statement(const std::string& bytes) { return Statement(bytes, Release{}); }
    // Publishes newProgram with its statement of that policy under a version line whose third
    // field (which the worker ignores) says field3.
    void Publish(int policy = 0, const std::string& field3 = "0") {
        // Fields 1 to 4 are the version, checksum, ignored policy and raw program address; the
        // sixth is the address that ends up in UpdateServerInfoUrl. A test that wants one answer
        // different calls Publish first and then serves that address again.
        http.Serve(kVersionUrl, "1.0.9.0|" + Checksum(newProgram) + "|" + field3 + "|" +
                                    kProgramUrl + "|x|http://127.0.0.1:8073/info");
        http.Serve(kProgramUrlEncoded, newProgram);
        http.Serve(kSignatureUrlEncoded, Statement(newProgram, {.policy = policy}));
    }
    // Looks through the requests since the last ClearRequests, so a loop has to clear them before
    // each case. The list is kept in a local because both iterators must come from the same
    // vector.
    bool ProgramRequested() {
        const std::vector<std::string> urls = http.RequestedUrls();
        return std::find(urls.begin(), urls.end(), kProgramUrlEncoded) != urls.end();
    }
    std::string Param(const char* key) {
        return fp.profiles.ReadString(paramPath, "setup", key, "<none>");
    }
    // Searches the whole log, so a line from an earlier run in the same test also counts unless
    // the log was removed. Adding "\r\n" to the searched text pins the end of the line as well.
    bool Logged(const std::string& line) {
        return fake::ReadFile(app::FsPath(log.Path())).find(line) != std::string::npos;
    }
    // Looks at the program alone; the statement beside it, tempPath + ".sig", has to be checked
    // separately.
    bool Stored() { return std::filesystem::exists(app::FsPath(tempPath)); }
    // The state of a run that stored a download and its statement, as the parameter file then
    // says; an empty statement is none.
    void LeaveStoredDownload(const std::string& bytes, const std::string& statement) {
        // The bytes and the statement are written as given, even when they do not belong together.
        // The parameter file below names newProgram's checksum in every case, so changed bytes
        // contradict it.
        WriteBytes(tempPath, bytes);
        // A statement left by an earlier case would otherwise pass for this download's own.
        std::filesystem::remove(app::FsPath(tempPath + ".sig"));
        if (!statement.empty()) {
            WriteBytes(tempPath + ".sig", statement);
        }
        // The leading values are forcecopy, lastver, lastmd5, lastsrcpath and lastupdatetmp. With
        // forcecopy 1 and the path of the download, the next run finds a release waiting for its
        // swap.
        update::WriteUpdateParams(
            fp.profiles, paramPath,
            {1, "1.0.9.0", Checksum(newProgram), fp.sys.programPath, tempPath, "", ""});
    }
    // The first showing of the login window of the program in fp.sys.programPath, which read
    // remembered from the parameter file at its start.
    void EndProbation(const update::UpdateParams& remembered) {
        // The remembered values are a parameter because a run in between may have reset the
        // parameter file, after which it no longer names the download whose statement has to be
        // judged.
        update::ProbationSetup setup;
        setup.sys = &fp.sys;
        setup.profiles = &fp.profiles;
        setup.crypto = fp.crypto.get();
        setup.verify = Verify;
        setup.platformId = "6072";
        setup.programPath = fp.sys.programPath;
        setup.paramPath = paramPath;
        setup.tempFolder = tmp.Folder();
        setup.buildTag = "hxz_6072";
        setup.remembered = remembered;
        setup.log = &log;
        update::EndProbation(setup);
    }
    // Has the ending and build tag of a download but no digits after "aa_", so it must not be
    // taken for one and removed.
    std::string ProbationPath() { return tmp.Folder() + "aa_probation.hxz_6072.zelkor.tmp"; }

    fake::TempDir tmp;
    // Declared before log, which is constructed with fp.sys; members are constructed in this order
    // and destroyed in the reverse one.
    fake::FakePlatform fp;
    app::DiagnosticLog log{fp.sys};
    fake::FakeHttpClient http;
    // One object for all runs of a test. What a run does not set keeps its value from the run
    // before.
    update::UpdateShared shared;
    std::string paramPath;
    std::string tempPath;
    // The content of the program that is running. It differs from newProgram, so the checksum in
    // the version file decides whether this program counts as current.
    const std::string oldProgram = "old program";
    const std::string newProgram = "new program bytes";
    int restarts = 0;
    // Tasks handed to the interface thread, run by the test.
    std::vector<std::function<void()>> posted;
};

}  // namespace

TEST(VersionFile, FieldsAreCutAtBarsAndLineBreaksOutsideQuotes) {
    // Each body has its enclosing quotes stripped first and is then split. In "'a\r\nb|c'|d" the
    // line break ends the stretch opened before a, so the bar after b cuts; the quote after c then
    // opens a new stretch that never closes, so the last bar does not cut and "c'|d" stays whole.
    const struct {
        std::string body;
        std::vector<std::string> fields;
    } cases[] = {
        {"1.0.9.0|ABCDEF01|1|http://h/p.exe", {"1.0.9.0", "ABCDEF01", "1", "http://h/p.exe"}},
        {"\"1|2|3|4\"", {"1", "2", "3", "4"}},
        {"a||b|c", {"a", "b", "c"}},  // the empty piece is dropped
        {"a\r\nb\nc|d", {"a", "b", "c", "d"}},
        // A line break cuts inside quotes too, and ends the quoted stretch.
        {"'a\r\nb|c'|d", {"'a", "b", "c'|d"}},
        {"\"1.0\r\n[setup]\"|x", {"\"1.0", "[setup]\"|x"}},
        {" a | b", {" a ", " b"}},  // nothing is trimmed
        {"a|'b|c'|d", {"a", "'b|c'", "d"}},
        {"a|\"b|c\"x|d", {"a", "\"b|c\"x", "d"}},
        {"\"\"", {"\"\""}},  // two quotes only are not stripped
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(update::SplitVersionFields(update::StripEnclosingQuotes(c.body)), c.fields)
            << c.body;
    }
    EXPECT_TRUE(update::HoldsControlCharacter("1.0\t9"));
    // The length is given because a string made from the literal alone would end at the zero byte
    // and hold just "a".
    EXPECT_TRUE(update::HoldsControlCharacter(std::string("a\0b", 3)));
    // The bytes of non-ASCII text, bars and quotes are no control characters, so a version may
    // contain them.
    EXPECT_FALSE(update::HoldsControlCharacter("星澜录 1.0|'x'"));
    EXPECT_EQ(update::RestartPolicy("2"), 2);
    // A text that is no number means policy 0, and so does one with a leading space: nothing is
    // skipped to find a digit.
    EXPECT_EQ(update::RestartPolicy("x"), 0);
    EXPECT_EQ(update::RestartPolicy(" 1"), 0);
}

TEST(UpdateParams, OnlyThisBuildsDownloadsDirectlyInTheTemporaryFolderCount) {
    fake::FakePlatform fp;
    const std::string folder = "/tmp/hxzlogin-1000/";
    // A path counts when it lies directly in the folder, has at least one digit and nothing else
    // after "aa_", carries this build's tag, and ends there. "aa_0" passes; "aa_" and "aa_42x" do
    // not. The "sub/" and "../" paths show that beginning with the folder's text is not enough.
    const std::pair<std::string, bool> cases[] = {
        {folder + "aa_4242.hxz_6072.zelkor.tmp", true},
        {folder + "aa_0.hxz_6072.zelkor.tmp", true},
        {folder + "aa_.hxz_6072.zelkor.tmp", false},
        {folder + "aa_42x.hxz_6072.zelkor.tmp", false},
        {folder + "aa_42.hxz_7000.zelkor.tmp", false},
        {folder + "aa_42.hxz_6072.zelkor.tmp.exe", false},
        {folder + "sub/aa_42.hxz_6072.zelkor.tmp", false},
        {folder + "../aa_42.hxz_6072.zelkor.tmp", false},
        {"/home/u/aa_42.hxz_6072.zelkor.tmp", false},
        {"aa_42.hxz_6072.zelkor.tmp", false},
        {"", false},
    };
    for (const auto& [path, own] : cases) {
        EXPECT_EQ(update::IsOwnDownloadPath(fp.sys, path, folder, "hxz_6072"), own) << path;
    }
    EXPECT_FALSE(
        update::IsOwnDownloadPath(fp.sys, folder + "aa_1.hxz_6072.zelkor.tmp", "", "hxz_6072"));
}

TEST(TransferRate, TooFewBytesInAnyWindowEndTheTransfer) {
    // 0x1000 or 4096 ms below the wrap, which the first step of 29999 ms therefore crosses.
    // Elapsed time has to be an unsigned difference; comparing the ticks themselves would fail
    // here.
    std::uint32_t now = 0xFFFFF000u;  // the tick wraps during the transfer
    platform::HttpRequest request;
    // At least 1000 bytes in 30000 ms. The silent transfer still goes on at 29999 ms and ends at
    // 30000.
    request.minimumRate = {1000, 30000};
    request.clock = [&now] { return now; };
    // Each step: milliseconds later, bytes received so far, whether the transfer goes on.
    const struct {
        const char* name;
        std::vector<std::tuple<std::uint32_t, std::uint64_t, bool>> steps;
    } cases[] = {
        {"silent from the start", {{29999, 0, true}, {1, 0, false}}},
        {"steady",
         {{10000, 400, true},
          {10000, 800, true},
          {10000, 1200, true},
          {10000, 2400, true},
          {30000, 3400, true}}},
        {"fast, then a trickle",
         {{1000, 50000, true}, {20000, 50100, true}, {20000, 50200, false}}},
        {"a burst now and then", {{29000, 999, true}, {2000, 999, false}}},
    };
    // The trickle is judged without credit for its fast start: from 50000 bytes at 1000 ms to
    // 50200 at 41000 ms are 200 bytes in 40 seconds. The burst fails by one byte, 999 by 31000 ms.
    // The last steady step brings exactly 1000 bytes in 30000 ms, which is enough.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new watch for each case, made before the first step, so its window opens at the
        // current tick although now keeps growing from case to case.
        platform::TransferRateWatch watch(request);
        for (const auto& [later, received, goesOn] : c.steps) {
            now += later;
            EXPECT_EQ(watch.Keep(received), goesOn) << later << " " << received;
        }
    }
    // Without a minimum rate the watch never ends a transfer: an hour with no byte at all still
    // goes on.
    request.minimumRate = {};
    platform::TransferRateWatch off(request);
    now += 3600000;
    EXPECT_TRUE(off.Keep(0));
}

TEST(VersionFile, OnlyWebAddressesAreFetched) {
    EXPECT_TRUE(update::IsWebAddress("http://h/a.exe"));
    EXPECT_TRUE(update::IsWebAddress("HTTPS://h/a.exe"));
    for (const char* other : {"file:///etc/passwd", "ftp://h/a", "\\\\host\\share\\a.exe",
                              "C:\\a.exe", "http://", "javascript:x", ""}) {
        EXPECT_FALSE(update::IsWebAddress(other)) << other;
    }
}

TEST_F(UpdateWorker, ACurrentProgramEndsUpToDateAndResetsTheParameterFile) {
    LeaveStoredDownload(newProgram, Statement(newProgram));
    // Upper-case digits match; the policy does not matter when current.
    http.Serve(kVersionUrl,
               "\"1.0.9.0|" + app::ToUpperAscii(Checksum(oldProgram)) + "|2|" + kProgramUrl + "\"");
    Run();
    EXPECT_EQ(shared.State, UpdateState::UpToDate);
    EXPECT_EQ(shared.StatusText.Get(), "版本检查通过");
    EXPECT_EQ(shared.ProgramVersion.Get(), "1.0.9.0");
    EXPECT_EQ(Param("forcecopy"), "0");
    // Stored in the form Checksum writes, although the version file had upper-case digits.
    EXPECT_EQ(Param("lastmd5"), Checksum(oldProgram));
    EXPECT_EQ(Param("lastupdatetmp"), "");
    EXPECT_EQ(Param("lastsrcpath"), fp.sys.programPath);
    // The stored statement names other bytes than the running program's: no release passed.
    EXPECT_EQ(Param("relver"), "<none>");
    // The address of the program was in the version file, but a current program asks neither for
    // it nor for a statement.
    EXPECT_EQ(http.RequestedUrls(), std::vector<std::string>{kVersionUrl});
    EXPECT_EQ(restarts, 0);
    // The result line holds the number of the state and then the status text; 2 goes with
    // UpToDate.
    EXPECT_TRUE(Logged("版本更新结果:2:版本检查通过"));
}

TEST_F(UpdateWorker, AProgramInstalledBySwapRecordsItsReleaseOnlyFromItsGenuineStatement) {
    const struct {
        const char* name;
        std::string statement;  // beside the swapped download; empty: none
        std::string relverBefore;
        std::string relver;
        std::string badmd5;  // afterwards; "deadbeef" before
    } cases[] = {
        {"the statement it came with", Statement(oldProgram, {.version = "1.0.9.0"}), "", "1.0.9.0",
         ""},
        {"older than the recorded one", Statement(oldProgram, {.version = "1.0.9.0"}), "1.0.9.5",
         "1.0.9.5", ""},
        {"another program's statement", Statement(newProgram, {.version = "2.0.0.0"}), "", "<none>",
         "deadbeef"},
        {"another platform's", Statement(oldProgram, {.version = "2.0.0.0", .platform = "6073"}),
         "", "<none>", "deadbeef"},
        {"forged", Statement(oldProgram, {.version = "1.0.9.0"}) + "x", "", "<none>", "deadbeef"},
        {"no statement", "", "", "<none>", "deadbeef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(app::FsPath(paramPath));
        // The swap took the download away and left its statement.
        LeaveStoredDownload(oldProgram, c.statement);
        std::filesystem::remove(app::FsPath(tempPath));
        if (!c.relverBefore.empty()) {
            update::WriteReleaseVersion(fp.profiles, paramPath, c.relverBefore);
        }
        // A mark that matches neither program, so it does not hold back the offered release and
        // only shows whether EndProbation cleared it.
        update::WriteBadRelease(fp.profiles, paramPath, "deadbeef");
        // Read before Run, as a program reads them at its start. The run ends up to date and
        // resets the parameter file, and the statement beside the download could then not be found
        // through it.
        const update::UpdateParams atStart = update::ReadUpdateParams(fp.profiles, paramPath);
        // Finding itself current records nothing; the login window's first showing does.
        http.Serve(kVersionUrl, "1.0.9.0|" + Checksum(oldProgram) + "|0|" + kProgramUrl);
        Run();
        EXPECT_EQ(shared.State, UpdateState::UpToDate);
        EXPECT_EQ(Param("relver"), c.relverBefore.empty() ? "<none>" : c.relverBefore);
        EndProbation(atStart);
        EXPECT_EQ(Param("relver"), c.relver);
        EXPECT_EQ(Param("badmd5"), c.badmd5);
        // Only the statement this program came with goes; any other may belong to a stored
        // download that waits for its swap.
        EXPECT_EQ(std::filesystem::exists(app::FsPath(tempPath + ".sig")),
                  !c.statement.empty() && c.badmd5 == "deadbeef");
    }
}

TEST_F(UpdateWorker, TheFirstShowingEndsTheProbationOfThisProgramOnly) {
    // The first line of a probation file is a release's checksum. The probation ends only if that
    // is this program's and no "reverted" line follows; case and line end do not matter.
    const struct {
        const char* name;
        std::string text;
        bool removed;
    } cases[] = {
        {"this program's", Checksum(oldProgram) + "\r\n", true},
        {"in upper case", app::ToUpperAscii(Checksum(oldProgram)) + "\n", true},
        {"another release's", Checksum(newProgram) + "\n", false},
        {"rolled back", Checksum(oldProgram) + "\nreverted\n", false},
        {"no checksum", "reverted\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(ProbationPath(), c.text);
        EndProbation(update::ReadUpdateParams(fp.profiles, paramPath));
        EXPECT_EQ(!std::filesystem::exists(app::FsPath(ProbationPath())), c.removed);
        EXPECT_EQ(Logged("swap probation passed:" + Checksum(oldProgram)), c.removed);
        std::filesystem::remove(app::FsPath(ProbationPath()));
        // Logged searches the whole file, so the "passed" line of the first case would otherwise
        // be found in the later ones, which expect none.
        std::filesystem::remove(app::FsPath(log.Path()));
    }
}

TEST_F(UpdateWorker, ARolledBackReleaseIsRecordedFromTheSwitchOrTheMarkedProbationFile) {
    // A valid checksum in the switch wins over the file: with both present, 12345678 is recorded
    // and not 0badc0de. From a file, the line after the checksum chooses the key: "reverted"
    // writes badmd5, "swapfailed" writes swapfailed. Checksums are stored in lower case. A file
    // with neither mark is still on probation, so it records nothing and stays.
    const struct {
        const char* name;
        std::string switchValue;
        std::string probation;  // empty: none
        std::string badmd5;
        bool probationLeft;
        std::string swapfailed = "<none>";
    } cases[] = {
        {"the switch", "0BADC0DE", "", "0badc0de", false},
        {"a switch that is no checksum", "0bad c0de", "", "<none>", false},
        {"a marked file", "", "0badc0de\r\nreverted\r\n", "0badc0de", false},
        {"a file on probation", "", "0badc0de\nstarts=1\n", "<none>", true},
        {"both", "12345678", "0badc0de\nreverted\n", "12345678", false},
        {"a swap that failed", "", "0badc0de\nswapfailed\n", "<none>", false, "0badc0de"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files go before each case, since a key or a probation file from the case before
        // would look like this one's result.
        std::filesystem::remove(app::FsPath(paramPath));
        std::filesystem::remove(app::FsPath(ProbationPath()));
        if (!c.probation.empty()) {
            WriteBytes(ProbationPath(), c.probation);
        }
        update::RecordBadRelease(fp.sys, fp.profiles, paramPath, ProbationPath(), c.switchValue);
        EXPECT_EQ(Param("badmd5"), c.badmd5);
        EXPECT_EQ(Param("swapfailed"), c.swapfailed);
        EXPECT_EQ(std::filesystem::exists(app::FsPath(ProbationPath())), c.probationLeft);
    }
}

TEST_F(UpdateWorker, ASkippedReleaseIsNeitherDownloadedNorReused) {
    const std::string programFolder = tmp.Folder() + "prog";
    const struct {
        const char* name;
        // Gets the fixture as an argument and runs inside the loop, after the cleaning, so the
        // table can be built before there is a state to arrange.
        std::function<void(UpdateWorker&)> arrange;
        std::string line;
    } reasons[] = {
        {"the bad release",
         [](UpdateWorker& t) {
             update::WriteBadRelease(t.fp.profiles, t.paramPath,
                                     app::ToUpperAscii(Checksum(t.newProgram)));
         },
         "bad release skipped:" + Checksum(newProgram)},
        // As on a read-only mount: the launcher could not be replaced by the swap.
        {"a program folder that takes no file",
         [&](UpdateWorker& t) { t.fp.sys.readOnlyFolders.insert(programFolder + "/"); },
         "program folder not writable, update skipped:" + programFolder},
    };
    for (const auto& reason : reasons) {
        for (const bool stored : {false, true}) {
            SCOPED_TRACE(std::string(reason.name) + (stored ? ", stored" : ", offered"));
            for (const std::string& path : {paramPath, tempPath, tempPath + ".sig", log.Path()}) {
                std::filesystem::remove(app::FsPath(path));
            }
            // The second reason adds the program folder here, and it would otherwise stay closed
            // for the next round.
            fp.sys.readOnlyFolders.clear();
            http.ClearRequests();
            if (stored) {
                LeaveStoredDownload(newProgram, Statement(newProgram));
            }
            update::WriteReleaseVersion(fp.profiles, paramPath, "1.0.8.0");
            reason.arrange(*this);
            // Taken after the reason was arranged, because the bad release is itself a line of
            // this file. A skipped release must leave every byte of it as it was.
            const std::string before = fake::ReadFile(app::FsPath(paramPath));
            // Policy 2 would restart at once if the release were taken, so an empty posted list
            // shows that the skip comes before the policy has any effect.
            Publish(2);
            Run();
            EXPECT_EQ(shared.State, UpdateState::UpToDate);
            EXPECT_FALSE(shared.CopyPending);
            EXPECT_EQ(http.RequestedUrls(), std::vector<std::string>{kVersionUrl});
            // A folder path may hold characters that the log writes in escaped form, so the
            // expected line goes through the same function.
            EXPECT_TRUE(Logged(app::EscapeForLog(reason.line) + "\r\n"));
            EXPECT_TRUE(Logged("版本更新结果:2:版本检查通过"));
            EXPECT_EQ(fake::ReadFile(app::FsPath(paramPath)), before);
            EXPECT_EQ(Stored(), stored);
            EXPECT_EQ(restarts, 0);
            EXPECT_TRUE(posted.empty());
        }
    }
    // Any other release is taken as always.
    fp.sys.readOnlyFolders.clear();
    for (const std::string& path : {paramPath, tempPath, tempPath + ".sig"}) {
        std::filesystem::remove(app::FsPath(path));
    }
    update::WriteBadRelease(fp.profiles, paramPath, "0badc0de");
    // The answers of Publish(2) are still being served, hence Restarting for a release whose
    // checksum is not the recorded one.
    Run();
    EXPECT_TRUE(ProgramRequested());
    EXPECT_EQ(shared.State, UpdateState::Restarting);
}

TEST_F(UpdateWorker, AReleaseWhoseSwapFailedIsSkippedByTheNextRunOnly) {
    // Start-up found that the swap of the stored download failed.
    update::WriteSwapFailed(fp.profiles, paramPath, app::ToUpperAscii(Checksum(newProgram)));
    LeaveStoredDownload(newProgram, Statement(newProgram));
    Publish(2);
    Run();
    EXPECT_EQ(shared.State, UpdateState::UpToDate);
    EXPECT_EQ(shared.StatusText.Get(), "版本检查通过");
    EXPECT_FALSE(shared.CopyPending);
    EXPECT_EQ(http.RequestedUrls(), std::vector<std::string>{kVersionUrl});
    EXPECT_TRUE(Logged("swap failed, release skipped:" + Checksum(newProgram) + "\r\n"));
    EXPECT_TRUE(Logged("版本更新结果:2:版本检查通过"));
    EXPECT_TRUE(posted.empty());
    // The mark is gone; the stored download is still named.
    EXPECT_EQ(Param("swapfailed"), "");
    // Skipping for one run must not forget the download. These two values let the next run swap it
    // in without fetching it again.
    EXPECT_EQ(Param("forcecopy"), "1");
    EXPECT_EQ(Param("lastupdatetmp"), tempPath);

    // The start after takes the release again.
    Run();
    // A reused download ends in SwapNow. Neither the policy 0 of the stored statement nor the
    // policy 2 of the published one changes that here.
    EXPECT_EQ(shared.State, UpdateState::SwapNow);
    EXPECT_TRUE(shared.CopyPending);

    // A mark of another release holds nothing back, and it too lasts one run.
    for (const std::string& path : {paramPath, tempPath, tempPath + ".sig"}) {
        std::filesystem::remove(app::FsPath(path));
    }
    // Not the offered release's checksum, so this run downloads and stores it normally and still
    // clears the mark.
    update::WriteSwapFailed(fp.profiles, paramPath, "0badc0de");
    Run();
    EXPECT_TRUE(ProgramRequested());
    EXPECT_EQ(shared.State, UpdateState::Restarting);
    EXPECT_EQ(Param("swapfailed"), "");
    EXPECT_EQ(Param("lastupdatetmp"), tempPath);
}

TEST_F(UpdateWorker, StoringADownloadRemovesThePreviousOneAndNothingElse) {
    const struct {
        const char* name;
        // A path from the parameter file may be deleted only if it is one of this build's
        // downloads directly in the temporary folder. The first case fits; the others fail on the
        // missing digits, the build tag and the folder.
        std::string previous;  // the parameter file's lastupdatetmp
        bool removed;
    } cases[] = {
        {"an earlier run's download", tmp.Folder() + "aa_1111.hxz_6072.zelkor.tmp", true},
        {"the probation file", ProbationPath(), false},
        {"another build's download", tmp.Folder() + "aa_1111.hxz_7000.zelkor.tmp", false},
        {"a download in another folder", tmp.Folder() + "prog/aa_1111.hxz_6072.zelkor.tmp", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& path : {paramPath, tempPath, tempPath + ".sig"}) {
            std::filesystem::remove(app::FsPath(path));
        }
        // A name like the downloads' that stays in every case.
        WriteBytes(ProbationPath(), Checksum(oldProgram) + "\n");
        // In the case of the probation file this is the same path as above and replaces its text.
        // Being named as the previous download must still not get it removed.
        WriteBytes(c.previous, "an older release");
        WriteBytes(c.previous + ".sig", "its statement");
        // Names a checksum other than the offered one, so the stored program is not reused and the
        // worker goes on to download and store the new release.
        update::WriteUpdateParams(fp.profiles, paramPath,
                                  {1, "1.0.8.5", Checksum("an older release"), fp.sys.programPath,
                                   c.previous, "", "", ""});
        Publish();
        Run();
        EXPECT_EQ(shared.State, UpdateState::SwapOnExit);
        EXPECT_EQ(fake::ReadFile(app::FsPath(tempPath)), newProgram);
        EXPECT_EQ(Param("lastupdatetmp"), tempPath);
        EXPECT_EQ(std::filesystem::exists(app::FsPath(c.previous)), !c.removed);
        // The program and its statement go or stay together; one without the other is of no use to
        // a later run.
        EXPECT_EQ(std::filesystem::exists(app::FsPath(c.previous + ".sig")), !c.removed);
        EXPECT_TRUE(std::filesystem::exists(app::FsPath(ProbationPath())));
    }
}

TEST_F(UpdateWorker, AVerifiedDownloadIsStoredAndTheSignedPolicyChoosesTheState) {
    // The version file's third field says otherwise each time; only the statement counts.
    const struct {
        int policy;
        std::string field3;
        UpdateState state;
        std::string text;
        int restarts;
    } cases[] = {
        {0, "2", UpdateState::SwapOnExit, "新版本更新完成", 0},
        {1, "x", UpdateState::SwapNow, "新版本更新完成,需要立即重启", 0},
        {2, "0", UpdateState::Restarting, "新版本更新完成,立即重启", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy);
        std::filesystem::remove(app::FsPath(tempPath));
        // With the parameters of the case before, the run would find its stored download named
        // there. Without them each case takes the full path through three requests.
        std::filesystem::remove(app::FsPath(paramPath));
        restarts = 0;
        http.ClearRequests();
        Publish(c.policy, c.field3);
        Run();
        EXPECT_EQ(shared.State, c.state);
        EXPECT_EQ(shared.StatusText.Get(), c.text);
        // The restart never runs on the worker: it is handed to the interface thread.
        EXPECT_EQ(restarts, 0);
        ASSERT_EQ(static_cast<int>(posted.size()), c.restarts);
        // The test plays the interface thread here. Only policy 2 posts a task, and running it
        // raises restarts to 1.
        for (const auto& task : posted) {
            task();
        }
        posted.clear();
        EXPECT_EQ(restarts, c.restarts);
        EXPECT_TRUE(shared.CopyPending);
        EXPECT_EQ(fake::ReadFile(app::FsPath(tempPath)), newProgram);
        // The statement is kept exactly as it was served, so a later run can verify the stored
        // program again.
        EXPECT_EQ(fake::ReadFile(app::FsPath(tempPath + ".sig")),
                  Statement(newProgram, {.policy = c.policy}));
        EXPECT_EQ(Param("forcecopy"), "1");
        EXPECT_EQ(Param("lastver"), "1.0.9.0");
        EXPECT_EQ(Param("lastmd5"), Checksum(newProgram));
        EXPECT_EQ(Param("lastupdatetmp"), tempPath);
        EXPECT_EQ(Param("lastsig"), "<none>");
        EXPECT_EQ(shared.UpdateServerInfoUrl.Get(), "http://127.0.0.1:8073/info");
        // The version file, the statement beside the program, then the program, which may be
        // no longer than the statement says.
        EXPECT_EQ(http.RequestedUrls(), (std::vector<std::string>{kVersionUrl, kSignatureUrlEncoded,
                                                                  kProgramUrlEncoded}));
        // The limits are in the order of the requests: 0 is the version file, 1 the statement and
        // 2 the program. The last one is 17, the size in the signed statement.
        EXPECT_EQ(http.RequestedLimits().at(1), update::kStatementLimit);
        EXPECT_EQ(http.RequestedLimits().at(2), newProgram.size());
    }
    EXPECT_EQ(shared.DownloadTotal, static_cast<std::int64_t>(newProgram.size()));
    // The log names the address as the version file gave it, with the space, not the encoded form
    // that was requested.
    EXPECT_TRUE(Logged("开始下载:" + std::string(kProgramUrl)));
}

TEST_F(UpdateWorker, AnImmediateRestartLogsItsResultOnlyWhenTheSwapReturns) {
    Publish(2);
    Run();
    // At this point the worker has ended but its task has not run, so the result line must come
    // from the task.
    EXPECT_FALSE(Logged("版本更新结果:"));
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
    // A swap that ends the process leaves no result line; one that returned is followed by it.
    const std::string text = fake::ReadFile(app::FsPath(log.Path()));
    const std::size_t restarted = text.find("restarted\r\n");
    const std::size_t result = text.find("版本更新结果:8:新版本更新完成,立即重启\r\n");
    // npos is the largest value of its type, so without these two checks a missing result line
    // would pass the comparison below.
    ASSERT_NE(restarted, std::string::npos);
    ASSERT_NE(result, std::string::npos);
    EXPECT_LT(restarted, result);
}

TEST_F(UpdateWorker, FailedChecksStoreNothingAndLeaveTheParameterFile) {
    const std::string forged = "forged program";
    const struct {
        const char* name;
        std::function<void(UpdateWorker&)> arrange;
        UpdateState state;
        std::string text;  // prefix of the final status text
        bool programRequested;
    } cases[] = {
        {"fewer than four fields",
         [](UpdateWorker& t) { t.http.Serve(kVersionUrl, "1.0.9.0||0|x"); }, UpdateState::Failed,
         "版本检查异常:参数错误:1.0.9.0||0|x", false},
        {"version file missing",
         [](UpdateWorker& t) {
             t.http.Serve(kVersionUrl, fake::ServedAnswer{.status = 404, .reason = "Not Found"});
         },
         UpdateState::Finished, "版本检查异常:HTTP/1.1 404 Not Found", false},
        {"bytes differ from the checksum",
         [&](UpdateWorker& t) {
             t.Publish();
             // Served after Publish to replace the program alone. The 14 bytes are fewer than the
             // 17 stated, so the transfer itself is not cut off and the check after it refuses
             // them.
             t.http.Serve(kProgramUrlEncoded, forged);
         },
         UpdateState::Finished, "版本更新异常:下载后文件校验失败", true},
        {"no statement",
         [](UpdateWorker& t) {
             t.Publish();
             t.http.Forget(kSignatureUrlEncoded);
         },
         UpdateState::Finished, "版本检查异常:", false},
        {"program missing",
         [](UpdateWorker& t) {
             t.Publish();
             t.http.Forget(kProgramUrlEncoded);
         },
         UpdateState::Finished, "版本检查异常:", true},
        {"a file: address",
         [&](UpdateWorker& t) {
             t.http.Serve(kVersionUrl, "1|" + Checksum(forged) + "|2|file:///etc/passwd");
         },
         UpdateState::Finished, "版本检查异常:下载地址不是http或https地址:file:///etc/passwd",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers from an earlier case would let this one get further than intended; the missing
        // statement and program depend on nothing being served there.
        http.ForgetAll();
        http.ClearRequests();
        // Reset by the test because shared lives on between the cases; the check below then speaks
        // for this run alone.
        shared.CopyPending = false;
        c.arrange(*this);
        Run();
        EXPECT_EQ(shared.State, c.state);
        // rfind from position 0 can match only at the start, so this tests for the prefix.
        EXPECT_EQ(shared.StatusText.Get().rfind(c.text, 0), 0u) << shared.StatusText.Get();
        EXPECT_FALSE(Stored());
        EXPECT_FALSE(std::filesystem::exists(app::FsPath(paramPath)));
        EXPECT_FALSE(shared.CopyPending);
        EXPECT_EQ(fake::ReadFile(app::FsPath(fp.sys.programPath)), oldProgram);
        EXPECT_EQ(ProgramRequested(), c.programRequested);
    }
}

TEST_F(UpdateWorker, ARefusedReleaseNamesItsReasonAndStoresNothing) {
    // Each offer but the last two is refused before the program is asked for.
    const std::string other = "other program bytes";
    // Replaces the first occurrence without signing again. The searched text must occur: otherwise
    // find returns npos and replace throws.
    const auto withLine = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    const std::string genuine = Statement(newProgram);
    // The word shows which check refused the offer, and so their order. The changed size is
    // "malformed" although its signature no longer fits either, so the form is checked before the
    // signature. The two older versions are announced under the same number, or they would stop at
    // "version mismatch" before reaching "not newer".
    const struct {
        const char* name;
        std::string statement;
        std::string relver;  // in the parameter file before the run
        const char* word;
        std::string announced = "1.0.9.0";  // field 1 of the version file
    } cases[] = {
        {"empty", "", "", "malformed"},
        {"line ends with CR", withLine(genuine, "\npolicy", "\r\npolicy"), "", "malformed"},
        {"over 4 KiB", genuine + std::string(5000, 'x'), "", "malformed"},
        {"a signed line changed", withLine(genuine, "policy=0", "policy=2"), "", "bad signature"},
        {"signed for another platform", Statement(newProgram, {.platform = "6073"}), "",
         "other platform"},
        {"version other than the version file's", Statement(newProgram, {.version = "1.0.9.1"}), "",
         "version mismatch"},
        {"the build's own version", Statement(newProgram, {.version = "1.0.8.0"}), "", "not newer",
         "1.0.8.0"},
        {"older than the build", Statement(newProgram, {.version = "1.0.7.9"}), "", "not newer",
         "1.0.7.9"},
        {"not newer than the last release run here", genuine, "1.0.9.0", "not newer"},
        {"size above the update limit",
         withLine(Statement(newProgram), "size=17", "size=" + std::to_string(1ull << 40)), "",
         "malformed"},
        {"the program is longer than stated",
         update::StatementWithSignature(
             update::StatementSignedPart("6072", "1.0.9.0", 0, newProgram.size() - 1,
                                         Sha256Hex(newProgram)),
             Sign(update::StatementSignedPart("6072", "1.0.9.0", 0, newProgram.size() - 1,
                                              Sha256Hex(newProgram)))),
         "", "size mismatch"},
        {"another program's digest", withLine(genuine, Sha256Hex(newProgram), Sha256Hex(other)), "",
         "bad signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(app::FsPath(paramPath));
        if (!c.relver.empty()) {
            update::WriteReleaseVersion(fp.profiles, paramPath, c.relver);
        }
        const std::string paramBefore =
            c.relver.empty() ? "" : fake::ReadFile(app::FsPath(paramPath));
        http.ClearRequests();
        Publish();
        // Replaces the version line and, below, the statement that Publish has just served, so
        // both have to come after it.
        http.Serve(kVersionUrl, c.announced + "|" + Checksum(newProgram) + "|0|" + kProgramUrl);
        http.Serve(kSignatureUrlEncoded, c.statement);
        Run();
        EXPECT_EQ(shared.State, UpdateState::Finished);
        EXPECT_EQ(shared.StatusText.Get(), "版本更新异常:下载后文件签名校验失败");
        EXPECT_TRUE(Logged(std::string("新版本签名校验失败:") + c.word + "\r\n"));
        // Here the signed size is 16 for a program of 17 bytes. That statement passes every check
        // made beforehand, and the mismatch shows only in the transfer.
        EXPECT_EQ(ProgramRequested(), std::string(c.word) == "size mismatch");
        EXPECT_FALSE(Stored());
        EXPECT_FALSE(std::filesystem::exists(app::FsPath(tempPath + ".sig")));
        if (c.relver.empty()) {
            EXPECT_FALSE(std::filesystem::exists(app::FsPath(paramPath)));
        } else {
            EXPECT_EQ(fake::ReadFile(app::FsPath(paramPath)), paramBefore);
        }
    }

    // Signed for these bytes' length but another digest: the download is refused after it.
    const std::string sameLength(newProgram.size(), 'z');
    const std::string part =
        update::StatementSignedPart("6072", "1.0.9.0", 0, newProgram.size(), Sha256Hex(sameLength));
    http.ClearRequests();
    Publish();
    http.Serve(kSignatureUrlEncoded, update::StatementWithSignature(part, Sign(part)));
    Run();
    EXPECT_TRUE(Logged("新版本签名校验失败:digest mismatch\r\n"));
    EXPECT_TRUE(ProgramRequested());
    EXPECT_FALSE(Stored());
}

TEST_F(UpdateWorker, WithoutAnUpdateKeyNothingIsDownloaded) {
    Publish();
    update::WorkerSetup setup = MakeSetup();
    // No verifier means no update key. The version file is still read, but the run ends before
    // even the statement is requested.
    setup.verify = nullptr;
    Run(std::move(setup));
    EXPECT_EQ(shared.State, UpdateState::Finished);
    EXPECT_EQ(shared.StatusText.Get(), "版本检查异常:没有配置更新签名公钥,不能安装新版本");
    EXPECT_EQ(http.RequestedUrls(), std::vector<std::string>{kVersionUrl});
    EXPECT_FALSE(Stored());
}

TEST_F(UpdateWorker, TransferFailuresEndAsErrors) {
    Publish();
    http.Serve(kProgramUrlEncoded, fake::ServedAnswer{.status = 503, .reason = "Busy"});
    Run();
    EXPECT_EQ(shared.State, UpdateState::Finished);
    EXPECT_EQ(shared.StatusText.Get(), "版本检查异常:HTTP/1.1 503 Busy");
    EXPECT_FALSE(Stored());
    // A failed run is logged with -1, where a current program logs 2 and an immediate restart 8.
    EXPECT_TRUE(Logged("版本更新结果:-1:版本检查异常:HTTP/1.1 503 Busy"));
}

TEST_F(UpdateWorker, AStoredDownloadIsReusedOnlyWhenItStillVerifies) {
    const struct {
        const char* name;
        std::string storedBytes;
        std::string storedStatement;
        bool reused;
    } cases[] = {
        {"intact", newProgram, Statement(newProgram), true},
        {"bytes changed", "new program bytez", Statement(newProgram), false},
        {"statement of other bytes", newProgram, Statement("other"), false},
        {"statement of an older release", newProgram, Statement(newProgram, {.version = "1.0.7.0"}),
         false},
        {"no statement kept", newProgram, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LeaveStoredDownload(c.storedBytes, c.storedStatement);
        Publish();
        http.ClearRequests();
        Run();
        if (c.reused) {
            EXPECT_EQ(shared.State, UpdateState::SwapNow);
            // Only the version file is fetched again; the program and its statement come from
            // disk.
            EXPECT_EQ(http.RequestedUrls().size(), 1u);
            EXPECT_TRUE(shared.CopyPending);
            EXPECT_EQ(shared.UpdateTempPath.Get(), tempPath);
            EXPECT_TRUE(Logged("上次下载的是最新版本并且文件还存在,目标程序也不是最新版本"));
        } else {
            // Downloaded afresh and stored over the changed file.
            EXPECT_EQ(shared.State, UpdateState::SwapOnExit);
            // The version file, the statement and the program, as if nothing had been stored.
            EXPECT_EQ(http.RequestedUrls().size(), 3u);
            EXPECT_EQ(fake::ReadFile(app::FsPath(tempPath)), newProgram);
            EXPECT_EQ(fake::ReadFile(app::FsPath(tempPath + ".sig")), Statement(newProgram));
        }
    }
}

TEST_F(UpdateWorker, QuittingCancelsAStalledTransfer) {
    // An answer that never completes, so the worker can end only if the stop request reaches the
    // transfer.
    http.Serve(kVersionUrl, fake::ServedAnswer{.stall = true});
    auto worker = std::make_unique<update::TThreadUpdateSelf>(shared, MakeSetup());
    worker->Start();
    // Asks the thread to stop and waits for its end, so the state and text below can be read
    // without racing the worker.
    worker->StopAndWait();
    EXPECT_EQ(shared.State, UpdateState::Finished);
    EXPECT_EQ(shared.StatusText.Get(), "版本检查异常:cancelled");
    // The worker lowered its own thread, never the interface thread that started it.
    ASSERT_EQ(fp.sys.loweredThreads.size(), 1u);
    EXPECT_NE(fp.sys.loweredThreads[0], std::this_thread::get_id());
}

TEST_F(UpdateWorker, TheParameterFileIsReadAtStartUp) {
    const app::BuildProfile profile = fake::TestProfile();
    app::Launcher launcher(fp.platform, profile);
    launcher.log.SetPath(log.Path());
    launcher.start.UpdateParamPath = paramPath;
    update::initloaclparam(launcher, launcher.update);
    // No parameter file exists yet, so the version comes from the build itself and the logged
    // forcecopy is 0.
    EXPECT_EQ(launcher.update.ProgramVersion(), "1.0.8.0");
    EXPECT_TRUE(Logged("======================================================\r\n"));
    EXPECT_TRUE(Logged("initloaclparam(0)::1.0.8.0::::"));

    // No number, so it is read as 0 and cannot announce a waiting download.
    fp.profiles.WriteString(paramPath, "setup", "forcecopy", "yes");
    fp.profiles.WriteString(paramPath, "setup", "lastver", "1.0.9.1");
    fp.profiles.WriteString(paramPath, "setup", "lastmd5", "0badf00d");
    update::initloaclparam(launcher, launcher.update);
    EXPECT_EQ(launcher.update.Remembered().forcecopy, 0);
    EXPECT_EQ(launcher.update.ProgramVersion(), "1.0.9.1");
    EXPECT_EQ(launcher.update.Shared().ProgramVersion.Get(), "1.0.9.1");
    // The running program's checksum is taken from lastmd5, as the value given above shows.
    EXPECT_EQ(launcher.update.Shared().OwnChecksum.Cached(), "0badf00d");
}

namespace {

// HXZ_TEST_DATA has to name the test data folder; the names given are those of files in its
// "crypto" subfolder.
std::string ReadData(const std::string& name) {
    return fake::ReadFile(std::filesystem::path(HXZ_TEST_DATA) / "crypto" / name);
}

}  // namespace

// Real statements made with the stock command line (tests/data/crypto/make-statements.sh),
// checked by the build's own cryptography.
TEST_F(UpdateWorker, OnlyTheKeysStatementOverTheseBytesIsAccepted) {
    const std::string program = ReadData("program-1.bin");
    const struct {
        const char* name;
        std::string bytes;
        std::string statement;
        const char* refusal;  // nullptr: stored
    } cases[] = {
        {"genuine", program, ReadData("release-1.genuine.statement"), nullptr},
        {"tampered bytes", program.substr(0, program.size() - 1) + " ",
         ReadData("release-1.genuine.statement"), "digest mismatch"},
        {"another key's statement", program, ReadData("release-1.other-key.statement"),
         "bad signature"},
        {"truncated signature", program,
         [] {
             std::string text = ReadData("release-1.genuine.statement");
             // Removes four characters but keeps the last two, so the end of the text stays as it
             // was and only the signature is too short.
             return text.erase(text.size() - 6, 4);
         }(),
         "bad signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(app::FsPath(tempPath));
        std::filesystem::remove(app::FsPath(paramPath));
        // The checksum is computed from the bytes of the case, the tampered ones included. It
        // therefore matches every time, and a refusal can come only from the statement.
        http.Serve(kVersionUrl, "1.0.9.0|" + Checksum(c.bytes) + "|0|" + kProgramUrl);
        http.Serve(kProgramUrlEncoded, c.bytes);
        http.Serve(kSignatureUrlEncoded, c.statement);
        update::WorkerSetup setup = MakeSetup();
        // Replaces the toy scheme with a check against the public key from the test data, using
        // the crypto object that fp owns. The signed text and the rest of the path through the
        // worker stay the same.
        setup.verify = update::KeyVerifier(*fp.crypto, ReadData("demo.pub.pem"));
        Run(std::move(setup));
        EXPECT_EQ(Stored(), c.refusal == nullptr);
        EXPECT_EQ(shared.State,
                  c.refusal == nullptr ? UpdateState::SwapOnExit : UpdateState::Finished);
        if (c.refusal != nullptr) {
            EXPECT_EQ(shared.StatusText.Get(), "版本更新异常:下载后文件签名校验失败");
            EXPECT_TRUE(Logged(std::string("新版本签名校验失败:") + c.refusal));
            EXPECT_FALSE(std::filesystem::exists(app::FsPath(paramPath)));
        }
    }
    EXPECT_FALSE(update::KeyVerifier(*fp.crypto, ""));
}
