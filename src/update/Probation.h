// The probation of a program a swap installed. The swap script writes a probation file naming
// the new release's checksum; each normal start of that program counts itself in the file before
// it builds a window, and the program ends its probation once its start-up is complete (every
// window built, the loop idle). A program that ends with an error while the file still names it
// is rolled back by a waiting script, which hands the previous program the bad release's checksum
// (the "badmd5" switch) or, after a swap at exit, marks the file for the previous program's next
// start. With no script waiting, the start that finds two counted starts that never completed
// rolls the release back itself. A program on probation also ends itself when its start-up does
// not complete within the probation limit, so a hang counts as a failed start.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "update/Signature.h"
#include "update/UpdateShared.h"

namespace hxz::app {
class DiagnosticLog;
}
namespace hxz::platform {
class Crypto;
class ProfileFiles;
class System;
}  // namespace hxz::platform

namespace hxz::update {

// "aa_probation.<buildTag>.zelkor.tmp", in the launcher's state folder.
std::string ProbationFileName(const std::string& buildTag);

// The exit status of a probe that could not judge the program (no display to build windows
// on): the swap script keeps the new program on probation instead of rolling it back.
inline constexpr int kProbeCannotJudgeStatus = 75;
// The exit status of a program whose start-up did not complete within the probation limit.
inline constexpr int kProbationTimedOutStatus = 70;
// Starts on probation that may begin without completing before the next one rolls back.
inline constexpr int kProbationStartLimit = 2;

// A probation file: its first line names the release's checksum; "starts=<n>" counts the
// normal starts that began on probation; "reverted" marks a release the swap at exit rolled
// back; "swapfailed" marks a release whose swap could not put it in place.
struct ProbationMark {
    std::string checksum;
    int starts = 0;
    bool reverted = false;
    bool swapfailed = false;
};
// Nothing when the text is no probation file (CR LF and LF line ends both read).
std::optional<ProbationMark> ParseProbationFile(std::string_view text);
// The file's text for the mark, LF line ends.
std::string ProbationFileText(const ProbationMark& mark);

// A release checksum as the version file gives it and the swap passes it on: one to 64
// hexadecimal digits, nothing else.
bool IsChecksumText(std::string_view text);

// Start-up, before the update worker exists: the release a rollback named goes into the
// parameter file as badmd5, from the switch's value (the previous program started by the
// script) or from a probation file marked reverted (the swap at exit); a probation file marked
// swapfailed goes in as swapfailed. A marked file is then removed. A value that is no checksum
// is ignored.
void RecordBadRelease(platform::System& sys, platform::ProfileFiles& profiles,
                      const std::string& paramPath, const std::string& probationPath,
                      const std::string& switchValue);

// What a normal start found in the probation file.
struct ProbationStart {
    enum class Kind {
        None,         // not on probation
        OnProbation,  // on probation; a counted start was counted
        Revert,       // two counted starts never completed: this start rolls the release back
    };
    Kind kind = Kind::None;
    std::string checksum;
};
// A start, before it builds any window: when the probation file names this program's checksum
// the program is on probation. A counted start (a normal one) counts itself in the file,
// written through to disk, or asks for the rollback when the file already counts
// kProbationStartLimit starts.
ProbationStart CountProbationStart(platform::System& sys, const app::DiagnosticLog& log,
                                   const std::string& probationPath, const std::string& programPath,
                                   bool counted);

// Watches a start on probation from a thread of its own: unless Complete is called within
// limitMs of the clock, onTimeout runs on that thread (it ends the process). The clock and the
// pause are the seam's, so tests drive them.
class ProbationWatch {
public:
    struct Setup {
        std::uint32_t limitMs = 0;
        std::function<std::uint32_t()> clock;
        // Waits up to ms or until stop is requested.
        std::function<void(std::uint32_t ms, std::stop_token stop)> pause;
        std::function<void()> onTimeout;
    };
    explicit ProbationWatch(Setup setup);
    ~ProbationWatch();
    ProbationWatch(const ProbationWatch&) = delete;
    ProbationWatch& operator=(const ProbationWatch&) = delete;

    // Start-up completed: the watch ends without acting. Any thread.
    void Complete();

private:
    void Watch(std::stop_token stop);

    Setup setup_;
    std::jthread thread_;
};

// What ending a probation reads and writes.
struct ProbationSetup {
    platform::System* sys = nullptr;
    platform::ProfileFiles* profiles = nullptr;
    platform::Crypto* crypto = nullptr;
    // Empty when the build carries no update key: then no release is recorded.
    SignatureVerifier verify;
    std::string platformId;
    std::string programPath;
    std::string paramPath;
    std::string tempFolder;  // with its trailing delimiter; the downloads lie here
    // Where the probation file lies, with its trailing delimiter; the temporary folder when
    // empty.
    std::string stateFolder;
    std::string buildTag;
    // The parameter file as start-up read it.
    UpdateParams remembered;
    // This program's checksum when start-up already computed it (a start on probation); empty:
    // computed when needed.
    std::string ownChecksum;
    const app::DiagnosticLog* log = nullptr;
};

// Start-up completed. A probation file naming this program's checksum is removed ("swap
// probation passed:<checksum>"). Then, when a swap installed this program, the release
// statement it came with (beside the download it was taken from) counts only when it is
// genuine, names this platform and exactly this program's bytes: its version becomes relver
// when newer than the recorded one, a recorded bad release other than this program is cleared,
// and the statement is removed. Any other statement stays: it belongs to a stored download that
// waits for its swap.
void EndProbation(const ProbationSetup& setup);

}  // namespace hxz::update
