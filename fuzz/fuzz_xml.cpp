// Replies in XML (the server-name reply) through the seam's parser.
#include "FuzzSupport.h"
#include "platform/Xml.h"

using namespace hxz;

namespace {

// Counts levels with the element itself as the first: a leaf gives 1, a root with one leaf child
// gives 2.
std::size_t Depth(const platform::XmlElement& element) {
    std::size_t deepest = 0;
    for (const platform::XmlElement& child : element.children) {
        deepest = std::max(deepest, Depth(child));
    }
    return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto parser = platform::CreateSystemXmlParser();
    const std::string text = fuzz::Text(data, size);
    const bool wellFormedText = platform::IsWellFormedUtf8(text);
    if (auto root = parser->Parse(text)) {
        // Refused text is a normal outcome. The rules apply to accepted text only: it must have
        // been well-formed UTF-8, and its tree must keep within the parser's depth limit.
        fuzz::Require(wellFormedText);
        fuzz::Require(Depth(*root) <= static_cast<std::size_t>(platform::kXmlMaxDepth));
        if (const platform::XmlElement* name = root->Child("servername")) {
            fuzz::Require(platform::IsWellFormedUtf8(name->text));
        }
    }
    return 0;
}
