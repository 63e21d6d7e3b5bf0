// hxzlogin-release: makes the update key pair, publishes a launcher release into a folder laid
// out as the download host serves it, and checks a published release the way a launcher does.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ProgramFile.h"
#include "Publish.h"
#include "app/BuildProfile.h"
#include "app/Log.h"
#include "platform/Crypto.h"
#include "platform/Http.h"
#include "platform/gtk/HttpClient.h"
#include "update/ReleaseStatement.h"
#include "update/Signature.h"
#include "update/TThreadUpdateSelf.h"
#include "update/VersionFile.h"

namespace {

using namespace hxz;

// The option names here are matched by the sets main hands to ParseOptions; a new option has to be
// added in both places.
constexpr const char* kUsage =
    "usage:\n"
    "  hxzlogin-release keygen --out DIR\n"
    "  hxzlogin-release publish --key PRIVATE.pem --platform ID --version A.B.C.D --policy 0|1|2\n"
    "                           --program FILE --base-url URL --out DIR [--server-info URL]\n"
    "                           [--no-version-check]\n"
    "  hxzlogin-release verify --public PUBLIC.pem (--dir DIR | --base-url URL) [--platform ID]\n"
    "                          [--launcher-version V] [--relver R] [--badmd5 CRC32]\n";

// Used by verify when --platform is left out; publish has no default and requires the option.
constexpr const char* kDefaultPlatform = "6072";
// Part of both the folder layout and the published addresses. FolderSource looks for it in an
// address to find the file on disk, so the two must stay the same.
constexpr const char* kReleaseFolder = "hxzloginexeweb";
constexpr const char* kVersionFileName = "loginver.html";

// A usage error: the message, then the usage, exit 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Options = std::map<std::string, std::string>;

// Options with a value each (known), of which required must be given, and flags without one.
Options ParseOptions(const std::vector<std::string>& arguments, const std::set<std::string>& known,
                     const std::set<std::string>& required,
                     const std::set<std::string>& flags = {}) {
    Options options;
    // The step depends on the kind: "--out keys" takes two arguments and stores out=keys, a flag
    // takes one and stores an empty string. Code that reads a flag therefore asks whether it is
    // present, not what it holds.
    for (std::size_t i = 0; i < arguments.size();) {
        const std::string& name = arguments[i];
        // An argument without the leading "--" gets an empty key, which is in neither set, so it
        // ends as an unknown option.
        const std::string key = name.starts_with("--") ? name.substr(2) : std::string();
        const bool flag = flags.contains(key);
        if (!flag && !known.contains(key)) {
            throw UsageError("unknown option " + name);
        }
        // Without this test an option at the very end would read past the last argument.
        if (!flag && i + 1 >= arguments.size()) {
            throw UsageError(name + " needs a value");
        }
        // emplace leaves an existing entry alone and reports false, which is how a repeated option
        // is noticed.
        if (!options.emplace(key, flag ? std::string() : arguments[i + 1]).second) {
            throw UsageError(name + " given twice");
        }
        i += flag ? 1 : 2;
    }
    for (const std::string& name : required) {
        if (!options.contains(name)) {
            throw UsageError("--" + name + " is required");
        }
    }
    return options;
}

std::string Get(const Options& options, const std::string& name, const std::string& fallback) {
    const auto found = options.find(name);
    return found == options.end() ? fallback : found->second;
}

// lstat does not follow links, so a link whose target is missing still counts as something in the
// way.
bool Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// Creates the folder (its parents first) unless it is there.
void MakeFolders(const std::string& path) {
    // The search starts at 1 so that the leading slash of an absolute path does not give an empty
    // first part. "a/b/c" makes "a", "a/b" and then, when no slash is left, the whole path.
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        // A folder that is already there is no error. If a plain file stands in place of a parent,
        // the mkdir one level deeper fails and reports it.
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            throw std::runtime_error("cannot create " + part + ": " + std::strerror(errno));
        }
        if (at == std::string::npos) {
            return;
        }
    }
}

// Platform ids and file names go into paths and addresses as they are: a conservative set.
bool IsPlainName(const std::string& text) {
    // Barring a leading dot rules out "." and "..", and as '/' is not in the set either, a name
    // cannot lead to another folder.
    return !text.empty() && text.size() <= 128 && text[0] != '.' &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
           });
}

