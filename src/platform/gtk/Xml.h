// The XML reader on Linux: pugixml.
#pragma once

#include "platform/Xml.h"

namespace hxz::platform::gtk {

class LinuxXmlParser : public XmlParser {
public:
    std::optional<XmlElement> Parse(const std::string& utf8Document) override;
};

}  // namespace hxz::platform::gtk
