// The update parameter file: what the last version check found, kept between runs.
#pragma once

#include <string>

#include "update/UpdateShared.h"

namespace hxz::app {
class Context;
}
namespace hxz::platform {
class ProfileFiles;
class System;
}  // namespace hxz::platform

namespace hxz::update {

class UpdateSession;

inline constexpr const char* kParamSection = "setup";

// Reads the file at start-up into the launcher's remembered parameters; seeds the program
// version and the self-checksum cache from it and logs what it read.
void initloaclparam(app::Context& launcher, UpdateSession& session);

// Whether path names a download of this build directly in the temporary folder:
// "aa_<digits>.<buildTag>.zelkor.tmp" whose folder is tempFolder as the system compares paths
// (on Windows the name's letters also match without regard to case).
bool IsOwnDownloadPath(platform::System& sys, const std::string& path,
                       const std::string& tempFolder, const std::string& buildTag);

// Reads the update keys, relver, badmd5 and swapfailed; a missing file or key gives the
// defaults.
UpdateParams ReadUpdateParams(platform::ProfileFiles& files, const std::string& path);

// Writes forcecopy, lastver, lastmd5, lastsrcpath and lastupdatetmp, in this order, in one save
// of the file (relver, badmd5 and swapfailed are left as they are). Throws when the file cannot
// be written.
void WriteUpdateParams(platform::ProfileFiles& files, const std::string& path,
                       const UpdateParams& params);

// Writes relver alone. Throws when the file cannot be written.
void WriteReleaseVersion(platform::ProfileFiles& files, const std::string& path,
                         const std::string& version);

// Writes badmd5 alone; an empty checksum clears it. Throws when the file cannot be written.
void WriteBadRelease(platform::ProfileFiles& files, const std::string& path,
                     const std::string& checksum);

// Writes swapfailed alone; an empty checksum clears it. Throws when the file cannot be written.
void WriteSwapFailed(platform::ProfileFiles& files, const std::string& path,
                     const std::string& checksum);

}  // namespace hxz::update
