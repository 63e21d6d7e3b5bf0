// The signature file and the public key text of an update.
#include "FuzzSupport.h"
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
    return 0;
}
