// Address encoding of outside text for report addresses.
#include "FuzzSupport.h"
#include "app/Log.h"

using namespace hxz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzz::Text(data, size);
    const std::string encoded = app::EncodeUri(text);
    // A byte either stays as it is or becomes a percent sign with two digits, so the result lies
    // between one and three times the input's length.
    fuzz::Require(encoded.size() >= text.size() && encoded.size() <= text.size() * 3);
    for (unsigned char c : encoded) {
        fuzz::Require(c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != ' ');
    }
    return 0;
}