// An http(s) address that fits in a field of the version file.
bool IsFieldAddress(const std::string& text) {
    // A '|' would split the field in two, and quotes could be mistaken for those
    // StripEnclosingQuotes takes off. The cast matters where char is signed: non-ASCII bytes would
    // be negative and count as blanks. They pass here, and for the program address
    // CheckProgramAddress decides on them.
    return update::IsWebAddress(text) && std::none_of(text.begin(), text.end(), [](char c) {
               return static_cast<unsigned char>(c) <= 0x20 || c == '|' || c == '"' || c == '\'' ||
                      c == 0x7f;
           });
}

// Refuses a program address that a launcher would not fetch as it stands: it encodes the address
// (app::EncodeUri) before the request, and a '%' is encoded too.
void CheckProgramAddress(const std::string& address) {
    if (app::EncodeUri(address) != address) {
        throw std::runtime_error("the program address " + address +
                                 " holds characters a launcher encodes ('%', blanks, non-ASCII, "
                                 "quotes, <>\\^`{|})");
    }
}

// Refuses a program whose embedded version is not the version it is published as, or that
// carries none; with unchecked only warns.
void CheckProgramVersion(std::string_view program, const std::string& version, bool unchecked) {
    const release::EmbeddedVersions found = release::ReadEmbeddedVersions(program);
    std::string says;
    for (const std::string& one : found.versions) {
        says += (says.empty() ? "the program says " : " and ") + one;
    }
    std::string problem;
    if (found.versions.empty()) {
        problem = "the program carries no version";
    } else if (found.versions.size() > 1 ||
               update::ParseVersion(found.versions[0]) != update::ParseVersion(version)) {
        problem = says;
    }
    // The warning still tells what was found, so a mismatch shows in the output although it does
    // not stop the release.
    if (unchecked) {
        std::cerr << "hxzlogin-release: warning: the program's version is not checked ("
                  << (problem.empty() ? says : problem) << "); it is published as " << version
                  << "\n";
        return;
    }
    if (found.versions.empty()) {
        throw std::runtime_error(problem + "; --no-version-check publishes it all the same");
    }
    if (!problem.empty()) {
        throw std::runtime_error(problem);
    }
}

// With out "site" and platform "6072" this is "site/hxzloginexeweb/6072". The version file lies
// directly in it and each release in a subfolder named after its version.
std::string ReleaseRoot(const std::string& out, const std::string& platform) {
    return out + "/" + kReleaseFolder + "/" + platform;
}

int Keygen(const Options& options) {
    const std::string out = options.at("out");
    const std::string privatePath = out + "/update-key.pem";
    const std::string publicPath = out + "/update-key.pub.pem";
    // Both paths are tested before anything is made, so an old public key is noticed before a new
    // private one is written. WriteNewFile refuses existing files again, which covers one that
    // appears in between.
    for (const std::string& path : {privatePath, publicPath}) {
        if (Exists(path)) {
            throw std::runtime_error(path + " exists; a key is never overwritten");
        }
    }
    MakeFolders(out);
    const release::KeyPair pair = release::MakeKeyPair();
    release::WriteNewFile(privatePath, pair.privatePem, 0600);
    try {
        release::WriteNewFile(publicPath, pair.publicPem, 0644);
    } catch (...) {
        // A private key left without its public half would make the next keygen refuse, so it is
        // taken back.
        std::remove(privatePath.c_str());
        throw;
    }
    std::cout << "wrote " << privatePath << " (private, mode 0600: keep it off the repository)\n"
              << "wrote " << publicPath << "\n"
              << "put this in the build profile (profiles/<name>.cmake):\n"
              << release::ProfileKeyLine(pair.publicPem);
    return 0;
}

