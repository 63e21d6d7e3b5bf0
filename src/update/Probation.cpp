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
        const std::size_t end = text.find('\n');
        const std::string line = app::TrimBlanks(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        return line;
    };
    const std::string checksum = cutLine();
    if (!IsChecksumText(checksum)) {
        return std::nullopt;
    }
    ProbationMark mark{app::ToLowerAscii(checksum), false};
    while (!text.empty()) {
        mark.reverted = cutLine() == "reverted" || mark.reverted;
    }
    return mark;
}

void RecordBadRelease(platform::System& sys, platform::ProfileFiles& profiles,
                      const std::string& paramPath, const std::string& probationPath,
                      const std::string& switchValue) {
    std::string bad = IsChecksumText(switchValue) ? app::ToLowerAscii(switchValue) : "";
    if (sys.FileExists(probationPath)) {
        const std::optional<std::string> text =
            app::ReadWholeFile(probationPath, kProbationFileLimit);
        const std::optional<ProbationMark> mark = text ? ParseProbationFile(*text) : std::nullopt;
        if (mark && mark->reverted) {
            if (bad.empty()) {
                bad = mark->checksum;
            }
            RemoveQuietly(probationPath);
        }
    }
    if (!bad.empty()) {
        try {
            WriteBadRelease(profiles, paramPath, bad);
        } catch (...) {
            // An unwritable parameter file keeps no mark; the release is checked as any other.
        }
    }
}

void EndProbation(const ProbationSetup& setup) {
    const app::DiagnosticLog& log = *setup.log;
    const UpdateParams& last = setup.remembered;
    const std::string probationPath = setup.tempFolder + ProbationFileName(setup.buildTag);
    std::string own;
    if (setup.sys->FileExists(probationPath)) {
        const std::optional<std::string> text =
            app::ReadWholeFile(probationPath, kProbationFileLimit);
        const std::optional<ProbationMark> mark = text ? ParseProbationFile(*text) : std::nullopt;
        own = app::calFileMd5(log, setup.programPath);
        if (mark && !mark->reverted && mark->checksum == own) {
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
            if (!newest || *ParseVersion(release->version) > *newest) {
                WriteReleaseVersion(*setup.profiles, setup.paramPath, release->version);
            }
            if (!last.badmd5.empty()) {
                if (own.empty()) {
                    own = app::calFileMd5(log, setup.programPath);
                }
                if (!own.empty() && app::ToLowerAscii(last.badmd5) != own) {
                    WriteBadRelease(*setup.profiles, setup.paramPath, "");
                }
            }
        } catch (...) {
            // The parameter file cannot be written: the release stays unrecorded.
        }
    }
    RemoveQuietly(statementPath);
}

}  // namespace hxz::update
