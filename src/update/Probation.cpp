/*
 * Keeps a small text file that tells whether a newly installed program has proved that it starts,
 * and acts on what it says. RecordBadRelease moves a reverted or failed swap from it into the
 * parameter file, CountProbationStart counts a start or asks for a rollback, ProbationWatch limits
 * the time a start may take, and EndProbation removes the file and records the release. The steps
 * pass state through these two files, so each reads the probation file afresh. Failed writes are
 * swallowed rather than allowed to stop the start.
 */
#include "update/Probation.h"

#include <algorithm>
#include <filesystem>

#include "app/Log.h"
#include "app/Text.h"
#include "platform/Ascii.h"
#include "platform/Config.h"
#include "platform/System.h"
#include "update/ReleaseStatement.h"
#include "update/UpdateParamFile.h"

namespace hxz::update {

namespace {

// A probation file is one checksum and a mark; nothing near this.
constexpr std::uint64_t kProbationFileLimit = 1024;

// Uses the error_code form of remove, so a file that is missing or locked is passed over instead
// of throwing.
void RemoveQuietly(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(app::FsPath(path), ignored);
}

// The statement beside the download the swap took this program from: genuine, of this
// platform and of exactly this program's bytes.
std::optional<ReleaseStatement> InstalledRelease(const ProbationSetup& setup,
                                                 const std::string& statementPath) {
    const std::optional<std::string> statement = app::ReadWholeFile(statementPath, kStatementLimit);
    ReleaseStatement release;
    // StatementIsGenuine fills release, so its size can serve as the read limit for the program
    // only after this test has passed.
    if (!statement || setup.crypto == nullptr ||
        !StatementIsGenuine(*statement, setup.verify, setup.platformId, &release)) {
        return std::nullopt;
    }
    const std::optional<std::string> own = app::ReadWholeFile(setup.programPath, release.size);
    if (!own || CheckReleaseProgram(*setup.crypto, release, *own) != Refusal::None) {
        return std::nullopt;
    }
    return release;
}

}  // namespace

std::string ProbationFileName(const std::string& buildTag) {
    return "aa_probation." + buildTag + ".zelkor.tmp";
}

bool IsChecksumText(std::string_view text) {
    return !text.empty() && text.size() <= 64 &&
           std::all_of(text.begin(), text.end(), ascii::IsHexDigit);
}

std::optional<ProbationMark> ParseProbationFile(std::string_view text) {
    // Each line is read without its blanks, CR of a CR LF end included.
    const auto cutLine = [&text] {
        // On the last line end is npos: substr then takes all that is left and text becomes empty,
        // which ends the loop below.
        const std::size_t end = text.find('\n');
        const std::string line = app::TrimBlanks(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        return line;
    };
    const std::string checksum = cutLine();
    if (!IsChecksumText(checksum)) {
        return std::nullopt;
    }
    ProbationMark mark;
    // Lower case, because CountProbationStart and EndProbation compare it character by character
    // with the program's own checksum.
    mark.checksum = app::ToLowerAscii(checksum);
    while (!text.empty()) {
        // A line of no known form is skipped, and a repeated "starts=" line replaces the earlier
        // count.
        const std::string line = cutLine();
        if (line == "reverted") {
            mark.reverted = true;
        } else if (line == "swapfailed") {
            mark.swapfailed = true;
        } else if (line.rfind("starts=", 0) == 0) {
            // "starts=2" gives 2 and "starts=007" gives 7, while "starts=", "starts=-1" and
            // "starts=1000" all give the limit. Allowing three digits at most also keeps std::stoi
            // within range.
            const std::string count = line.substr(7);
            // A count no start could have written reads as the limit: the release is rolled
            // back rather than tried without end.
            mark.starts = !count.empty() && count.size() <= 3 &&
                                  std::all_of(count.begin(), count.end(), ascii::IsDigit)
                              ? std::stoi(count)
                              : kProbationStartLimit;
        }
    }
    return mark;
}

std::string ProbationFileText(const ProbationMark& mark) {
    std::string text = mark.checksum + "\n";
    // Checksum ab12 with one start gives the lines "ab12" and "starts=1". A count of zero writes
    // no line and reads back as the default 0.
    if (mark.starts > 0) {
        text += "starts=" + std::to_string(mark.starts) + "\n";
    }
    if (mark.swapfailed) {
        text += "swapfailed\n";
    }
    if (mark.reverted) {
        text += "reverted\n";
    }
    return text;
}

namespace {

std::optional<ProbationMark> ReadProbationFile(platform::System& sys, const std::string& path) {
    if (!sys.FileExists(path)) {
        return std::nullopt;
    }
    // A file that exists but cannot be read or parsed is treated like a missing one.
    const std::optional<std::string> text = app::ReadWholeFile(path, kProbationFileLimit);
    return text ? ParseProbationFile(*text) : std::nullopt;
}

}  // namespace

void RecordBadRelease(platform::System& sys, platform::ProfileFiles& profiles,
                      const std::string& paramPath, const std::string& probationPath,
                      const std::string& switchValue) {
    std::string bad = IsChecksumText(switchValue) ? app::ToLowerAscii(switchValue) : "";
    std::string swapFailed;
    if (const std::optional<ProbationMark> mark = ReadProbationFile(sys, probationPath)) {
        // The switch's checksum takes precedence; the file's is used only when the switch held no
        // valid one. A file with both marks counts as reverted, not as a failed swap.
        if (mark->reverted) {
            if (bad.empty()) {
                bad = mark->checksum;
            }
        } else if (mark->swapfailed) {
            swapFailed = mark->checksum;
        }
        // A file with neither mark belongs to a probation still running and is left for
        // CountProbationStart.
        if (mark->reverted || mark->swapfailed) {
            RemoveQuietly(probationPath);
        }
    }
    try {
        if (!bad.empty()) {
            WriteBadRelease(profiles, paramPath, bad);
        }
        if (!swapFailed.empty()) {
            WriteSwapFailed(profiles, paramPath, swapFailed);
        }
    } catch (...) {
        // An unwritable parameter file keeps no mark; the release is checked as any other.
    }
}

ProbationStart CountProbationStart(platform::System& sys, const app::DiagnosticLog& log,
                                   const std::string& probationPath, const std::string& programPath,
                                   bool counted) {
    std::optional<ProbationMark> mark = ReadProbationFile(sys, probationPath);
    // The checksum comes last, so the program is hashed only when an unmarked probation file
    // exists. A file naming another program is left as it is.
    if (!mark || mark->reverted || mark->swapfailed ||
        mark->checksum != app::calFileMd5(log, programPath)) {
        return {};
    }
    // An uncounted start is on probation even at the limit, but it neither raises the count nor
    // asks for the rollback.
    if (!counted) {
        return {ProbationStart::Kind::OnProbation, mark->checksum};
    }
    // Tested before the count is raised: with a limit of 2, starts that find 0 or 1 go on and
    // write 1 or 2, and the next one finds 2 and reverts.
    if (mark->starts >= kProbationStartLimit) {
        return {ProbationStart::Kind::Revert, mark->checksum};
    }
    ++mark->starts;
    try {
        sys.WriteTextFile(probationPath, ProbationFileText(*mark));
    } catch (...) {
        // An uncounted start is still watched; the waiting script or the limit judges it.
    }
    return {ProbationStart::Kind::OnProbation, mark->checksum};
}

ProbationWatch::ProbationWatch(Setup setup) : setup_(std::move(setup)) {
    // Started in the constructor body, when setup_ is already filled. The lambda holds this, so
    // the object must stay at its address while the thread runs.
    thread_ = std::jthread([this](std::stop_token stop) { Watch(stop); });
}

ProbationWatch::~ProbationWatch() {
    Complete();
}

void ProbationWatch::Complete() {
    thread_.request_stop();
    // A thread cannot join itself, so a call made from onTimeout only requests the stop. A second
    // call finds nothing to join, which lets the destructor follow an earlier Complete.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void ProbationWatch::Watch(std::stop_token stop) {
    // If begun is 0xFFFFFF00 and the clock later reads 0x100, the difference is 0x200, or 512 ms,
    // in spite of the wrap.
    const std::uint32_t begun = setup_.clock();
    // Stop is tested before the time, so a Complete that arrives during the last pause wins even
    // when the limit has passed.
    while (!stop.stop_requested()) {
        // Unsigned difference: the tick count may wrap during the watch.
        const std::uint32_t elapsed = setup_.clock() - begun;
        if (elapsed >= setup_.limitMs) {
            setup_.onTimeout();
            return;
        }
        // Sleeps at most a second and not beyond the limit: with 2500 ms allowed and 2000 gone it
        // asks for 500. The test above keeps this subtraction from going below zero.
        setup_.pause(std::min<std::uint32_t>(setup_.limitMs - elapsed, 1000), stop);
    }
}

void EndProbation(const ProbationSetup& setup) {
    const app::DiagnosticLog& log = *setup.log;
    const UpdateParams& last = setup.remembered;
    const std::string probationPath =
        (setup.stateFolder.empty() ? setup.tempFolder : setup.stateFolder) +
        ProbationFileName(setup.buildTag);
    // May be empty here; it is computed at first need, and the result then serves both the
    // probation file and the bad-release check.
    std::string own = setup.ownChecksum;
    if (const std::optional<ProbationMark> mark = ReadProbationFile(*setup.sys, probationPath)) {
        if (own.empty()) {
            own = app::calFileMd5(log, setup.programPath);
        }
        // A marked file is kept for RecordBadRelease at a later start, and one that names another
        // program is not this program's to end.
        if (!mark->reverted && !mark->swapfailed && mark->checksum == own) {
            RemoveQuietly(probationPath);
            log.Write(app::Format("swap probation passed:%s", {own}));
        }
    }

    // Only a download of this build directly in the temporary folder is looked beside.
    if (last.forcecopy != 1 || last.lastupdatetmp.empty() ||
        !IsOwnDownloadPath(*setup.sys, last.lastupdatetmp, setup.tempFolder, setup.buildTag)) {
        return;
    }
    const std::string statementPath = last.lastupdatetmp + ".sig";
    if (const std::optional<ReleaseStatement> release = InstalledRelease(setup, statementPath)) {
        try {
            const auto newest = ParseVersion(last.relver);
            // A recorded version that does not parse counts as older than this one; an equal or
            // newer one is left alone.
            if (!newest || *ParseVersion(release->version) > *newest) {
                WriteReleaseVersion(*setup.profiles, setup.paramPath, release->version);
            }
            if (!last.badmd5.empty()) {
                if (own.empty()) {
                    own = app::calFileMd5(log, setup.programPath);
                }
                // An own checksum that could not be computed proves no difference, so the recorded
                // bad release then stays.
                if (!own.empty() && app::ToLowerAscii(last.badmd5) != own) {
                    WriteBadRelease(*setup.profiles, setup.paramPath, "");
                }
            }
        } catch (...) {
            // The parameter file cannot be written: the release stays unrecorded.
        }
        RemoveQuietly(statementPath);
    }
}

}  // namespace hxz::update
