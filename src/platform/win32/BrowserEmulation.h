// The per-user setting that makes the system's browser control render pages in the engine's
// current standards mode instead of its compatibility mode, for this executable only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Registry.h"

namespace hxz::platform::win32 {

struct BrowserEmulationSetting {
    // Key under HKEY_CURRENT_USER.
    std::string key;
    // The executable's own file name, as the control looks it up.
    std::string valueName;
    // DWORD: 11001 = documents shown in the newest standards mode whatever their doctype says.
    std::uint32_t value = 0;
};

// The setting for the executable at programPath.
BrowserEmulationSetting BrowserEmulationFor(const std::string& programPath);

// Records the setting for the executable at programPath; must run before any browser control
// exists. False when the registry refused: the control then stays in its default mode.
bool SetBrowserEmulation(Registry& registry, const std::string& programPath);

}  // namespace hxz::platform::win32
