// Pages of the local demo platform: the login site, the game-boot page and the test pages.
#pragma once

#include <string>
#include <string_view>

namespace demo {

// Percent-encodes everything but unreserved characters, for query values.
std::string UrlEncode(std::string_view text);

// Escapes text for HTML element content and quoted attribute values.
std::string HtmlEscape(std::string_view text);

// The zone's display name, or an empty text for a zone the platform does not know.
std::string_view ZoneName(int zone);

// Parses a zone id of one to four decimal digits; 0 when the text is anything else.
int ParseZoneId(std::string_view text);

// The platform's login panel, sized for an 847 x 487 browser area. Opened with "play=ACCOUNT" in
// its address it enters the game with that account by itself, handing its "gamefault" (as
// "fault") and "back" items on to the game.
std::string LoginPage();

// The login page cut in two: the stalling page sends the head and holds back the tail.
std::string_view LoginPageHead(const std::string& page);
std::string_view LoginPageTail(const std::string& page);

// The game-boot page; both values come from the address and are escaped. It forwards to the
// game page, with passOn (already encoded "&key=value" items) after its own query.
std::string GameBootPage(std::string_view zoneId, std::string_view account,
                         std::string_view passOn = {});

// The game: a canvas scene with controls that send the launcher's client commands through
// new-window requests on client_command.html, and a link back to the login page. With back
// holding a number of milliseconds, the page goes back to the login page by itself after that
// time. Without animation the scene is drawn once and the page runs no timer.
std::string GamePage(std::string_view zoneId, std::string_view account, std::string_view back = {},
                     bool animated = true);

// What a browser that does not take client commands itself shows for one: it closes itself.
std::string ClientCommandPage();

// The desktop client's boot page.
std::string AirGameBootPage(std::string_view zoneId);

// A page that opens every kind of script dialog and a new window as it loads.
std::string DialogsPage();

// A small error page for the given status.
std::string ErrorPage(int status, std::string_view reason);

// The download host's Flash check page. With an empty downloadAddress it stays where it is
// (the player counts as recent); otherwise it goes on to that address at once.
std::string FlashCheckPage(std::string_view downloadAddress);

// The address of the Flash download on the download host, carrying the installed version
// texts as fls_v and fls_rv.
std::string FlashDownloadAddress(std::string_view hostPort, std::string_view version,
                                 std::string_view detail);

// The Flash download page the check page sends an outdated player to.
std::string FlashDownloadPage(std::string_view version, std::string_view detail);

// The server-information reply for a zone id from an address: code and server_name of a known
// zone, code 0 and an empty name for any other.
std::string ServerInfoReply(std::string_view zoneId);

}  // namespace demo
