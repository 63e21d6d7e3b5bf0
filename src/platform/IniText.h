// INI text with the rules of the Windows private-profile functions, for systems without them
// and for INI text held in memory (the embedded layout).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Config.h"

namespace hxz::platform {

// Longest value the private-profile functions hand back, in UTF-16 units.
inline constexpr std::size_t kProfileValueLimit = 2047;

// The value as the private-profile functions hand it back: at most kProfileValueLimit UTF-16
// units (a character outside the Basic Multilingual Plane counts as two), cut only between
// whole characters. A byte that starts no valid UTF-8 sequence counts as one unit.
std::string CutProfileValue(std::string value);

// INI text split into lines once. Names match without regard to ASCII case, blanks around
// names and values are dropped, one pair of enclosing quotes is removed, and the first of
// duplicate keys wins. Keys before any section belong to none.
class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(std::string_view text);

    // Value of key in section, or nothing when absent.
    std::optional<std::string> Lookup(std::string_view section, std::string_view key) const;
    // Sets key in section: the line of an existing key is replaced, a new key goes after the
    // section's last entry, a missing section is added at the end. Other lines stay.
    void Assign(const std::string& section, const std::string& key, const std::string& value);
    // The lines, each ended with CR LF.
    std::string Text() const;

private:
    void BuildIndex() const;

    std::vector<std::string> lines_;
    // Folded "section\nkey" to the line of its first entry; built on the first lookup after a
    // change, so a run of lookups reads the lines once.
    mutable std::unordered_map<std::string, std::size_t> index_;
    mutable bool indexed_ = false;
};

// One lookup or one assignment on a whole text.
std::optional<std::string> IniLookup(const std::string& text, const std::string& section,
                                     const std::string& key);
std::string IniAssign(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value);

// Profile files on plain UTF-8 files.
class PortableProfileFiles : public ProfileFiles {
public:
    std::string ReadString(const std::string& path, const std::string& section,
                           const std::string& key, const std::string& defaultValue) override;
    void WriteString(const std::string& path, const std::string& section, const std::string& key,
                     const std::string& value) override;
    // Reads the file once; Save writes it once, and only when something was assigned.
    std::unique_ptr<ProfileFile> Open(const std::string& path) override;
};

}  // namespace hxz::platform
