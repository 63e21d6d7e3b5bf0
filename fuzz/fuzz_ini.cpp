// The portable profile reader: lookups, assignments and the value cut on any text.
#include "FuzzSupport.h"
#include "platform/IniText.h"
#include "platform/Xml.h"

using namespace hxz;

namespace {

std::size_t Utf16Units(const std::string& text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) {
            units += c >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [text, name] = fuzz::TwoTexts(data, size);
    platform::IniDocument document(text);
    for (const char* section : {"setup", "iesetup", "", "SETUP"}) {
        for (const char* key : {"pm", "pmver", "x", ""}) {
            document.Lookup(section, key);
        }
    }
    document.Lookup(name, name);
    document.Lookup("setup", name);

    // An assigned plain value reads back as written, and the rewritten text reads alike.
    document.Assign("setup", "pm", "value1");
    fuzz::Require(document.Lookup("setup", "pm") == "value1");
    const std::string rewritten = document.Text();
    fuzz::Require(platform::IniDocument(rewritten).Lookup("SETUP", "PM") == "value1");

    // The cut keeps a prefix, never more than the limit in UTF-16 units, and whole characters.
    const std::string cut = platform::CutProfileValue(text);
    fuzz::Require(text.compare(0, cut.size(), cut) == 0);
    if (platform::IsWellFormedUtf8(text)) {
        fuzz::Require(platform::IsWellFormedUtf8(cut));
        fuzz::Require(Utf16Units(cut) <= platform::kProfileValueLimit);
        fuzz::Require(cut.size() == text.size() ||
                      Utf16Units(cut) + 2 > platform::kProfileValueLimit);
    }
    return 0;
}
