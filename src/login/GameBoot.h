// What a navigation of the login browser means: a game boot taken over by the game window, a
// desktop-client boot, the login page itself, or anything else.
#pragma once

#include <string>

#include "app/BuildProfile.h"

namespace hxz::login {

struct LoginNavigation {
    enum class Kind { GameBoot, DesktopClientBoot, LoginPage, Other };
    Kind kind = Kind::Other;
    // GameBoot: the game window takes the navigation over (the login browser cancels it).
    bool takeOver = false;
    // GameBoot: the address carries the boot page, so the zone is read and the titles set.
    bool bootPage = false;
    std::string zone;
    // GameBoot taken over: the address the game window opens.
    std::string gameUrl;
};

LoginNavigation ClassifyLoginNavigation(const std::string& url, const app::BuildProfile& profile);

// The game address with the client's query appended: with ClientKind 5, an address holding
// "?" and "&" and no "exeparam_showlogin" gets "&exeparam_showlogin=5&g_ad_pm_id=" and the
// promoter id.
std::string ExtendGameUrl(const std::string& url, const app::BuildProfile& profile);

// Whether a desktop-client boot address is handed over now; started is set on the first one.
bool TakeDesktopClientBoot(const std::string& url, const app::BuildProfile& profile, bool& started);

}  // namespace hxz::login
