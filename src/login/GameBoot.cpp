/*
 * Sorts an address of the login browser by searching it for the profile's marker strings,
 * case-sensitively and without parsing it as a URL. The markers are tried in a fixed order, so an
 * address holding both the game boot marker and the login page marker counts as a game boot. A
 * boot that is taken over also gets its final game address here.
 */
#include "login/GameBoot.h"

#include "app/Text.h"

namespace hxz::login {

namespace {

// An empty string is found in any text, so without the first test a blank marker in the profile
// would match every address.
bool Holds(const std::string& text, const std::string& part) {
    return !part.empty() && text.find(part) != std::string::npos;
}

}  // namespace

std::string ExtendGameUrl(const std::string& url, const app::BuildProfile& profile) {
    if (profile.ClientKind == app::GameClient::LauncherWindow &&
        url.find("exeparam_showlogin") == std::string::npos && url.find('?') != std::string::npos &&
        url.find('&') != std::string::npos) {
        return url + "&exeparam_showlogin=5&g_ad_pm_id=" + profile.GameBootPromoterId;
    }
    return url;
}

LoginNavigation ClassifyLoginNavigation(const std::string& url, const app::BuildProfile& profile) {
    LoginNavigation nav;
    if (url.empty()) {
        return nav;
    }
    if (Holds(url, profile.GameBootMarker)) {
        nav.kind = LoginNavigation::Kind::GameBoot;
        // The browser keeps the navigation when the extra query is present and the client is not
        // LauncherWindow.
        nav.takeOver = !(Holds(url, profile.GameBootExtraQuery) &&
                         profile.ClientKind != app::GameClient::LauncherWindow);
        nav.bootPage = Holds(url, profile.GameBootPage);
        if (nav.bootPage) {
            nav.zone = app::ReadParamValue(url, "zoneid");
        }
        if (nav.takeOver) {
            nav.gameUrl = ExtendGameUrl(url, profile);
        }
    } else if (Holds(url, profile.AirGameBootPage)) {
        nav.kind = LoginNavigation::Kind::DesktopClientBoot;
    } else if (Holds(url, profile.LoginPageMarker)) {
        nav.kind = LoginNavigation::Kind::LoginPage;
    }
    return nav;
}

bool TakeDesktopClientBoot(const std::string& url, const app::BuildProfile& profile,
                           bool& started) {
    // A repeated boot address gives the same false as an unrelated one.
    if (url.empty() || !Holds(url, profile.AirGameBootPage) || started) {
        return false;
    }
    started = true;
    return true;
}

}  // namespace hxz::login
