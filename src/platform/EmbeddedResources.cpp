/*
 * Walks the generated table to its null name and copies out the first match by stored size, so
 * zero bytes survive.
 */
#include "platform/EmbeddedResources.h"

#include "platform/Ascii.h"

namespace hxz::platform {

std::optional<std::string> GeneratedResources::Find(const std::string& name) const {
    for (const EmbeddedResource* r = kEmbeddedResources; r->name != nullptr; ++r) {
        if (ascii::EqualsIgnoreCase(r->name, name)) {
            return std::string(reinterpret_cast<const char*>(r->data), r->size);
        }
    }
    return std::nullopt;
}

}  // namespace hxz::platform
