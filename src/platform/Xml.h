// XML seam: the system's (or a maintained library's) parser behind one small reading interface.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hxz::platform {

// One element of a parsed document: its name, its text content and its child elements.
struct XmlElement {
    std::string name;
    std::string text;  // the concatenated character data directly inside the element
    std::vector<XmlElement> children;

    // The first child of that name (exact match), or null.
    const XmlElement* Child(const std::string& childName) const;
};

class XmlParser {
public:
    virtual ~XmlParser();
    // The document's root element, or nothing when the text is not well-formed XML.
    // Thread-safe. External entities and document type definitions are never fetched.
    virtual std::optional<XmlElement> Parse(const std::string& utf8Document) = 0;
};

}  // namespace hxz::platform
