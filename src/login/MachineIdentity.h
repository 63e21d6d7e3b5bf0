// The machine's identity: the MAC addresses of its network adapters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Config.h"
#include "platform/System.h"

namespace hxz::login {

// "00-1A-2B-3C-4D-5E"; empty for no bytes.
std::string FormatMac(const std::vector<std::uint8_t>& bytes);
// "A: addr M: mask" + CR for each entry.
std::string FormatIpList(const std::vector<platform::IpEntry>& entries);
// Local date and time of a lease plus the time-zone name; empty for 0. Throws when the
// time zone cannot be read.
std::string FormatLeaseTime(platform::Machine& machine, std::int64_t seconds);

// Writes every adapter's description to the debugger output and returns the sorted,
// concatenated MAC addresses without separators. Throws when the adapter list fails.
std::string CollectMacText(platform::Machine& machine, platform::System& sys);

}  // namespace hxz::login
