/*
 * Computes SHA-256 digests and checks ECDSA P-256 signatures through Windows CNG. Small wrappers
 * hold the provider, hash and key handles, so a return or a throw releases them. Both operations
 * open their own handles, so calls share no state. The provider is built before the hash or key
 * that depends on it, and reverse destruction closes it last.
 */
#include "platform/win32/Crypto.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace hxz::platform::win32 {

namespace {

class Algorithm {
public:
    explicit Algorithm(const wchar_t* name) {
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle_, name, nullptr, 0))) {
            throw std::runtime_error("cannot open a CNG algorithm provider");
        }
    }
    // Needs no null test: if the constructor throws, the destructor does not run.
    ~Algorithm() { BCryptCloseAlgorithmProvider(handle_, 0); }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    BCRYPT_ALG_HANDLE Get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class Hash {
public:
    explicit Hash(const Algorithm& algorithm) {
        // The null object buffer makes CNG allocate the hash state itself, and the null secret
        // selects a plain hash, not an HMAC.
        if (!BCRYPT_SUCCESS(
                BCryptCreateHash(algorithm.Get(), &handle_, nullptr, 0, nullptr, 0, 0))) {
            throw std::runtime_error("cannot create a CNG hash");
        }
    }
    ~Hash() { BCryptDestroyHash(handle_); }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    BCRYPT_HASH_HANDLE Get() const { return handle_; }

private:
    BCRYPT_HASH_HANDLE handle_ = nullptr;
};

class Key {
public:
    Key() = default;
    // A key starts empty and stays so when the import fails, hence the null test.
    ~Key() {
        if (handle_ != nullptr) {
            BCryptDestroyKey(handle_);
        }
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Call this on an empty key only; a second import would overwrite the handle without
    // destroying it.
    BCRYPT_KEY_HANDLE* Put() { return &handle_; }
    BCRYPT_KEY_HANDLE Get() const { return handle_; }

private:
    BCRYPT_KEY_HANDLE handle_ = nullptr;
};

// The whole input of one BCryptHashData call is measured in ULONG.
constexpr std::size_t kHashChunk = 1u << 30;

}  // namespace

Sha256Digest Win32Crypto::Sha256(std::string_view data) {
    const Algorithm algorithm(BCRYPT_SHA256_ALGORITHM);
    const Hash hash(algorithm);
    // The size test comes last so that empty input still makes one call, of 0 bytes. An input of
    // 2.5 GiB goes in as 1, 1 and 0.5 GiB.
    while (true) {
        const std::size_t size = std::min(data.size(), kHashChunk);
        // CNG takes a non-const pointer but only reads the input.
        auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
        if (!BCRYPT_SUCCESS(BCryptHashData(hash.Get(), bytes, static_cast<ULONG>(size), 0))) {
            throw std::runtime_error("SHA-256 failed");
        }
        data.remove_prefix(size);
        if (data.empty()) {
            break;
        }
    }
    Sha256Digest digest{};
    // CNG demands the exact digest length here, 32 bytes.
    if (!BCRYPT_SUCCESS(BCryptFinishHash(hash.Get(), digest.data(), digest.size(), 0))) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

bool Win32Crypto::VerifyP256(const Sha256Digest& digest, const P256Signature& signature,
                             const P256Point& key) {
    // The blob carries X and Y alone: the point must be the uncompressed form.
    if (key[0] != 0x04) {
        return false;
    }
    // An 8-byte header, then X and Y at 32 bytes each: 72 bytes. The key's 65 bytes lose their
    // leading format byte.
    std::array<UCHAR, sizeof(BCRYPT_ECCKEY_BLOB) + 64> blob{};
    const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
    std::memcpy(blob.data(), &header, sizeof header);
    std::copy(key.begin() + 1, key.end(), blob.begin() + sizeof header);

    const Algorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    Key publicKey;
    // A key that CNG refuses counts as a failed check, whereas a provider that cannot be opened
    // throws.
    if (!BCRYPT_SUCCESS(BCryptImportKeyPair(algorithm.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB,
                                            publicKey.Put(), blob.data(), blob.size(), 0))) {
        return false;
    }
    // CNG takes non-const pointers, so it gets copies. The signature is raw r then s, not DER.
    Sha256Digest hashed = digest;
    P256Signature rs = signature;
    // Only STATUS_SUCCESS means a valid signature.
    return BCryptVerifySignature(publicKey.Get(), nullptr, hashed.data(), hashed.size(), rs.data(),
                                 rs.size(), 0) == 0;
}

}  // namespace hxz::platform::win32

namespace hxz::platform {

std::unique_ptr<Crypto> CreateSystemCrypto() {
    return std::make_unique<win32::Win32Crypto>();
}

}  // namespace hxz::platform
