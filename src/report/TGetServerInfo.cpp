/*
 * Turns an address format and a zone into one HTTP GET and picks a name out of the XML reply.
 * StartGetServerInfo builds the lookup on the calling thread, and a worker runs a copy of it.
 * Execute formats the address, fetches it and passes the body to ServerNameFromReply. A step that
 * fails returns nullopt, and then nothing is posted to the interface thread.
 */
#include "report/TGetServerInfo.h"

#include <cstdint>
#include <utility>

#include "app/BuildProfile.h"
#include "app/Context.h"
#include "app/Text.h"
#include "platform/Http.h"
#include "platform/Ui.h"
#include "platform/Xml.h"
#include "report/ReportThreads.h"

namespace hxz::report {

std::string ChooseServerInfoFormat(const std::string& updateServerInfoUrl,
                                   const std::string& profileFormat) {
    // Only the test trims: a non-blank address is returned with any blanks around it.
    return app::TrimBlanks(updateServerInfoUrl).empty() ? profileFormat : updateServerInfoUrl;
}

std::optional<std::string> FormatServerInfoUrl(std::string_view format, std::string_view zone) {
    std::string out;
    bool zoneUsed = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        // A '%' that ends the format reads as '\0' here and so is refused below.
        const char next = i + 1 < format.size() ? format[i + 1] : '\0';
        if (next == '%') {
            out += '%';
        } else if (next == 's' && !zoneUsed) {
            // With zone "7", "a%%b=%s" becomes "a%b=7". The zone goes in without URL escaping, and
            // a '%' inside it is not scanned again.
            out += zone;
            zoneUsed = true;
        } else {
            return std::nullopt;
        }
        // Together with the loop's own increment this steps over both characters of the pair.
        ++i;
    }
    return out;
}

std::optional<std::string> ServerNameFromReply(platform::XmlParser& xml, const std::string& reply,
                                               const std::string& zone) {
    const std::optional<platform::XmlElement> root = xml.Parse(reply);
    if (!root) {
        return std::nullopt;
    }
    const platform::XmlElement* code = root->Child("code");
    if (code == nullptr) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> codeValue = app::ParseInteger(app::TrimBlanks(code->text));
    // For zone "12" the codes 1 and 12 pass and 5 does not; for zone "abc" the codes 1 and -1
    // pass.
    const std::int64_t zoneValue = app::ParseInteger(zone).value_or(-1);
    if (!codeValue || (*codeValue != 1 && *codeValue != zoneValue)) {
        return std::nullopt;
    }
    const platform::XmlElement* name = root->Child("server_name");
    // The text is not trimmed, so a name made of blanks still counts as a name.
    if (name == nullptr || name->text.empty()) {
        return std::nullopt;
    }
    return name->text;
}

TGetServerInfo::TGetServerInfo(platform::HttpClient& http, platform::XmlParser& xml,
                               std::string format, std::string zone)
    : http_(http), xml_(xml), format_(std::move(format)), zone_(std::move(zone)) {}

std::optional<std::string> TGetServerInfo::Execute(std::stop_token stop) const {
    if (app::TrimBlanks(format_).empty()) {
        return std::nullopt;
    }
    const std::optional<std::string> url = FormatServerInfoUrl(format_, zone_);
    if (!url) {
        return std::nullopt;
    }
    platform::HttpRequest request;
    request.url = *url;
    request.sizeLimit = kReplyLimit;
    request.stop = std::move(stop);
    const platform::HttpResponse response = http_.Get(request);
    if (!response.Ok()) {
        return std::nullopt;
    }
    return ServerNameFromReply(xml_, response.body, zone_);
}

void StartGetServerInfo(app::Context& context, ReportThreads& threads,
                        const std::string& serverInfoUrl, const std::string& zone,
                        std::function<void(const std::string&)> apply) {
    // The strings are copied before the worker starts, but the HTTP client and the XML parser are
    // held by reference and must outlive it.
    const TGetServerInfo thread(
        context.platform.http, context.platform.xml,
        ChooseServerInfoFormat(serverInfoUrl, context.profile.ServerInfoUrlFormat), zone);
    platform::Application* ui = &context.platform.app;
    threads.Start([thread, ui, apply = std::move(apply)](std::stop_token stop) {
        if (std::optional<std::string> name = thread.Execute(std::move(stop))) {
            // The posted call owns copies of apply and the name, since the worker may have ended
            // before it runs.
            ui->Post([apply, name = std::move(*name)] { apply(name); });
        }
    });
}

}  // namespace hxz::report
