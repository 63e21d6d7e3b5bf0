#include "platform/gtk/Xml.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hxz::platform::gtk {

namespace {

void AppendUtf8(std::uint32_t value, std::string& out) {
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (value >> 6)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3f)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (value >> 12)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (value >> 18)));
        out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3f)));
    }
}

bool IsXmlChar(std::uint32_t value) {
    return value == 0x9 || value == 0xa || value == 0xd || (value >= 0x20 && value <= 0xd7ff) ||
           (value >= 0xe000 && value <= 0xfffd) || (value >= 0x10000 && value <= 0x10ffff);
}

// A character reference's value ("#123" or "#x7B"), or 0 when it is not a valid one.
std::uint32_t CharacterReference(std::string_view name) {
    if (name.size() < 2 || name[0] != '#') {
        return 0;
    }
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) {
        return 0;
    }
    std::uint32_t value = 0;
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return 0;
        }
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    return IsXmlChar(value) ? value : 0;
}

// Replaces the predefined entities and character references; false for any other reference
// (the document declares no entities, so every other name is undefined).
bool DecodeReferences(std::string_view text, std::string& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        const std::size_t semicolon = text.find(';', amp);
        if (semicolon == std::string_view::npos || semicolon - amp > 12) {
            return false;
        }
        const std::string_view name = text.substr(amp + 1, semicolon - amp - 1);
        if (name == "amp") {
            out.push_back('&');
        } else if (name == "lt") {
            out.push_back('<');
        } else if (name == "gt") {
            out.push_back('>');
        } else if (name == "quot") {
            out.push_back('"');
        } else if (name == "apos") {
            out.push_back('\'');
        } else if (const std::uint32_t value = CharacterReference(name); value != 0) {
            AppendUtf8(value, out);
        } else {
            return false;
        }
        i = semicolon + 1;
    }
    return true;
}

// Copies an element and its descendants; false when the tree is nested too deeply or holds a
// reference that is not defined.
bool CopyElement(const pugi::xml_node& node, XmlElement& out, int depth) {
    if (depth > kXmlMaxDepth) {
        return false;
    }
    out.name = node.name();
    for (const pugi::xml_attribute& attribute : node.attributes()) {
        std::string ignored;
        if (!DecodeReferences(attribute.value(), ignored)) {
            return false;
        }
    }
    for (const pugi::xml_node& child : node.children()) {
        switch (child.type()) {
            case pugi::node_pcdata:
                if (!DecodeReferences(child.value(), out.text)) {
                    return false;
                }
                break;
            case pugi::node_cdata:
                out.text += child.value();
                break;
            case pugi::node_element:
                out.children.emplace_back();
                if (!CopyElement(child, out.children.back(), depth + 1)) {
                    return false;
                }
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace

std::optional<XmlElement> LinuxXmlParser::Parse(const std::string& utf8Document) {
    if (!IsWellFormedUtf8(utf8Document)) {
        return std::nullopt;
    }
    pugi::xml_document document;
    // The declaration, the document type and text outside the root are kept as nodes (text
    // only in fragment mode) so that they can be judged. References are left in place and decoded
    // here, strictly: the library would keep an undefined one as text.
    const unsigned options = (pugi::parse_default & ~pugi::parse_escapes) |
                             pugi::parse_declaration | pugi::parse_doctype | pugi::parse_fragment;
    const pugi::xml_parse_result result = document.load_buffer(
        utf8Document.data(), utf8Document.size(), options, pugi::encoding_utf8);
    if (!result) {
        return std::nullopt;
    }
    pugi::xml_node root;
    for (const pugi::xml_node& node : document.children()) {
        if (node.type() == pugi::node_declaration && node != document.first_child()) {
            return std::nullopt;  // fragment mode lets a declaration stand anywhere
        }
        if (node.type() == pugi::node_doctype || node.type() == pugi::node_pcdata ||
            node.type() == pugi::node_cdata) {
            return std::nullopt;  // a document type, or text outside the root element
        }
        if (node.type() == pugi::node_element) {
            if (root) {
                return std::nullopt;  // a second root element
            }
            root = node;
        }
    }
    if (!root) {
        return std::nullopt;
    }
    XmlElement element;
    if (!CopyElement(root, element, 1)) {
        return std::nullopt;
    }
    return element;
}

}  // namespace hxz::platform::gtk

namespace hxz::platform {

std::unique_ptr<XmlParser> CreateSystemXmlParser() {
    return std::make_unique<gtk::LinuxXmlParser>();
}

}  // namespace hxz::platform
