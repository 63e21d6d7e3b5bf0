// The probation of a program a swap installed. The swap script writes a probation file naming
// the new release's checksum; the new program ends its probation when its login window first
// shows. A program that ends with an error while the file still names it is rolled back by the
// script, which hands the previous program the bad release's checksum (the "badmd5" switch) or,
// after a swap at exit, marks the file for the previous program's next start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// "aa_probation.<buildTag>.zelkor.tmp", in the temporary folder.
std::string ProbationFileName(const std::string& buildTag);

// A probation file: its first line names the release's checksum; a later line "reverted"
// marks a release the swap at exit rolled back.
struct ProbationMark {
    std::string checksum;
    bool reverted = false;
};
// Nothing when the text is no probation file (CR LF and LF line ends both read).
std::optional<ProbationMark> ParseProbationFile(std::string_view text);

// A release checksum as the version file gives it and the swap passes it on: one to 64
// hexadecimal digits, nothing else.
bool IsChecksumText(std::string_view text);

// Start-up, before the update worker exists: the release a rollback named goes into the
// parameter file as badmd5, from the switch's value (the previous program started by the
// script) or from a marked probation file (the swap at exit), which is then removed. A value
// that is no checksum is ignored.
void RecordBadRelease(platform::System& sys, platform::ProfileFiles& profiles,
                      const std::string& paramPath, const std::string& probationPath,
                      const std::string& switchValue);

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
    std::string tempFolder;  // with its trailing delimiter
    std::string buildTag;
    // The parameter file as start-up read it.
    UpdateParams remembered;
    const app::DiagnosticLog* log = nullptr;
};

// The login window showed for the first time. A probation file naming this program's checksum
// is removed ("swap probation passed:<checksum>"). Then, when a swap installed this program, the
// release statement it came with (beside the download it was taken from) counts only when it
// is genuine, names this platform and exactly this program's bytes: its version becomes relver
// when newer than the recorded one, and a recorded bad release other than this program is
// cleared. The statement is removed in any case.
void EndProbation(const ProbationSetup& setup);

}  // namespace hxz::update
