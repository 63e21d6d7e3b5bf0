#include "config/LayoutConfiguration.h"

#include <limits>

#include "app/Log.h"
#include "app/Text.h"
#include "platform/IniText.h"

namespace hxz::config {

std::int32_t ReadLayoutInt(const platform::IniDocument& layout, const std::string& key) {
    const auto value = app::ParseInteger(layout.Lookup("iesetup", key).value_or("0"));
    using Limits = std::numeric_limits<std::int32_t>;
    if (!value || *value < Limits::min() || *value > Limits::max()) {
        return 0;
    }
    return static_cast<std::int32_t>(*value);
}

void LoadLayoutConfiguration(const platform::Resources& resources, const LayoutTargets& targets,
                             const app::DiagnosticLog& log) {
    const auto resource = resources.Find(kLayoutResourceName);
    if (!resource || resource->empty()) {
        return;
    }
    const std::string& text = *resource;
    log.Write(app::Format("config ini:%s", {text}));
    const platform::IniDocument layout(text);

    const std::int32_t x = ReadLayoutInt(layout, "x");
    const std::int32_t y = ReadLayoutInt(layout, "y");
    const std::int32_t w = ReadLayoutInt(layout, "w");
    const std::int32_t h = ReadLayoutInt(layout, "h");
    const std::int32_t verx = ReadLayoutInt(layout, "verx");
    const std::int32_t very = ReadLayoutInt(layout, "very");
    const std::int32_t closex = ReadLayoutInt(layout, "closex");
    const std::int32_t closey = ReadLayoutInt(layout, "closey");
    const std::int32_t minx = ReadLayoutInt(layout, "minx");
    const std::int32_t miny = ReadLayoutInt(layout, "miny");

    if (x != 0 && y != 0 && w != 0 && h != 0) {
        targets.browser.SetBounds({x, y, w, h});
    }
    if (verx != 0 && very != 0) {
        if (verx < 0 || very < 0) {
            targets.versionLabel.SetVisible(false);
        } else {
            auto b = targets.versionLabel.Bounds();
            targets.versionLabel.SetBounds({verx, very, b.width, b.height});
        }
    }
    if (closex != 0 && closey != 0) {
        auto b = targets.closeButton.Bounds();
        targets.closeButton.SetBounds({closex, closey, b.width, b.height});
    }
    if (minx != 0 && miny != 0) {
        auto b = targets.minimiseButton.Bounds();
        targets.minimiseButton.SetBounds({minx, miny, b.width, b.height});
    }
}

app::ProfileOverrides EmbeddedSetupOverrides(const platform::Resources& resources) {
    app::ProfileOverrides overrides;
    const auto resource = resources.Find(kLayoutResourceName);
    if (!resource || resource->empty()) {
        return overrides;
    }
    const platform::IniDocument layout(*resource);
    for (const app::ReplaceableEntry& r : app::kReplaceableEntries) {
        overrides[r.key] = platform::CutProfileValue(layout.Lookup("setup", r.key).value_or(""));
    }
    return overrides;
}

}  // namespace hxz::config
