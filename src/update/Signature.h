// Signatures of downloaded program files: ECDSA P-256 over SHA-256 of the exact bytes, kept as
// DER (what the stock signing command writes), checked against a PEM public key.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Crypto.h"

namespace hxz::update {

enum class SignatureCheck {
    Valid,      // the signature is the key's, over these bytes
    NoKey,      // no public key is configured
    BadKey,     // the configured key is not a P-256 public key in PEM
    Malformed,  // the signature file is not a DER ECDSA signature
    Mismatch,   // a well-formed signature that does not verify
};

// The text name of a result, for log lines.
const char* SignatureCheckName(SignatureCheck result);

// The address of a program file's signature: ".sig" added to the address's path, before any
// query or fragment.
std::string SignatureAddress(const std::string& programAddress);

// A "-----BEGIN PUBLIC KEY-----" block holding a SubjectPublicKeyInfo with id-ecPublicKey,
// prime256v1 and an uncompressed point. Whitespace around and inside the base64 is allowed;
// nothing else is.
std::optional<platform::P256Point> ParsePublicKeyPem(std::string_view pem);

// A DER ECDSA-Sig-Value (SEQUENCE of two non-negative INTEGERs in minimal form, each at most
// 32 bytes after the sign byte, nothing after it) as r||s.
std::optional<platform::P256Signature> ParseDerSignature(std::string_view der);

// True when signatureFile (DER) is a valid signature of data by the update key.
using SignatureVerifier =
    std::function<bool(std::string_view data, std::string_view signatureFile)>;

// Checks signatures against the PEM public key; empty (no update is installed) without a key.
SignatureVerifier KeyVerifier(platform::Crypto& crypto, std::string publicKeyPem);

// Decides whether sigFile is publicKeyPem's signature over data.
SignatureCheck CheckSignature(platform::Crypto& crypto, std::string_view data,
                              std::string_view sigFile, std::string_view publicKeyPem);

// Canonical base64 (RFC 4648 alphabet, padded to a multiple of four, '=' only at the end, unused
// bits zero); blanks, tabs and line ends anywhere are skipped. Anything else gives nothing.
std::optional<std::string> DecodeBase64(std::string_view text);
// Padded base64 of bytes, one line.
std::string EncodeBase64(std::string_view bytes);

// Lowercase hexadecimal of bytes, and back (either case; odd lengths and other characters give
// nothing).
std::string HexEncode(std::string_view bytes);
std::optional<std::string> HexDecode(std::string_view hex);

}  // namespace hxz::update
