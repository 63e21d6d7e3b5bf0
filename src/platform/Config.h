// Configuration seam: profile (INI) files, embedded resources, machine facts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hxz::platform {

// One profile file for a run of reads and writes: reads see the file as it was opened and
// the writes made through this object; the writes reach the file at Save at the latest.
class ProfileFile {
public:
    virtual ~ProfileFile() = default;
    virtual std::string ReadString(const std::string& section, const std::string& key,
                                   const std::string& defaultValue) = 0;
    virtual void WriteString(const std::string& section, const std::string& key,
                             const std::string& value) = 0;
    // Throws std::runtime_error when the file cannot be written.
    virtual void Save() = 0;
};

// Throws std::runtime_error when a section name, key or value holds CR, LF or NUL: such text
// would end its line and write lines of its own into the file.
void RequireProfileLineText(const std::string& section, const std::string& key,
                            const std::string& value);

// INI files with the semantics of the Windows private-profile functions: section and key
// names match without regard to case, a value read is cut at 2047 UTF-16 units (never inside a
// character), writing a key creates the file and the section when missing and keeps every
// other line of the file.
class ProfileFiles {
public:
    virtual ~ProfileFiles() = default;
    virtual std::string ReadString(const std::string& path, const std::string& section,
                                   const std::string& key, const std::string& defaultValue) = 0;
    // Throws std::runtime_error when the value cannot be written, and (leaving the file as it
    // was) when the section, key or value holds CR, LF or NUL.
    virtual void WriteString(const std::string& path, const std::string& section,
                             const std::string& key, const std::string& value) = 0;
    // The file for several keys at once. This form goes key by key through the two calls
    // above, holding the writes until Save.
    virtual std::unique_ptr<ProfileFile> Open(const std::string& path);
};

// The system's own profile-file implementation (defined by each backend).
std::unique_ptr<ProfileFiles> CreateSystemProfileFiles();

// Raw-data resources carried inside the executable, found by case-insensitive name.
class Resources {
public:
    virtual ~Resources() = default;
    virtual std::optional<std::string> Find(const std::string& name) const = 0;
};

struct IpEntry {
    std::string address;
    std::string mask;
};

// One network adapter, in the shape of the system's adapter list.
struct AdapterRecord {
    std::uint32_t comboIndex = 0;
    std::string adapterName;
    std::string description;
    std::vector<std::uint8_t> address;
    std::uint32_t index = 0;
    std::uint32_t type = 0;
    std::uint32_t dhcpEnabled = 0;
    std::vector<IpEntry> currentIp;  // empty when the adapter names none
    std::vector<IpEntry> ipAddresses;
    std::vector<IpEntry> gateways;
    std::vector<IpEntry> dhcpServer;
    bool haveWins = false;
    std::vector<IpEntry> primaryWins;
    std::vector<IpEntry> secondaryWins;
    std::int64_t leaseObtained = 0;  // seconds since 1970-01-01 UTC, 0 when not set
    std::int64_t leaseExpires = 0;
};

struct TimeZoneFacts {
    std::int32_t bias = 0;  // minutes, as the system gives them (UTC = local + bias)
    std::int32_t standardBias = 0;
    std::int32_t daylightBias = 0;
    std::string standardName;
    std::string daylightName;
    bool standardInForce = true;  // false: daylight time in force, or no daylight rule
};

struct DriveFacts {
    std::string name;             // "C:" on Windows; the data root on Linux
    std::string root;             // where the data folder is made: "C:\" or "/home/u/.local/share/"
    std::uint64_t freeBytes = 0;  // free bytes available to the caller
};

class Machine {
public:
    virtual ~Machine() = default;
    // The adapter list; throws std::system_error when the system cannot give it.
    virtual std::vector<AdapterRecord> Adapters() = 0;
    // Throws std::system_error when the time-zone information cannot be read.
    virtual TimeZoneFacts TimeZone() = 0;
    // In the user's short date format and long time format.
    virtual std::string FormatShortDate(int year, int month, int day) = 0;
    virtual std::string FormatLongTime(int hour, int minute, int second) = 0;
    // Fixed drives in alphabetical order (Linux: the one data root).
    virtual std::vector<DriveFacts> FixedDrives() = 0;
};

}  // namespace hxz::platform
