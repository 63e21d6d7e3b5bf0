// What a publisher of launcher releases needs: the update key pair, signatures, the release
// statement, the version file's line, and files written whole through a rename.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hxz::release {

struct KeyPair {
    std::string privatePem;  // PKCS#8 "PRIVATE KEY"
    std::string publicPem;   // SubjectPublicKeyInfo "PUBLIC KEY", uncompressed point
};

// A fresh P-256 key pair. Every function here throws std::runtime_error when a step fails.
KeyPair MakeKeyPair();

// The public half of a P-256 private key in PEM (either PEM form); refuses other keys.
std::string PublicKeyOf(const std::string& privatePem);

// The build profile's line that sets the update key to publicPem.
std::string ProfileKeyLine(const std::string& publicPem);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

// DER ECDSA signature over SHA-256 of data with a P-256 private key in PEM.
std::string SignDer(std::string_view data, const std::string& privatePem);

// The whole signed release statement of program for the platform.
std::string MakeStatement(std::string_view program, const std::string& platform,
                          const std::string& version, int policy, const std::string& privatePem);

// The version file: version|crc32|policy|programUrl, and with a server-information address
// "|-|" and that address, so that it is the sixth field.
std::string VersionFileText(const std::string& version, std::string_view program, int policy,
                            const std::string& programUrl, const std::string& serverInfoUrl = {});

// A file or download over its size limit.
struct TooLarge : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole file, or an exception; more than limit bytes is refused with TooLarge.
std::string ReadFileLimited(const std::string& path, std::uint64_t limit);

// Writes bytes to a new temporary file in path's folder, flushes it to disk, gives it mode and
// renames it over path, so path holds either its old content or all of the new.
void WriteFileReplacing(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// Creates path with mode, failing when anything is there already (no link is followed).
void WriteNewFile(const std::string& path, std::string_view bytes, unsigned mode);

// A file of a folder: its name and bytes.
struct FolderFile {
    std::string name;
    std::string_view bytes;
};

// Creates folder (mode 0755) holding the files (mode 0644): they are written into a new folder
// under a temporary name beside it, flushed to disk, and the whole folder is renamed into place,
// so folder is either missing or complete. Refuses when anything is at folder already; a
// failure leaves nothing behind.
void WriteNewFolder(const std::string& folder, const std::vector<FolderFile>& files);

// Removes the files and then folder itself, as WriteNewFolder made it.
void RemoveFolder(const std::string& folder, const std::vector<FolderFile>& files);

}  // namespace hxz::release
