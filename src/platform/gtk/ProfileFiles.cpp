// Linux has no private-profile functions: the portable INI implementation serves.
#include "platform/IniText.h"

namespace hxz::platform {

std::unique_ptr<ProfileFiles> CreateSystemProfileFiles() {
    return std::make_unique<PortableProfileFiles>();
}

}  // namespace hxz::platform
