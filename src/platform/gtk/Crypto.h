// SHA-256 and ECDSA P-256 verification on Linux: OpenSSL's libcrypto (3.0 interfaces).
#pragma once

#include "platform/Crypto.h"

namespace hxz::platform::gtk {

class LinuxCrypto : public Crypto {
public:
    Sha256Digest Sha256(std::string_view data) override;
    bool VerifyP256(const Sha256Digest& digest, const P256Signature& signature,
                    const P256Point& key) override;
};

}  // namespace hxz::platform::gtk
