#include "platform/Crypto.h"
#include "platform/Http.h"
#include "platform/Xml.h"

namespace hxz::platform {

// Out of line, so that each interface's type information has one home in the core library.
HttpClient::~HttpClient() = default;
Crypto::~Crypto() = default;
XmlParser::~XmlParser() = default;

const XmlElement* XmlElement::Child(const std::string& childName) const {
    for (const XmlElement& child : children) {
        if (child.name == childName) {
            return &child;
        }
    }
    return nullptr;
}

}  // namespace hxz::platform
