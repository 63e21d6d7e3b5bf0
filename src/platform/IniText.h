// INI text with the rules of the Windows private-profile functions, for systems without them
// and for INI text held in memory (the embedded layout).
#pragma once

#include <optional>
#include <string>

#include "platform/Config.h"

namespace hxz::platform {

inline constexpr std::size_t kProfileValueLimit = 2047;

// Value of key in section, or nothing when absent. Names match without regard to ASCII case,
// blanks around names and values are dropped, one pair of enclosing quotes is removed, and
// the first of duplicate keys wins. Keys before any section belong to none.
std::optional<std::string> IniLookup(const std::string& text, const std::string& section,
                                     const std::string& key);

// The text with key set in section: the line of an existing key is replaced, a new key goes
// after the section's last entry, a missing section is added at the end. Other lines stay.
std::string IniAssign(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value);

// Profile files on plain UTF-8 files.
class PortableProfileFiles : public ProfileFiles {
public:
    std::string ReadString(const std::string& path, const std::string& section,
                           const std::string& key, const std::string& defaultValue) override;
    void WriteString(const std::string& path, const std::string& section, const std::string& key,
                     const std::string& value) override;
};

}  // namespace hxz::platform
