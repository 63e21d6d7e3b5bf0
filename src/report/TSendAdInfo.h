// The ad report: the machine's MAC text sent once per start to the promoter's report address.
#pragma once

#include <stop_token>
#include <string>

namespace hxz::app {
class DiagnosticLog;
class Context;
}  // namespace hxz::app

namespace hxz::platform {
class HttpClient;
}

namespace hxz::report {

class ReportThreads;

class TSendAdInfo {
public:
    // Keeps copies of the address and the MAC text; the client and the log outlive the thread.
    TSendAdInfo(platform::HttpClient& http, const app::DiagnosticLog& log, std::string adReportUrl,
                std::string macText);

    // The thread body: one GET of the address followed by the MAC text when an address is
    // set, logged before and after. The reply is logged, never interpreted.
    void Execute(std::stop_token stop) const;

private:
    platform::HttpClient& http_;
    const app::DiagnosticLog& log_;
    std::string adReportUrl_;
    std::string macText_;
};

// Starts the ad report on the launcher's reporting threads with the values read now.
void StartSendAdInfo(app::Context& context, ReportThreads& threads);

}  // namespace hxz::report
