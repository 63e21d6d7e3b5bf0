/*
 * Reads meaning out of the texts the game page supplies: zones become window titles, and addresses
 * become size requests, client commands or kinds of navigation. Parsing has no failure path; text
 * that fits no rule ends in a neutral answer such as FreeSize, Other or no command. The functions
 * keep no state, but ZoneTitle can rewrite the format string its caller passes in, which affects
 * later titles.
 */
#include "game/GamePage.h"

#include <algorithm>

#include "app/Text.h"

namespace hxz::game {

namespace {

// Text that is no number counts as 0, which lies below the limits the callers test and so takes
// their ordinary path.
std::int64_t DecimalOrZero(const std::string& text) {
    return app::ParseInteger(text).value_or(0);
}

}  // namespace

std::string ZoneTitle(std::string& zoneTitleFormat, const app::BuildProfile& profile,
                      const std::string& zone, const std::optional<std::string>& player) {
    const std::string suffix = player ? ":" + *player : std::string();
    if (zoneTitleFormat.empty()) {
        return app::Format(app::ui::ZoneTitleFallbackFormat, {profile.GameTitleFormat, zone}) +
               suffix;
    }
    std::string text = app::Format(zoneTitleFormat, {zone}) + suffix;
    const std::int64_t number = DecimalOrZero(zone);
    // Zones above 24 are numbered afresh, so zone 30 is shown as 6. The new format stays in the
    // caller's string and also serves later zones of 24 or less, with their own number.
    if (profile.AgentLabel == "31kiv" && number > 24) {
        zoneTitleFormat = player ? "31kiv-星澜录-落霞古道%s区" : "31kiv-星澜录-落霞古道%d区";
        text = app::Format(zoneTitleFormat, {std::to_string(number - 24)}) + suffix;
    }
    if (profile.AgentLabel == "4725") {
        zoneTitleFormat = "4725-星澜录-落霞古道%s区";
        text = app::Format(zoneTitleFormat, {zone});
    }
    return text;
}

// The format is taken as const and the label rules of ZoneTitle are not applied, so this call
// leaves the run's format as it is.
std::string BootZoneTitle(const std::string& zoneTitleFormat, const app::BuildProfile& profile,
                          const std::string& zone) {
    if (!zoneTitleFormat.empty()) {
        return app::Format(zoneTitleFormat, {zone});
    }
    return app::Format(app::ui::ZoneTitleFallbackFormat, {profile.GameTitleFormat, zone});
}

ScreenRequest ParseScreen(const std::string& screen, int sw, int workHeight) {
    if (screen.empty()) {
        return {};
    }
    if (screen == "0*0") {
        return {ScreenRequest::Kind::FreeSize, 0, 0};
    }
    if (screen == "full") {
        return {ScreenRequest::Kind::Full, 0, 0};
    }
    const std::size_t star = screen.find('*');
    // Without a star the width text stays empty, and the request ends as FreeSize.
    const std::string widthText = star == std::string::npos ? "" : screen.substr(0, star);
    const std::string heightText = star == std::string::npos ? screen : screen.substr(star + 1);
    const std::int64_t w = DecimalOrZero(widthText);
    const std::int64_t h = DecimalOrZero(heightText);
    // Both sizes must exceed their limit: 320*240 is FreeSize, 321*241 is Fixed.
    if (w <= 320 || h <= 240) {
        return {ScreenRequest::Kind::FreeSize, 0, 0};
    }
    // The cut to the screen is made in 64 bits before the cast, so a huge number cannot overflow.
    // With 1920 and 1040 available, 3000*2000 becomes 1920 x 1040.
    return {ScreenRequest::Kind::Fixed, static_cast<int>(std::min<std::int64_t>(w, sw)),
            static_cast<int>(std::min<std::int64_t>(h, workHeight))};
}

std::optional<ClientCommand> ParseClientCommand(const std::string& url) {
    if (url.find(kClientCommandMarker) == std::string::npos) {
        return std::nullopt;
    }
    return ClientCommand{app::ReadParamValue(url, "screen"), app::ReadParamValue(url, "server"),
                         app::ReadParamValue(url, "playername"),
                         app::ReadParamValue(url, "restart"), app::ReadParamValue(url, "account")};
}

GameNavigation ClassifyGameNavigation(const std::string& url, const app::BuildProfile& profile) {
    // An empty marker would be found in every address, hence the empty checks. The login marker is
    // tested first and wins when an address holds both.
    if (!profile.GameLoginPageMarker.empty() &&
        url.find(profile.GameLoginPageMarker) != std::string::npos) {
        return {GameNavigation::Kind::BackToLogin, {}};
    }
    if (!profile.GameBootPage.empty() && url.find(profile.GameBootPage) != std::string::npos) {
        return {GameNavigation::Kind::GameBoot, app::ReadParamValue(url, "zoneid")};
    }
    return {};
}

}  // namespace hxz::game
