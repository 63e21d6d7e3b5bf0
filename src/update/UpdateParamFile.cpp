/*
 * Loads and saves the update parameters under one section of a profile file, and recognizes this
 * build's own downloads by their path. Reading is forgiving: a file or key that cannot be read
 * yields defaults. Writing lets errors reach the caller. The full write and the single-key writers
 * cover different keys, so that one does not overwrite what the other recorded. At start-up
 * initloaclparam passes the values read to the session, which must happen before the session
 * creates its worker, since the worker gets a copy.
 */
#include "update/UpdateParamFile.h"

#include <memory>

#include "app/Context.h"
#include "app/Log.h"
#include "app/Text.h"
#include "platform/Config.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "update/UpdateSession.h"

namespace hxz::update {

bool IsOwnDownloadPath(platform::System& sys, const std::string& path,
                       const std::string& tempFolder, const std::string& buildTag) {
    const std::string name = platform::FileNameOf(path, sys.PathDelimiter());
    // Equal sizes mean that the path has no folder part. An empty folder or tag would leave
    // nothing to tie the file to this build, so it is refused as well.
    if (name.size() == path.size() || tempFolder.empty() || buildTag.empty()) {
        return false;
    }
    const std::string prefix = "aa_";
    const std::string suffix = "." + buildTag + ".zelkor.tmp";
    // Demands at least one digit, and keeps the length computed below from wrapping around.
    if (name.size() <= prefix.size() + suffix.size()) {
        return false;
    }
    // Cut out by position alone: with the tag "x", "aa_42.x.zelkor.tmp" has 18 characters, less 3
    // and 13, which leaves "42". A wrong prefix or suffix passes this point and is caught by the
    // comparison of the rebuilt path.
    const std::string digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    // The whole path is compared as the system compares paths, so the fixed parts of the name
    // follow the same rule as the folder.
    return sys.SamePath(path, tempFolder + prefix + digits + suffix);
}

UpdateParams ReadUpdateParams(platform::ProfileFiles& files, const std::string& path) {
    UpdateParams params;
    std::unique_ptr<platform::ProfileFile> file;
    try {
        file = files.Open(path);
    } catch (...) {
        return params;
    }
    // Each key has its own catch, so one that fails to read becomes empty text and the others are
    // still loaded.
    const auto Read = [&](const char* key) {
        try {
            return file->ReadString(kParamSection, key, "");
        } catch (...) {
            return std::string();
        }
    };
    // Text that is not an integer counts as 0, as a missing key does.
    params.forcecopy = app::ParseInteger(Read("forcecopy")).value_or(0);
    params.lastver = Read("lastver");
    params.lastmd5 = Read("lastmd5");
    params.lastsrcpath = Read("lastsrcpath");
    params.lastupdatetmp = Read("lastupdatetmp");
    params.relver = Read("relver");
    params.badmd5 = Read("badmd5");
    params.swapfailed = Read("swapfailed");
    return params;
}

void WriteUpdateParams(platform::ProfileFiles& files, const std::string& path,
                       const UpdateParams& params) {
    const auto file = files.Open(path);
    file->WriteString(kParamSection, "forcecopy", std::to_string(params.forcecopy));
    file->WriteString(kParamSection, "lastver", params.lastver);
    file->WriteString(kParamSection, "lastmd5", params.lastmd5);
    file->WriteString(kParamSection, "lastsrcpath", params.lastsrcpath);
    file->WriteString(kParamSection, "lastupdatetmp", params.lastupdatetmp);
    file->Save();
}

namespace {

// One key of the setup section written alone, in one save of the file.
void WriteOneKey(platform::ProfileFiles& files, const std::string& path, const char* key,
                 const std::string& value) {
    const auto file = files.Open(path);
    file->WriteString(kParamSection, key, value);
    file->Save();
}

}  // namespace

void WriteReleaseVersion(platform::ProfileFiles& files, const std::string& path,
                         const std::string& version) {
    WriteOneKey(files, path, "relver", version);
}

void WriteBadRelease(platform::ProfileFiles& files, const std::string& path,
                     const std::string& checksum) {
    // An empty checksum reads back like a missing key, because ReadUpdateParams uses empty text as
    // its default.
    WriteOneKey(files, path, "badmd5", checksum);
}

void WriteSwapFailed(platform::ProfileFiles& files, const std::string& path,
                     const std::string& checksum) {
    WriteOneKey(files, path, "swapfailed", checksum);
}

void initloaclparam(app::Context& launcher, UpdateSession& session) {
    launcher.platform.sys.SeedRandom();
    // Must come before the log line, which shows the session's version and cached checksum: with a
    // remembered lastver both version fields are equal, without one the second is the build's own.
    session.Remember(ReadUpdateParams(launcher.platform.profiles, launcher.start.UpdateParamPath));
    const UpdateParams& params = session.Remembered();
    launcher.log.Write("======================================================");
    launcher.log.Write(app::Format(
        "initloaclparam(%d):%s:%s:%s:%s:%s:%s",
        {std::to_string(params.forcecopy), params.lastver, session.ProgramVersion(), params.lastmd5,
         session.Shared().OwnChecksum.Cached(), params.lastupdatetmp, params.lastsrcpath}));
}

}  // namespace hxz::update
