// XML seam: the system's (or a maintained library's) parser behind one small reading interface.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
// Both parsers refuse other input before reading it.
bool IsWellFormedUtf8(std::string_view text);

// Documents nested deeper than this are refused.
inline constexpr int kXmlMaxDepth = 256;

class XmlParser {
public:
    virtual ~XmlParser();
    // The document's root element, or nothing when the text is not well-formed XML, holds a
    // document type declaration or is nested too deeply. The text is read as UTF-8 whatever
    // its declaration says. Whitespace-only runs of text between elements are dropped.
    // Thread-safe. Nothing is ever fetched.
    virtual std::optional<XmlElement> Parse(const std::string& utf8Document) = 0;
};

// The build's own parser.
std::unique_ptr<XmlParser> CreateSystemXmlParser();

}  // namespace hxz::platform
