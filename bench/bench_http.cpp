// HTTP download over loopback: the launcher's HTTP client against the curl command line, both
// fetching the same 100 MiB body from one server in the same run.
//
//   bench_http [--runs N] [--megabytes M] [--no-length] [--check]
//
// --no-length sends the body without a Content-Length, ended by closing the connection.
// Each round fetches once with each; the figures are the medians of the rounds. Goal: the
// client's throughput at least 0.9x curl's (see Goal.h for the goal line and --check).
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Goal.h"
#include "TestHttpServer.h"
#include "platform/gtk/HttpClient.h"

extern "C" char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Seconds for `curl -s -o /dev/null url`; negative when curl failed.
double TimeCurl(const std::string& url) {
    std::vector<std::string> words = {"curl", "-s", "-f", "-o", "/dev/null", url};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(child, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    hxz::bench::Goals goals(argc, argv);
    int runs = 5;
    std::size_t megabytes = 100;
    bool announceLength = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-length") == 0) {
            announceLength = false;
        } else if (i + 1 < argc && std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (i + 1 < argc && std::strcmp(argv[i], "--megabytes") == 0) {
            megabytes = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        }
    }
    const std::string body(megabytes * 1024 * 1024, 'x');
    hxz::testing::TestHttpServer server([&body, announceLength](const std::string&,
                                                                const std::string&,
                                                                hxz::testing::HttpConnection& c) {
        const std::string length =
            announceLength ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : "";
        if (c.Send("HTTP/1.1 200 OK\r\n" + length + "Connection: close\r\n\r\n")) {
            c.Send(body);
        }
    });
    const std::string url = server.Url("/body");
    hxz::platform::gtk::CurlHttpClient client;

    std::vector<double> ours;
    std::vector<double> theirs;
    for (int round = 0; round < runs; ++round) {
        hxz::platform::HttpRequest request;
        request.url = url;
        const auto start = Clock::now();
        const hxz::platform::HttpResponse response = client.Get(request);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!response.Ok() || response.body.size() != body.size()) {
            std::fprintf(stderr, "HttpClient failed: %s\n", response.error.c_str());
            return 1;
        }
        ours.push_back(seconds);
        const double curlSeconds = TimeCurl(url);
        if (curlSeconds < 0) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        theirs.push_back(curlSeconds);
    }
    const double mib = static_cast<double>(body.size()) / (1024.0 * 1024.0);
    const double oursRate = mib / Median(ours);
    const double curlRate = mib / Median(theirs);
    std::printf("body %.0f MiB%s, %d rounds (medians)\n", mib,
                announceLength ? "" : " without Content-Length", runs);
    std::printf("HttpClient  %8.1f MiB/s\n", oursRate);
    std::printf("curl        %8.1f MiB/s\n", curlRate);
    std::printf("ratio       %8.2fx\n", oursRate / curlRate);
    goals.AtLeast(announceLength ? "http_vs_curl" : "http_vs_curl_no_length", oursRate / curlRate,
                  0.9, "x");
    return goals.ExitCode();
}
