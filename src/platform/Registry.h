// Registry seam: string and number values and the sub-keys under the current user's or the
// machine's keys.
// Only Windows has a registry; elsewhere every read answers nothing and every write is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hxz::platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// Keys are paths like "Software\\Maker\\Program"; an empty value name is the key's default
// value. Any thread.
class Registry {
public:
    virtual ~Registry();
    // Nothing when the key or value is missing or holds another type.
    virtual std::optional<std::string> ReadString(RegistryRoot root, const std::string& key,
                                                  const std::string& name) = 0;
    virtual std::optional<std::uint32_t> ReadNumber(RegistryRoot root, const std::string& key,
                                                    const std::string& name) = 0;
    // Creates the key when missing; false when the system refused.
    virtual bool WriteString(RegistryRoot root, const std::string& key, const std::string& name,
                             const std::string& value) = 0;
    // A DWORD value; creates the key when missing; false when the system refused.
    virtual bool WriteNumber(RegistryRoot root, const std::string& key, const std::string& name,
                             std::uint32_t value) = 0;
    // True when the value is gone afterwards (also when it was never there).
    virtual bool DeleteValue(RegistryRoot root, const std::string& key,
                             const std::string& name) = 0;
    // Names of the key's direct sub-keys, in the system's order; empty when the key is missing
    // or cannot be opened for reading. Opening it never creates it.
    virtual std::vector<std::string> SubKeyNames(RegistryRoot root, const std::string& key) = 0;
};

// The registry of a system that has none.
class NoRegistry : public Registry {
public:
    std::optional<std::string> ReadString(RegistryRoot, const std::string&,
                                          const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::uint32_t> ReadNumber(RegistryRoot, const std::string&,
                                            const std::string&) override {
        return std::nullopt;
    }
    bool WriteString(RegistryRoot, const std::string&, const std::string&,
                     const std::string&) override {
        return false;
    }
    bool WriteNumber(RegistryRoot, const std::string&, const std::string&, std::uint32_t) override {
        return false;
    }
    bool DeleteValue(RegistryRoot, const std::string&, const std::string&) override {
        return false;
    }
    std::vector<std::string> SubKeyNames(RegistryRoot, const std::string&) override { return {}; }
};

}  // namespace hxz::platform
