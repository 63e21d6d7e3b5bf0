// The XML reader on Windows: XmlLite, loaded from the system folder at run time.
#pragma once

#include <memory>

#include "platform/Xml.h"

namespace hxz::platform::win32 {

class Win32XmlParser : public XmlParser {
public:
    Win32XmlParser();
    ~Win32XmlParser() override;
    Win32XmlParser(const Win32XmlParser&) = delete;
    Win32XmlParser& operator=(const Win32XmlParser&) = delete;

    // Nothing when the system has no XmlLite.
    std::optional<XmlElement> Parse(const std::string& utf8Document) override;

private:
    struct Library;
    std::unique_ptr<Library> library_;
};

}  // namespace hxz::platform::win32
