// Raw-data resources of the running executable.
#pragma once

#include "platform/Config.h"

namespace hxz::platform::win32 {

class Win32Resources : public Resources {
public:
    std::optional<std::string> Find(const std::string& name) const override;
};

}  // namespace hxz::platform::win32
