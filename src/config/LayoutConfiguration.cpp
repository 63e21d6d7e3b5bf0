#include "config/LayoutConfiguration.h"

#include <charconv>

#include "app/Log.h"
#include "app/Text.h"
#include "platform/IniText.h"

namespace hxz::config {

std::int32_t ReadLayoutInt(const std::string& iniText, const std::string& key) {
    const std::string text = platform::IniLookup(iniText, "iesetup", key).value_or("0");
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+') {
        ++begin;
    }
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || begin == end) {
        return 0;
    }
    return value;
}

void LoadLayoutConfiguration(const platform::Resources& resources, const LayoutTargets& targets) {
    const auto resource = resources.Find(kLayoutResourceName);
    if (!resource || resource->empty()) {
        return;
    }
    const std::string& text = *resource;
    app::Log(app::Format("config ini:%s", {text}));

    const std::int32_t x = ReadLayoutInt(text, "x");
    const std::int32_t y = ReadLayoutInt(text, "y");
    const std::int32_t w = ReadLayoutInt(text, "w");
    const std::int32_t h = ReadLayoutInt(text, "h");
    const std::int32_t verx = ReadLayoutInt(text, "verx");
    const std::int32_t very = ReadLayoutInt(text, "very");
    const std::int32_t closex = ReadLayoutInt(text, "closex");
    const std::int32_t closey = ReadLayoutInt(text, "closey");
    const std::int32_t minx = ReadLayoutInt(text, "minx");
    const std::int32_t miny = ReadLayoutInt(text, "miny");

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

void ApplyEmbeddedSetupOverrides(const platform::Resources& resources, app::BuildProfile& profile) {
    const auto resource = resources.Find(kLayoutResourceName);
    if (!resource || resource->empty()) {
        return;
    }
    const struct {
        const char* key;
        std::string* entry;
    } overrides[] = {
        {"pm", &profile.LoginPageUrl},
        {"airpm", &profile.AirLoginPageUrl},
        {"adurl", &profile.AdReportUrl},
        {"pmid", &profile.PromoterId},
    };
    for (const auto& o : overrides) {
        std::string value = platform::IniLookup(*resource, "setup", o.key).value_or("");
        if (value.size() > platform::kProfileValueLimit) {
            value.resize(platform::kProfileValueLimit);
        }
        if (!value.empty()) {
            *o.entry = value;
        }
    }
}

}  // namespace hxz::config
