/*
 * Sends one GET for the report address with the MAC text joined on, between two log lines.
 * StartSendAdInfo copies both strings on the calling thread, and a worker runs Execute on its own
 * copy of the object. The HTTP client and the log are held by reference, so the worker must end
 * before they do.
 */
#include "report/TSendAdInfo.h"

#include <utility>

#include "app/Context.h"
#include "app/Log.h"
#include "app/Text.h"
#include "platform/Http.h"
#include "report/ReportThreads.h"

namespace hxz::report {

TSendAdInfo::TSendAdInfo(platform::HttpClient& http, const app::DiagnosticLog& log,
                         std::string adReportUrl, std::string macText)
    : http_(http), log_(log), adReportUrl_(std::move(adReportUrl)), macText_(std::move(macText)) {}

void TSendAdInfo::Execute(std::stop_token stop) const {
    // Written for a blank address too, so a run without a request also logs.
    log_.Write("sendad:" + app::CutForLog(adReportUrl_ + macText_) + ":");
    std::string reply;
    if (!app::TrimBlanks(adReportUrl_).empty()) {
        platform::HttpRequest request;
        // No separator: the address ends with whatever the MAC text follows.
        request.url = adReportUrl_ + macText_;
        request.sizeLimit = kReplyLimit;
        request.stop = std::move(stop);
        // Caught here so that the closing log line is still written; a thrown error, like a reply
        // that is not Ok, leaves reply empty.
        try {
            platform::HttpResponse response = http_.Get(request);
            if (response.Ok()) {
                reply = std::move(response.body);
            }
        } catch (...) {
        }
    }
    log_.Write("sendad:" + app::CutForLog(adReportUrl_) + ":" + app::CutForLog(reply));
}

void StartSendAdInfo(app::Context& launcher, ReportThreads& threads) {
    const TSendAdInfo thread(launcher.platform.http, launcher.log, launcher.values.AdReportUrl,
                             launcher.MacText);
    threads.Start([thread](std::stop_token stop) { thread.Execute(std::move(stop)); });
}

}  // namespace hxz::report
