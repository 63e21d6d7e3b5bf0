/*
 * Checks text for strict UTF-8, recognises web addresses by their scheme and finds an XML
 * element's direct child by name, beside the destructors of four interfaces. The functions share
 * no state and answer a mismatch with false or null.
 */
#include "platform/Ascii.h"
#include "platform/Crypto.h"
#include "platform/Http.h"
#include "platform/Registry.h"
#include "platform/Xml.h"

#include <cstddef>
#include <cstdint>

namespace hxz::platform {

// Out of line, so that each interface's type information has one home in the core library.
HttpClient::~HttpClient() = default;
Registry::~Registry() = default;
Crypto::~Crypto() = default;
XmlParser::~XmlParser() = default;

bool IsWellFormedUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = 0;
        std::uint32_t value = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // 0xc0 and 0xc1 could only begin overlong forms of ASCII, so two-byte leads start at 0xc2.
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            value = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            value = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        // i is below the size here, so the subtraction cannot wrap; a sequence cut off by the end
        // is refused before its bytes are read.
        if (length > text.size() - i) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xc0) != 0x80) {
                return false;
            }
            value = (value << 6) | (next & 0x3f);
        }
        // Refuses overlong forms and surrogates: ed a0 80 decodes to 0xd800 and fails.
        if ((length == 3 && (value < 0x800 || (value >= 0xd800 && value <= 0xdfff))) ||
            (length == 4 && (value < 0x10000 || value > 0x10ffff))) {
            return false;
        }
        i += length;
    }
    return true;
}

bool IsHttpUrl(std::string_view url) {
    const auto startsWith = [url](std::string_view prefix) {
        return ascii::EqualsIgnoreCase(url.substr(0, prefix.size()), prefix);
    };
    return startsWith("http://") || startsWith("https://");
}

const XmlElement* XmlElement::Child(const std::string& childName) const {
    for (const XmlElement& child : children) {
        if (child.name == childName) {
            // Points into this element's own children, so changing them can invalidate it; the
            // first of equal names wins.
            return &child;
        }
    }
    return nullptr;
}

}  // namespace hxz::platform
