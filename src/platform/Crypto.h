// Cryptography seam: the system's own SHA-256 and ECDSA P-256 verification.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace hxz::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;
// An uncompressed P-256 point: 0x04, then X and Y, 32 bytes each.
using P256Point = std::array<std::uint8_t, 65>;
// An ECDSA signature as r then s, 32 bytes each, big-endian.
using P256Signature = std::array<std::uint8_t, 64>;

// Thread-safe; any number of threads may call at once.
class Crypto {
public:
    virtual ~Crypto();
    virtual Sha256Digest Sha256(std::string_view data) = 0;
    // True only for a valid signature of digest by key; false for every other answer,
    // including a point that is not on the curve.
    virtual bool VerifyP256(const Sha256Digest& digest, const P256Signature& signature,
                            const P256Point& key) = 0;
};

// The build's own implementation (the backend's system library).
std::unique_ptr<Crypto> CreateSystemCrypto();

}  // namespace hxz::platform
