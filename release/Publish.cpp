/*
 * Makes and reads P-256 keys through OpenSSL, signs release statements with them, builds the
 * version file's line, and puts files and folders on disk whole. Keys pass between the functions
 * as PEM text and are parsed afresh for each use, so the functions share no state. A statement is
 * made from the program's size and SHA-256, then signed and joined with its signature. Replacing a
 * file and making a folder both work under a temporary name that a rename puts in place once the
 * bytes are flushed. Failed steps throw std::runtime_error, apart from folder flushes and
 * removals, whose errors are ignored.
 */
#include "Publish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "app/Log.h"
#include "update/ReleaseStatement.h"
#include "update/Signature.h"

namespace hxz::release {

namespace {

// These deleters let unique_ptr release OpenSSL objects on every way out, including an exception
// from Fail between two steps.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using UniquePkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using UniqueMdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using UniqueBio = std::unique_ptr<BIO, BioFree>;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

// Reads errno, so it must run before close, unlink or another call that may change it; callers
// that clean up first keep its text in a variable.
std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// OpenSSL only lends a pointer into the BIO's own buffer, so the bytes are copied out while the
// BIO still lives.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// A P-256 private key from PEM, or an exception naming what is wrong.
UniquePkey ReadPrivateKey(const std::string& pem) {
    UniqueBio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) {
        Fail("out of memory");
    }
    UniquePkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key) {
        Fail("not a PEM private key");
    }
    char group[32] = {};
    std::size_t groupSize = 0;
    // The tests run in order: the group name is asked for only once the key is known to be EC.
    // OpenSSL calls P-256 prime256v1, and groupSize leaves out the ending NUL, so the view holds
    // the name alone.
    if (!EVP_PKEY_is_a(key.get(), "EC") ||
        EVP_PKEY_get_group_name(key.get(), group, sizeof group, &groupSize) != 1 ||
        std::string_view(group, groupSize) != "prime256v1") {
        Fail("not a P-256 key");
    }
    return key;
}

std::string PublicPem(EVP_PKEY* key) {
    UniqueBio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1) {
        Fail("cannot write the public key");
    }
    return BioText(bio.get());
}

// A write may take fewer bytes than offered: of 100 bytes with 60 taken, the next round offers the
// last 40. A call interrupted by a signal (EINTR) is repeated with the same bytes.
void WriteAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(SystemError("cannot write", path));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Flushes a folder's entries to disk; a folder that cannot be opened is left as it is.
void SyncFolder(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

KeyPair MakeKeyPair() {
    UniquePkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) {
        Fail("cannot make a P-256 key");
    }
    UniqueBio bio(BIO_new(BIO_s_mem()));
    // With no cipher given the private key is written unencrypted, so the caller must restrict who
    // can read it.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                         nullptr) != 1) {
        Fail("cannot write the private key");
    }
    return {BioText(bio.get()), PublicPem(key.get())};
}

std::string PublicKeyOf(const std::string& privatePem) {
    return PublicPem(ReadPrivateKey(privatePem).get());
}

std::string ProfileKeyLine(const std::string& publicPem) {
    std::string pem = publicPem;
    // Trailing line ends are trimmed so that exactly one stands before the closing bracket; CMake
    // takes the text between the brackets literally.
    while (!pem.empty() && (pem.back() == '\n' || pem.back() == '\r')) {
        pem.pop_back();
    }
    return "set(HXZ_UPDATE_PUBLIC_KEY [=[\n" + pem + "\n]=])\n";
}

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
        Fail("cannot compute SHA-256");
    }
    return update::HexEncode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

std::string SignDer(std::string_view data, const std::string& privatePem) {
    const UniquePkey key = ReadPrivateKey(privatePem);
    UniqueMdCtx ctx(EVP_MD_CTX_new());
    std::size_t size = 0;
    // The first EVP_DigestSign has no output buffer and only reports the largest size the
    // signature may take.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &size,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
        Fail("cannot sign");
    }
    std::string signature(size, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
        Fail("cannot sign");
    }
    // A DER signature varies in length, up to 72 bytes for P-256. The second call sets size to the
    // bytes used, say 71, and the unused tail is cut off here.
    signature.resize(size);
    return signature;
}

std::string MakeStatement(std::string_view program, const std::string& platform,
                          const std::string& version, int policy, const std::string& privatePem) {
    const std::string signedPart =
        update::StatementSignedPart(platform, version, policy, program.size(), Sha256Hex(program));
    // The very string that was signed goes into the statement; building it a second time would
    // risk bytes the signature does not cover.
    return update::StatementWithSignature(signedPart, SignDer(signedPart, privatePem));
}

