// The server-name lookup: asks the server-information endpoint for the booted zone's display
// name and shows it as the game window's title.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace hxz::app {
class Context;
}

namespace hxz::platform {
class HttpClient;
class XmlParser;
}  // namespace hxz::platform

namespace hxz::report {

class ReportThreads;

// The lookup address: the run-time address when it is not blank, else the build's format.
std::string ChooseServerInfoFormat(const std::string& updateServerInfoUrl,
                                   const std::string& profileFormat);

// The format with its "%s" replaced by zone and "%%" by "%". Nothing when the format holds any
// other conversion or a second "%s": the text comes from a server, so it never reaches printf.
std::optional<std::string> FormatServerInfoUrl(std::string_view format, std::string_view zone);

// The zone's name from a reply: the root's `server_name` text when the root's `code` is 1 or
// the zone's number (-1 for a zone that is not a number). Nothing for a reply that is not
// XML, a missing or non-numeric or non-matching `code`, or a missing or empty `server_name`.
std::optional<std::string> ServerNameFromReply(platform::XmlParser& xml, const std::string& reply,
                                               const std::string& zone);

class TGetServerInfo {
public:
    // Keeps copies of the format and the zone, so that a later boot cannot change them.
    TGetServerInfo(platform::HttpClient& http, platform::XmlParser& xml, std::string format,
                   std::string zone);

    // The thread body: the zone's name, or nothing when there is no format, the request
    // fails or the reply does not name the zone. Logs nothing.
    std::optional<std::string> Execute(std::stop_token stop) const;

private:
    platform::HttpClient& http_;
    platform::XmlParser& xml_;
    std::string format_;
    std::string zone_;
};

// Starts one lookup for zone on the reporting threads, at the address the update check learnt
// (serverInfoUrl) or the build's; a name found is handed to apply on the interface thread.
void StartGetServerInfo(app::Context& context, ReportThreads& threads,
                        const std::string& serverInfoUrl, const std::string& zone,
                        std::function<void(const std::string&)> apply);

}  // namespace hxz::report
