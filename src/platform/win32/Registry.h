// The Windows registry, through the key paths the launcher names.
#pragma once

#include "platform/Registry.h"

namespace hxz::platform::win32 {

class Win32Registry : public Registry {
public:
    // REG_SZ and REG_EXPAND_SZ values; the system expands an expandable one.
    std::optional<std::string> ReadString(RegistryRoot root, const std::string& key,
                                          const std::string& name) override;
    // REG_DWORD values.
    std::optional<std::uint32_t> ReadNumber(RegistryRoot root, const std::string& key,
                                            const std::string& name) override;
    bool WriteString(RegistryRoot root, const std::string& key, const std::string& name,
                     const std::string& value) override;
    bool WriteNumber(RegistryRoot root, const std::string& key, const std::string& name,
                     std::uint32_t value) override;
    bool DeleteValue(RegistryRoot root, const std::string& key, const std::string& name) override;
    std::vector<std::string> SubKeyNames(RegistryRoot root, const std::string& key) override;
};

}  // namespace hxz::platform::win32