std::string VersionFileText(const std::string& version, std::string_view program, int policy,
                            const std::string& programUrl, const std::string& serverInfoUrl) {
    std::string text = version + "|" +
                       app::ChecksumText(*app::Crc32OfBuffer(program.data(), program.size())) +
                       "|" + std::to_string(policy) + "|" + programUrl;
    if (!serverInfoUrl.empty()) {
        text += "|-|" + serverInfoUrl;
    }
    return text;
}

std::string ReadFileLimited(const std::string& path, std::uint64_t limit) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail(SystemError("cannot open", path));
    }
    struct stat status {};
    // Refuses an oversized regular file before reading any of it. Pipes and devices have no useful
    // size here, so they are left to the count in the loop.
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) > limit) {
        close(fd);
        throw TooLarge(path + " is larger than " + std::to_string(limit) + " bytes");
    }
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const std::string error = SystemError("cannot read", path);
            close(fd);
            Fail(error);
        }
        if (got == 0) {
            break;
        }
        // Counts what was really read, which also catches a file that grows meanwhile. Exactly
        // limit bytes pass; one more is refused before it is appended.
        if (bytes.size() + static_cast<std::size_t>(got) > limit) {
            close(fd);
            throw TooLarge(path + " is larger than " + std::to_string(limit) + " bytes");
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return bytes;
}

void WriteFileReplacing(const std::string& path, std::string_view bytes, unsigned mode) {
    // The temporary file must be in the target's folder, since rename cannot cross file systems.
    // For "a/b" it is "a/.b.tmp-XXXXXX"; for "/b" the folder is empty and the name becomes
    // "/.b.tmp-XXXXXX".
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + "/." + name + ".tmp-XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        Fail(SystemError("cannot create a temporary file in", folder));
    }
    try {
        WriteAll(fd, bytes, temporary);
        // mkostemp creates the file with mode 0600, so the wanted mode is set explicitly. The
        // flush comes before the rename, so the final name does not point to bytes still unwritten
        // after a crash.
        if (fchmod(fd, static_cast<mode_t>(mode)) != 0 || fsync(fd) != 0) {
            Fail(SystemError("cannot finish", temporary));
        }
    } catch (...) {
        close(fd);
        unlink(temporary.c_str());
        throw;
    }
    if (close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string error = SystemError("cannot put in place", path);
        unlink(temporary.c_str());
        Fail(error);
    }
}

void WriteNewFile(const std::string& path, std::string_view bytes, unsigned mode) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode));
    if (fd < 0) {
        Fail(SystemError("cannot create", path));
    }
    try {
        WriteAll(fd, bytes, path);
        if (fsync(fd) != 0) {
            Fail(SystemError("cannot finish", path));
        }
    } catch (...) {
        close(fd);
        // O_EXCL proves that this call created the file, so removing it cannot take away one that
        // was there before.
        unlink(path.c_str());
        throw;
    }
    close(fd);
}

void RemoveFolder(const std::string& folder, const std::vector<FolderFile>& files) {
    // Errors are ignored, so this also clears a half-filled folder. rmdir removes only an empty
    // folder: one holding further files stays.
    for (const FolderFile& file : files) {
        unlink((folder + "/" + file.name).c_str());
    }
    rmdir(folder.c_str());
}

void WriteNewFolder(const std::string& folder, const std::vector<FolderFile>& files) {
    const std::size_t slash = folder.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : folder.substr(0, slash);
    const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    std::string temporary = parent + "/." + name + ".tmp-XXXXXX";
    if (mkdtemp(temporary.data()) == nullptr) {
        Fail(SystemError("cannot create a temporary folder in", parent));
    }
    try {
        for (const FolderFile& file : files) {
            WriteNewFile(temporary + "/" + file.name, file.bytes, 0644);
        }
        SyncFolder(temporary);
        // mkdtemp makes the folder with mode 0700, which would keep other users, such as a web
        // server's, out of it.
        if (chmod(temporary.c_str(), 0755) != 0) {
            Fail(SystemError("cannot finish", temporary));
        }
        // Never onto an existing folder: rename alone would replace an empty one.
        if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) !=
            0) {
            Fail(errno == EEXIST ? folder + " exists; a published release is never overwritten"
                                 : SystemError("cannot put in place", folder));
        }
    } catch (...) {
        RemoveFolder(temporary, files);
        throw;
    }
    // The rename is an entry in the parent folder, so the parent is flushed as well to make it
    // last.
    SyncFolder(parent);
}

}  // namespace hxz::release
