/*
 * Hashes with SHA-256 and checks P-256 signatures through OpenSSL's EVP interface. A verification
 * turns the raw point into an OpenSSL key, re-encodes the raw signature as DER, then checks it
 * against a digest the caller has already computed. A key that cannot be imported gives false,
 * while a failure to build or encode the signature throws. No state is kept between calls.
 */
#include "platform/gtk/Crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>
#include <stdexcept>

namespace hxz::platform::gtk {

namespace {

// These deleters let each early return and throw below release its OpenSSL objects; unique_ptr
// does not call them for null.
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct SigFree {
    void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct BytesFree {
    void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};
using UniquePkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using UniquePkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using UniqueSig = std::unique_ptr<ECDSA_SIG, SigFree>;
using UniqueBn = std::unique_ptr<BIGNUM, BnFree>;

// The public key of that point; null when the point is not on the curve.
UniquePkey ImportPoint(const P256Point& point) {
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) {
        return nullptr;
    }
    char group[] = "P-256";
    // The parameter constructors take non-const pointers, so the point is copied, and the group
    // name sits in a writable array. A length of 0 has OpenSSL measure the name itself.
    P256Point encoded = point;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, encoded.data(), encoded.size()),
        OSSL_PARAM_construct_end()};
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        return nullptr;
    }
    UniquePkey owned(key);
    // The check needs a context bound to the imported key; the first one only served the import.
    UniquePkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, owned.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) {
        return nullptr;
    }
    return owned;
}

// r||s as the DER ECDSA-Sig-Value OpenSSL verifies.
std::unique_ptr<unsigned char, BytesFree> EncodeSignature(const P256Signature& signature,
                                                          int& length) {
    // The first 32 bytes are r and the next 32 are s, both big-endian.
    UniqueBn r(BN_bin2bn(signature.data(), 32, nullptr));
    UniqueBn s(BN_bin2bn(signature.data() + 32, 32, nullptr));
    UniqueSig sig(ECDSA_SIG_new());
    if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) {
        throw std::runtime_error("cannot build an ECDSA signature");
    }
    // ECDSA_SIG_set0 takes ownership only when it succeeds. Releasing before the test above would
    // leak both numbers on failure, and not releasing here would free them twice.
    r.release();  // owned by sig from here on
    s.release();
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer, hence OPENSSL_free. The length varies with the
    // numbers: DER adds a zero byte before a number whose top bit is set, so two such 32-byte
    // numbers take 2 + 2 * (2 + 33) = 72 bytes.
    length = i2d_ECDSA_SIG(sig.get(), &der);
    if (length <= 0) {
        throw std::runtime_error("cannot encode an ECDSA signature");
    }
    return std::unique_ptr<unsigned char, BytesFree>(der);
}

}  // namespace

Sha256Digest LinuxCrypto::Sha256(std::string_view data) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

bool LinuxCrypto::VerifyP256(const Sha256Digest& digest, const P256Signature& signature,
                             const P256Point& key) {
    const UniquePkey publicKey = ImportPoint(key);
    if (!publicKey) {
        return false;
    }
    int derLength = 0;
    const auto der = EncodeSignature(signature, derLength);
    UniquePkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, publicKey.get(), nullptr));
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1) {
        return false;
    }
    // The result is 0 for a mismatch and may be negative for an error, so only 1 counts as
    // verified.
    return EVP_PKEY_verify(ctx.get(), der.get(), static_cast<std::size_t>(derLength), digest.data(),
                           digest.size()) == 1;
}

}  // namespace hxz::platform::gtk

namespace hxz::platform {

std::unique_ptr<Crypto> CreateSystemCrypto() {
    return std::make_unique<gtk::LinuxCrypto>();
}

}  // namespace hxz::platform
