// SHA-256 and ECDSA P-256 verification on Windows: Cryptography API: Next Generation.
#pragma once

#include "platform/Crypto.h"

namespace hxz::platform::win32 {

class Win32Crypto : public Crypto {
public:
    Sha256Digest Sha256(std::string_view data) override;
    bool VerifyP256(const Sha256Digest& digest, const P256Signature& signature,
                    const P256Point& key) override;
};

}  // namespace hxz::platform::win32