// Checks the options, the published state and the program before the first change on disk, so a
// refusal leaves the output folder untouched. The order of writing then matters: launchers find a
// release through the version file, so its folder must be complete first.
int Publish(const Options& options) {
    const std::string platform = options.at("platform");
    const std::string version = options.at("version");
    const std::string policyText = options.at("policy");
    const std::string programPath = options.at("program");
    std::string baseUrl = options.at("base-url");
    const std::string serverInfo = Get(options, "server-info", "");
    const std::string out = options.at("out");

    if (!IsPlainName(platform)) {
        throw std::runtime_error("the platform id may hold letters, digits, '.', '_' and '-' only");
    }
    const auto numbers = update::ParseVersion(version);
    if (!numbers) {
        throw std::runtime_error("the version " + version + " is not four numbers 0-65535");
    }
    if (policyText != "0" && policyText != "1" && policyText != "2") {
        throw std::runtime_error("the policy must be 0, 1 or 2, not " + policyText);
    }
    while (baseUrl.ends_with('/')) {
        baseUrl.pop_back();
    }
    if (!IsFieldAddress(baseUrl)) {
        throw std::runtime_error("not an http or https address without blanks, quotes or '|': " +
                                 baseUrl);
    }
    if (!serverInfo.empty() && !IsFieldAddress(serverInfo)) {
        throw std::runtime_error("not an http or https address without blanks, quotes or '|': " +
                                 serverInfo);
    }
    const std::size_t slash = programPath.rfind('/');
    // The file keeps its own name in the release, without the folders before it:
    // "build/launcher.exe" is published as "launcher.exe".
    const std::string name =
        slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    if (!IsPlainName(name)) {
        throw std::runtime_error("not a plain file name (letters, digits, '.', '_', '-'): " + name);
    }

    const std::string root = ReleaseRoot(out, platform);
    const std::string folder = root + "/" + version;
    const std::string programUrl =
        baseUrl + "/" + kReleaseFolder + "/" + platform + "/" + version + "/" + name;
    CheckProgramAddress(programUrl);
    const std::string versionFile = root + "/" + kVersionFileName;
    if (Exists(versionFile)) {
        const std::vector<std::string> fields =
            update::SplitVersionFields(update::StripEnclosingQuotes(
                release::ReadFileLimited(versionFile, update::kVersionFileLimit)));
        // A version file without a readable version stops the release, because there would be
        // nothing to show that the new one is newer.
        const auto published = fields.empty() ? std::nullopt : update::ParseVersion(fields[0]);
        if (!published) {
            throw std::runtime_error(versionFile + " names no version; move it away to publish");
        }
        // Equal versions are refused too, so each release has to raise the number.
        if (*numbers <= *published) {
            throw std::runtime_error("the version " + version +
                                     " is not newer than the published " + fields[0]);
        }
    }
    // WriteNewFolder would refuse as well, but here it happens before the key and the program are
    // read. The folder can exist although the version file names an older version.
    if (Exists(folder)) {
        throw std::runtime_error(folder + " exists; a published release is never overwritten");
    }
    const std::string privatePem = release::ReadFileLimited(options.at("key"), 64 * 1024);
    // The limit is the one verify puts into its rules, so a program too large for that check is
    // not published.
    const std::string program = release::ReadFileLimited(programPath, app::kUpdateSizeLimit);
    if (program.empty()) {
        throw std::runtime_error("the program " + programPath + " is empty");
    }
    CheckProgramVersion(program, version, options.contains("no-version-check"));
    // The text was checked to be one digit from 0 to 2, so subtracting '0' gives its value.
    const int policy = policyText[0] - '0';
    const std::string statement =
        release::MakeStatement(program, platform, version, policy, privatePem);
    const std::string versionText =
        release::VersionFileText(version, program, policy, programUrl, serverInfo);

    // The version folder whole (the program and its statement), then the version file that
    // announces it; a version file that cannot be written takes the folder back.
    MakeFolders(root);
    // The entries only view the bytes of program and statement, so both strings must live until
    // the folder is written. The ".sig" name has to agree with the address
    // update::SignatureAddress derives, since that is where verify looks.
    const std::vector<release::FolderFile> files = {{name, program}, {name + ".sig", statement}};
    release::WriteNewFolder(folder, files);
    try {
        release::WriteFileReplacing(versionFile, versionText);
    } catch (...) {
        release::RemoveFolder(folder, files);
        throw;
    }
    std::cout << "wrote " << folder << "/" << name << " (" << program.size() << " bytes, sha256 "
              << release::Sha256Hex(program) << ")\n"
              << "wrote " << folder << "/" << name << ".sig\n"
              << "wrote " << versionFile << ": " << versionText << "\n";
    return 0;
}

// What verify got at an address: the bytes, or why not.
struct Fetched {
    std::optional<std::string> bytes;
    bool tooLarge = false;
};

// Where verify reads the release from: a folder or a web address.
class Source {
public:
    virtual ~Source() = default;
    virtual std::string VersionFile() = 0;
    // The file at a program address (or its statement's), at most limit bytes.
    virtual Fetched At(const std::string& address, std::uint64_t limit) = 0;
};

