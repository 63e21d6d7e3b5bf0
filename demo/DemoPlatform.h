// The local demo platform: the login host and the download host the demo build talks to.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Release.h"

namespace demo {

// Longest time any test page may hold a connection.
inline constexpr std::chrono::milliseconds kMaxHold{600'000};

// One line per answered request: time, host:port, method, target, status[, note].
class RequestLog {
public:
    // An empty path writes to stderr. Throws std::runtime_error when the file cannot be opened.
    explicit RequestLog(const std::string& path);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // status 0 means the connection was closed without an answer.
    void Write(std::string_view hostPort, std::string_view method, std::string_view target,
               int status, std::string_view note);

private:
    std::mutex mutex_;
    std::FILE* file_;
    bool owned_;
};

// How often each path was requested since start (or since the last reset).
class RequestCounts {
public:
    void Add(const std::string& path);
    // One "path count" line per path, sorted by path; optionally clears the counts afterwards.
    std::string Report(bool reset);

private:
    std::mutex mutex_;
    std::map<std::string, unsigned long> counts_;
};

// Connections that test pages keep open. Each hold ends when its time passes, when the server
// stops, when the client hangs up, or when too many holds pile up (the oldest gives way), so held
// connections can never starve the workers that serve ordinary pages.
class HoldBoard {
public:
    enum class End { Elapsed, Stopping, PeerGone, Evicted };

    explicit HoldBoard(std::size_t maxHolds) : maxHolds_(maxHolds) {}

    // Blocks the calling worker. socket is the connection's descriptor, or -1 if unknown
    // (then a hung-up client is not noticed).
    End Hold(std::chrono::milliseconds duration, int socket);
    // Ends every hold at once; later holds end immediately.
    void Stop();

private:
    struct Entry {
        bool evicted = false;
    };
    std::mutex mutex_;
    std::condition_variable wake_;
    std::list<std::shared_ptr<Entry>> holds_;
    std::size_t maxHolds_;
    bool stopping_ = false;
};

const char* HoldEndName(HoldBoard::End end);

// The descriptor of the connection a request arrived on, or -1.
int FindConnectionSocket(const httplib::Request& req);

// Shared state of both hosts.
struct Platform {
    explicit Platform(const std::string& logPath) : log(logPath) {}
    RequestLog log;
    RequestCounts counts;
    HoldBoard holds{kHoldLimit};
    // The new program the download host offers; none unless one was published.
    Release release;
    // Bytes a second at which the download host sends the new program; 0 sends at once.
    std::uint64_t releaseRate = 0;
    // The installed Flash version the check page reports as too old; with none it reports the
    // player as recent and stays on its address.
    bool flashTooOld = false;
    std::string flashVersion;
    std::string flashDetail;
    // The game page draws its scene once and then stays still (no timer in the page).
    bool stillGame = false;
    // One line per ad report received; none are written without it.
    std::unique_ptr<RequestLog> reportLog;

    static constexpr std::size_t kHoldLimit = 48;
    static constexpr std::size_t kWorkersPerHost = 64;
};

// "127.0.0.1:8072" or "[::1]:8072".
std::string HostPort(const std::string& address, int port);

// Installs the pages, the request log and the counting on a server.
void SetupLoginHost(httplib::Server& server, Platform& platform, std::string hostPort);
void SetupDownloadHost(httplib::Server& server, Platform& platform, std::string hostPort);

}  // namespace demo
