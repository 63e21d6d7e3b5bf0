// The game page's rules: window titles from zone and player, the client commands the page
// sends through new-window requests, and what each navigation of the page means.
#pragma once

#include <optional>
#include <string>

#include "app/BuildProfile.h"

namespace hxz::game {

// The title for zone z (not empty). zoneTitleFormat is the run's current zone format: the
// platform rules of 31kiv and 4725 replace it for the rest of the run. player is empty for a
// title set by a game boot and the player's name for one set by a client command; it follows
// a colon.
std::string ZoneTitle(std::string& zoneTitleFormat, const app::BuildProfile& profile,
                      const std::string& zone, const std::optional<std::string>& player);

// The title a game boot seen by the login browser gives: the zone format with zone z, or the
// fallback format with the game title and z when the zone format is empty.
std::string BootZoneTitle(const std::string& zoneTitleFormat, const app::BuildProfile& profile,
                          const std::string& zone);

// A window size asked for by the page.
struct ScreenRequest {
    enum class Kind {
        None,      // no screen parameter
        FreeSize,  // fixed size off, nothing else
        Full,      // maximise
        Fixed,     // the fixed size below
    };
    Kind kind = Kind::None;
    int width = 0;
    int height = 0;
};
// Reads screen for a screen sw wide with a work area workHeight high.
ScreenRequest ParseScreen(const std::string& screen, int sw, int workHeight);

struct ClientCommand {
    std::string screen;
    std::string server;
    std::string playername;
    std::string restart;
    std::string account;
};
inline constexpr const char* kClientCommandMarker = "client_command.html?";
// The command in a new-window address; nothing when it is no client command.
std::optional<ClientCommand> ParseClientCommand(const std::string& url);

// What a navigation of the game page means.
struct GameNavigation {
    enum class Kind { BackToLogin, GameBoot, Other };
    Kind kind = Kind::Other;
    std::string zone;  // GameBoot: the zoneid value, possibly empty
};
GameNavigation ClassifyGameNavigation(const std::string& url, const app::BuildProfile& profile);

}  // namespace hxz::game