class FolderSource : public Source {
public:
    FolderSource(std::string dir, std::string platform)
        : dir_(std::move(dir)), platform_(std::move(platform)) {}
    std::string VersionFile() override {
        return release::ReadFileLimited(ReleaseRoot(dir_, platform_) + "/" + kVersionFileName,
                                        update::kVersionFileLimit);
    }
    Fetched At(const std::string& address, std::uint64_t limit) override {
        // The address's part from "/hxzloginexeweb/" on names the file in the folder.
        const std::string marker = std::string("/") + kReleaseFolder + "/";
        const std::size_t at = address.find(marker);
        if (at == std::string::npos) {
            throw std::runtime_error("the program address " + address + " lies outside " + marker +
                                     ", so it is not in the folder");
        }
        const std::string rest = address.substr(at + 1);
        // The address comes from the version file, so ".." must not lead out of the folder. A '?'
        // or '#' starts a query or fragment, which has no counterpart in a file name.
        if (rest.find("..") != std::string::npos || rest.find_first_of("?#") != std::string::npos) {
            throw std::runtime_error("the program address " + address + " is not a plain path");
        }
        try {
            return {release::ReadFileLimited(dir_ + "/" + rest, limit)};
        } catch (const release::TooLarge& error) {
            std::cerr << error.what() << "\n";
            return {std::nullopt, true};
        } catch (const std::runtime_error& error) {
            std::cerr << error.what() << "\n";
            return {};
        }
    }

private:
    std::string dir_;
    std::string platform_;
};

class WebSource : public Source {
public:
    WebSource(std::string baseUrl, std::string platform)
        : baseUrl_(std::move(baseUrl)), platform_(std::move(platform)) {
        // Trims trailing slashes as Publish does, so both build the same address from the same
        // base.
        while (baseUrl_.ends_with('/')) {
            baseUrl_.pop_back();
        }
    }
    std::string VersionFile() override {
        const std::string url =
            baseUrl_ + "/" + kReleaseFolder + "/" + platform_ + "/" + kVersionFileName;
        Fetched fetched = Fetch(url, update::kVersionFileLimit);
        // An oversized version file ends here too; Fetch has already printed the reason.
        if (!fetched.bytes) {
            throw std::runtime_error("cannot fetch the version file " + url);
        }
        return std::move(*fetched.bytes);
    }
    Fetched At(const std::string& address, std::uint64_t limit) override {
        // Encodes the address as a launcher does. CheckProgramAddress lets publish accept only
        // addresses that this leaves unchanged.
        return Fetch(app::EncodeUri(address), limit);
    }

private:
    Fetched Fetch(const std::string& url, std::uint64_t limit) {
        platform::HttpRequest request;
        request.url = url;
        request.sizeLimit = limit;
        const platform::HttpResponse response = http_.Get(request);
        if (!response.Ok()) {
            std::cerr << url << ": " << response.error << "\n";
            // Only the size limit is told apart; other failures count as not there, and their text
            // goes to the error stream.
            return {std::nullopt, response.failure == platform::HttpFailure::TooLarge};
        }
        return {response.body};
    }

    platform::gtk::CurlHttpClient http_;
    std::string baseUrl_;
    std::string platform_;
};

// A refusal is a result of the check, so it goes to standard output. Errors that keep the check
// from finishing also exit with 1, but main writes them to the error stream.
int Refuse(const std::string& why) {
    std::cout << "refuse: " << why << "\n";
    return 1;
}

