#include "platform/Crypto.h"
#include "platform/Http.h"
#include "platform/Registry.h"
#include "platform/Xml.h"

namespace hxz::platform {

// Out of line, so that each interface's type information has one home in the core library.
HttpClient::~HttpClient() = default;
Registry::~Registry() = default;
Crypto::~Crypto() = default;
XmlParser::~XmlParser() = default;

bool IsHttpUrl(std::string_view url) {
    const auto startsWith = [url](std::string_view prefix) {
        if (url.size() < prefix.size()) {
            return false;
        }
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
            if (c != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

const XmlElement* XmlElement::Child(const std::string& childName) const {
    for (const XmlElement& child : children) {
        if (child.name == childName) {
            return &child;
        }
    }
    return nullptr;
}

}  // namespace hxz::platform
