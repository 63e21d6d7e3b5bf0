// The per-user setting that makes the system's browser control render pages in the engine's
// current standards mode instead of its compatibility mode, for this executable only.
#pragma once

#include <cstdint>
#include <string>

namespace hxz::app {

struct BrowserEmulationSetting {
    // Key under HKEY_CURRENT_USER.
    std::string key;
    // The executable's own file name, as the control looks it up.
    std::string valueName;
    // DWORD: 11001 = documents shown in the newest standards mode whatever their doctype says.
    std::uint32_t value = 0;
};

// The setting for the executable at programPath (either path delimiter).
BrowserEmulationSetting BrowserEmulationFor(const std::string& programPath);

}  // namespace hxz::app
