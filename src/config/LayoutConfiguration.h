// The embedded layout resource: places the login browser, version label and title buttons,
// and may override four profile entries.
#pragma once

#include <cstdint>
#include <string>

#include "app/BuildProfile.h"
#include "app/Log.h"
#include "platform/Config.h"
#include "platform/IniText.h"
#include "platform/Ui.h"

namespace hxz::config {

inline constexpr const char* kLayoutResourceName = "memconfig";

// A layout value: signed 32-bit integer text; anything else (or absence) reads as 0.
std::int32_t ReadLayoutInt(const platform::IniDocument& layout, const std::string& key);

// The login window's controls that the layout places.
struct LayoutTargets {
    platform::Control& browser;
    platform::Control& versionLabel;
    platform::Control& closeButton;
    platform::Control& minimiseButton;
};

// Reads the resource and applies section iesetup; logs "config ini:%s" with the whole text.
// Errors propagate to the caller, which swallows them.
void LoadLayoutConfiguration(const platform::Resources& resources, const LayoutTargets& targets,
                             const app::DiagnosticLog& log);

// The [setup] overrides of the embedded resource: pm, airpm, adurl, pmid (an empty one replaces
// nothing).
app::ProfileOverrides EmbeddedSetupOverrides(const platform::Resources& resources);

}  // namespace hxz::config
