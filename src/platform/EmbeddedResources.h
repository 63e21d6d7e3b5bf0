// Resources carried as generated data inside the executable (systems without resource
// sections). The table is generated at configure time from cmake/Resources.cmake.
#pragma once

#include <cstddef>

#include "platform/Config.h"

namespace hxz::platform {

struct EmbeddedResource {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

// Ends with an entry whose name is null.
extern const EmbeddedResource kEmbeddedResources[];

class GeneratedResources : public Resources {
public:
    std::optional<std::string> Find(const std::string& name) const override;
};

}  // namespace hxz::platform
