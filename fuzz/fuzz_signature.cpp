// The signature file, the public key text and the release statement of an update.
#include "FuzzSupport.h"
#include "update/ReleaseStatement.h"
#include "update/Signature.h"

using namespace hxz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzz::Text(data, size);
    update::ParseDerSignature(text);
    update::ParsePublicKeyPem(text);
    fuzz::Require(update::HexDecode(update::HexEncode(text)) == text);
    if (auto bytes = update::HexDecode(text)) {
        fuzz::Require(bytes->size() * 2 == text.size());
        update::ParseDerSignature(*bytes);
    }
    update::SignatureAddress(text);
    // A statement that reads is the one canonical text of its parts.
    if (auto statement = update::ParseReleaseStatement(text, UINT64_MAX)) {
        fuzz::Require(update::StatementWithSignature(statement->signedPart, statement->signature) ==
                      text);
        fuzz::Require(update::ParseVersion(statement->version).has_value());
    }
    update::ParseVersion(text);
    if (auto bytes = update::DecodeBase64(text)) {
        update::DecodeBase64(update::EncodeBase64(*bytes));
    }
    return 0;
}