// Follows a launcher's path from the version file to the statement and then the program, and stops
// at the first refusal. The order decides which reason is shown when several apply.
int Verify(const Options& options) {
    // The two are equal when both or neither were given, so one test covers both mistakes.
    if (options.contains("dir") == options.contains("base-url")) {
        throw UsageError("give one of --dir and --base-url");
    }
    const std::string platform = Get(options, "platform", kDefaultPlatform);
    if (!IsPlainName(platform)) {
        throw UsageError("the platform id may hold letters, digits, '.', '_' and '-' only");
    }
    const std::string publicPem = release::ReadFileLimited(options.at("public"), 64 * 1024);
    // An unusable key is reported as an error here; later it would look like a bad signature on
    // the release.
    if (!update::ParsePublicKeyPem(publicPem)) {
        throw std::runtime_error(options.at("public") + " is not a P-256 public key in PEM");
    }
    std::unique_ptr<Source> source;
    if (options.contains("dir")) {
        source = std::make_unique<FolderSource>(options.at("dir"), platform);
    } else {
        source = std::make_unique<WebSource>(options.at("base-url"), platform);
    }

    const std::string stripped = update::StripEnclosingQuotes(source->VersionFile());
    const std::vector<std::string> fields = update::SplitVersionFields(stripped);
    // The first four fields are version, checksum, policy and program address, read below by
    // index. Further fields, such as the server-information address, are allowed.
    if (fields.size() < 4 ||
        std::any_of(fields.begin(), fields.end(), update::HoldsControlCharacter)) {
        return Refuse("version file malformed");
    }
    const std::string& programUrl = fields[3];
    if (!update::IsWebAddress(programUrl)) {
        return Refuse("program address not http or https");
    }

    // Declared before rules, so it is destroyed after them and outlives the verifier that was made
    // from it.
    const std::unique_ptr<platform::Crypto> crypto = platform::CreateSystemCrypto();
    update::ReleaseRules rules;
    rules.verify = update::KeyVerifier(*crypto, publicPem);
    rules.platform = platform;
    // The announced version comes from the unsigned version file, so it is handed to the statement
    // check along with the platform.
    rules.announcedVersion = fields[0];
    rules.ownVersion = Get(options, "launcher-version", app::ProgramVersionText());
    rules.relver = Get(options, "relver", "");
    rules.sizeLimit = app::kUpdateSizeLimit;

    // As the launcher: the statement first, an oversized one is malformed, and the program
    // only for a statement that passed, at most its size.
    const Fetched statement =
        source->At(update::SignatureAddress(programUrl), update::kStatementLimit);
    // A missing statement and an oversized one are kept apart: the second goes on as Malformed
    // without being parsed.
    if (!statement.bytes && !statement.tooLarge) {
        return Refuse("statement missing");
    }
    update::ReleaseStatement accepted;
    const update::Refusal refusal =
        statement.bytes ? update::CheckReleaseStatement(*statement.bytes, rules, &accepted)
                        : update::Refusal::Malformed;
    if (refusal != update::Refusal::None) {
        return Refuse(update::RefusalWord(refusal));
    }
    // The accepted size becomes the download limit: for a statement that says 5000, the 5001st
    // byte ends the fetch and gives SizeMismatch. A size of 0 still gets a limit of 1.
    const Fetched fetched = source->At(programUrl, std::max<std::uint64_t>(accepted.size, 1));
    if (!fetched.bytes) {
        return Refuse(fetched.tooLarge ? update::RefusalWord(update::Refusal::SizeMismatch)
                                       : "program missing");
    }
    const std::string* program = &*fetched.bytes;
    const std::string crc =
        app::ChecksumText(*app::Crc32OfBuffer(program->data(), program->size()));
    std::string badCrc = Get(options, "badmd5", "");
    // Lower-casing makes "ABCD" and "abcd" the same checksum. The parameter is unsigned char
    // because tolower is undefined for negative values.
    std::transform(badCrc.begin(), badCrc.end(), badCrc.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Tested before the announced checksum, so a release named as bad is refused as such even when
    // its version file is in order.
    if (crc == badCrc) {
        return Refuse("bad release");
    }
    std::string announcedCrc = fields[1];
    std::transform(announcedCrc.begin(), announcedCrc.end(), announcedCrc.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (crc != announcedCrc) {
        return Refuse("crc mismatch");
    }
    // The CRC above was compared with the unsigned version file; this last test holds the program
    // against the accepted statement.
    const update::Refusal programRefusal = update::CheckReleaseProgram(*crypto, accepted, *program);
    if (programRefusal != update::Refusal::None) {
        return Refuse(update::RefusalWord(programRefusal));
    }
    std::cout << "update to " << accepted.version << " with policy " << accepted.policy << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // min keeps the start inside argv: with only the program name both ends are argv + 1 and the
    // list is empty, while with four entries it starts at argv[2], after the command.
    const std::vector<std::string> arguments(argv + std::min(argc, 2), argv + argc);
    const std::string command = argc >= 2 ? argv[1] : "";
    try {
        if (command == "keygen") {
            return Keygen(ParseOptions(arguments, {"out"}, {"out"}));
        }
        if (command == "publish") {
            return Publish(
                ParseOptions(arguments,
                             {"key", "platform", "version", "policy", "program", "base-url", "out",
                              "server-info"},
                             {"key", "platform", "version", "policy", "program", "base-url", "out"},
                             {"no-version-check"}));
        }
        if (command == "verify") {
            // dir and base-url are both optional here because exactly one is needed, which Verify
            // checks itself.
            return Verify(ParseOptions(
                arguments,
                {"public", "dir", "base-url", "platform", "launcher-version", "relver", "badmd5"},
                {"public"}));
        }
        if (command == "--help" || command == "-h" || command == "help") {
            std::cout << kUsage;
            return 0;
        }
        throw UsageError(command.empty() ? "no command" : "unknown command " + command);
    } catch (const UsageError& error) {
        std::cerr << "hxzlogin-release: " << error.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "hxzlogin-release: " << error.what() << "\n";
        return 1;
    }
}
