#include "platform/EmbeddedResources.h"

namespace hxz::platform {
namespace {

bool SameNameIgnoringCase(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') {
            x = static_cast<char>(x - 'a' + 'A');
        }
        if (y >= 'a' && y <= 'z') {
            y = static_cast<char>(y - 'a' + 'A');
        }
        if (x != y) {
            return false;
        }
    }
    return a[i] == '\0' && i == b.size();
}

}  // namespace

std::optional<std::string> GeneratedResources::Find(const std::string& name) const {
    for (const EmbeddedResource* r = kEmbeddedResources; r->name != nullptr; ++r) {
        if (SameNameIgnoringCase(r->name, name)) {
            return std::string(reinterpret_cast<const char*>(r->data), r->size);
        }
    }
    return std::nullopt;
}

}  // namespace hxz::platform
