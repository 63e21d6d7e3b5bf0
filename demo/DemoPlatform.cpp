#include "DemoPlatform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "Pages.h"

namespace demo {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";

// What the logger should add for the request being answered on this worker. Handlers and the
// logger run on the same worker thread, one request after the other.
thread_local std::string tNote;
thread_local bool tUnanswered = false;

const char* Reason(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

bool PeerHungUp(int socket) {
    pollfd p{socket, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Reads "ms" from the query: decimal milliseconds, capped at kMaxHold; fallback otherwise.
std::chrono::milliseconds HoldTime(const httplib::Request& req,
                                   std::chrono::milliseconds fallback) {
    if (!req.has_param("ms"))
        return fallback;
    const std::string text = req.get_param_value("ms");
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range && !text.empty() && text[0] != '-') {
        return kMaxHold;
    }
    if (ec != std::errc() || end != text.data() + text.size())
        return fallback;
    return std::clamp(std::chrono::milliseconds(value), std::chrono::milliseconds(0), kMaxHold);
}

int PortOf(const sockaddr_storage& addr) {
    if (addr.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
    }
    if (addr.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    }
    return -1;
}

// Closes the connection without a byte of answer: the worker's own write then fails quietly.
void HangUp(int socket, httplib::Response& res) {
    if (socket >= 0) {
        ::shutdown(socket, SHUT_RDWR);
        tUnanswered = true;
    } else {
        res.status = 503;
    }
}

// Aborts the connection with a TCP reset instead of an answer. The worker keeps its descriptor
// number, which now names /dev/null (swapped in one step, so no other thread can get that number
// meanwhile); closing the last reference to the socket with a zero linger time sends the reset.
void ResetConnection(int socket, httplib::Response& res) {
    const int keep = socket >= 0 ? ::dup(socket) : -1;
    const int null = keep >= 0 ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
    if (null < 0 || ::dup2(null, socket) < 0) {
        if (keep >= 0)
            ::close(keep);
        if (null >= 0)
            ::close(null);
        HangUp(socket, res);
        return;
    }
    ::close(null);
    const linger abort{1, 0};
    ::setsockopt(keep, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(keep);
    tUnanswered = true;
    tNote = "reset";
}

// Headers and the first headLength bytes of the page, then silence until the hold ends; only a
// hold that ran its full time sends the rest.
void StallPage(Platform& platform, const httplib::Request& req, httplib::Response& res,
               std::string page, std::size_t headLength) {
    const auto hold = HoldTime(req, kMaxHold);
    const int socket = FindConnectionSocket(req);
    auto shared = std::make_shared<const std::string>(std::move(page));
    headLength = std::min(headLength, shared->size());
    res.set_content_provider(shared->size(), kHtml,
                             [&platform, shared, headLength, hold, socket](
                                 size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) {
                                     if (!sink.write(shared->data(), headLength))
                                         return false;
                                     const HoldBoard::End end = platform.holds.Hold(hold, socket);
                                     tNote = HoldEndName(end);
                                     // Anything but the elapsed time drops the connection
                                     // unfinished.
                                     return end == HoldBoard::End::Elapsed;
                                 }
                                 const std::string_view rest =
                                     std::string_view(*shared).substr(offset);
                                 return sink.write(rest.data(), rest.size());
                             });
}

// The server faults a page can be asked for with "fault": "reset" (the connection is reset
// without an answer), "stall" (half the page, then silence) or "500" (an internal error).
// Returns false, serving nothing, for no fault or an unknown one.
bool ServeFault(Platform& platform, const httplib::Request& req, httplib::Response& res,
                const std::function<std::string()>& page,
                const std::function<std::size_t(const std::string&)>& headOf) {
    const std::string fault = req.get_param_value("fault");
    if (fault == "reset") {
        ResetConnection(FindConnectionSocket(req), res);
        return true;
    }
    if (fault == "stall") {
        std::string text = page();
        const std::size_t head = headOf(text);
        StallPage(platform, req, res, std::move(text), head);
        return true;
    }
    if (fault == "500") {
        res.status = 500;
        return true;
    }
    return false;
}

std::size_t LoginHeadLength(const std::string& page) {
    return LoginPageHead(page).size();
}

// A stalled game page shows its frame but never gets its script.
std::size_t GameHeadLength(const std::string& page) {
    const std::size_t script = page.find("<script>");
    return script == std::string::npos ? page.size() / 2 : script;
}

// The query items the login page hands on to the game: the game page's fault and its return.
std::string GameQuery(const httplib::Request& req) {
    std::string query;
    for (const char* key : {"fault", "back"}) {
        if (req.has_param(key))
            query += std::string("&") + key + '=' + UrlEncode(req.get_param_value(key));
    }
    return query;
}

void SetupCommon(httplib::Server& server, Platform& platform, std::string hostPort) {
    // The library takes ownership of the queue it is handed.
    server.new_task_queue = [] { return new httplib::ThreadPool(Platform::kWorkersPerHost); };
    // Idle browser connections give their worker back soon, and stopping does not wait long.
    server.set_keep_alive_timeout(2);
    // Every answer is fresh, so a browser refresh reaches the server and is counted.
    server.set_default_headers({{"Cache-Control", "no-cache, no-store, must-revalidate"},
                                {"Pragma", "no-cache"},
                                {"Expires", "0"}});
    server.set_pre_routing_handler([&platform](const httplib::Request& req, httplib::Response&) {
        tNote.clear();
        tUnanswered = false;
        if (req.path != "/hxz/login/count")
            platform.counts.Add(req.path);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty() || tUnanswered) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            res.set_content(ErrorPage(res.status, Reason(res.status)), kHtml);
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_logger([&platform, hostPort](const httplib::Request& req,
                                            const httplib::Response& res) {
        platform.log.Write(hostPort, req.method, req.target, tUnanswered ? 0 : res.status, tNote);
        tNote.clear();
        tUnanswered = false;
    });
}

}  // namespace

RequestLog::RequestLog(const std::string& path) : file_(stderr), owned_(false) {
    if (!path.empty()) {
        file_ = std::fopen(path.c_str(), "a");
        if (file_ == nullptr)
            throw std::runtime_error("cannot open log file " + path);
        owned_ = true;
    }
}

RequestLog::~RequestLog() {
    if (owned_)
        std::fclose(file_);
}

void RequestLog::Write(std::string_view hostPort, std::string_view method, std::string_view target,
                       int status, std::string_view note) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    // Keep one request on one line of plain fields: blanks, controls and non-ASCII bytes
    // are written percent-encoded.
    auto field = [](std::string_view text) {
        std::string out;
        for (unsigned char c : text) {
            if (c <= 0x20 || c >= 0x7f) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out.empty() ? std::string("-") : out;
    };

    std::string line = stamp;
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03d ", static_cast<int>(millis));
    line += ms;
    line += field(hostPort) + ' ' + field(method) + ' ' + field(target) + ' ';
    line += status > 0 ? std::to_string(status) : std::string("-");
    if (!note.empty())
        line += ' ' + field(note);
    line += '\n';

    std::lock_guard lock(mutex_);
    std::fputs(line.c_str(), file_);
    std::fflush(file_);
}

void RequestCounts::Add(const std::string& path) {
    std::lock_guard lock(mutex_);
    ++counts_[path];
}

std::string RequestCounts::Report(bool reset) {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& [path, count] : counts_) {
        out += path + ' ' + std::to_string(count) + '\n';
    }
    if (reset)
        counts_.clear();
    return out;
}

HoldBoard::End HoldBoard::Hold(std::chrono::milliseconds duration, int socket) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::min(duration, kMaxHold);
    auto entry = std::make_shared<Entry>();

    std::unique_lock lock(mutex_);
    if (stopping_)
        return End::Stopping;
    if (holds_.size() >= maxHolds_) {
        holds_.front()->evicted = true;
        holds_.pop_front();
        wake_.notify_all();
    }
    holds_.push_back(entry);

    End end = End::Elapsed;
    for (;;) {
        if (stopping_) {
            end = End::Stopping;
            break;
        }
        if (entry->evicted) {
            end = End::Evicted;
            break;
        }
        if (socket >= 0 && PeerHungUp(socket)) {
            end = End::PeerGone;
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline)
            break;
        // Wake now and then to notice a client that hung up.
        wake_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(100)));
    }
    if (!entry->evicted)
        holds_.remove(entry);
    return end;
}

void HoldBoard::Stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
}

const char* HoldEndName(HoldBoard::End end) {
    switch (end) {
        case HoldBoard::End::Elapsed:
            return "held=elapsed";
        case HoldBoard::End::Stopping:
            return "held=stopping";
        case HoldBoard::End::PeerGone:
            return "held=client-gone";
        case HoldBoard::End::Evicted:
            return "held=evicted";
    }
    return "held";
}

int FindConnectionSocket(const httplib::Request& req) {
    // The library does not hand the connection to handlers; find it among our descriptors by
    // its two port numbers (unique on the loopback addresses we serve).
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        auto [end, parseError] = std::from_chars(name.data(), name.data() + name.size(), fd);
        if (parseError != std::errc() || end != name.data() + name.size())
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0)
            continue;
        if (PortOf(local) != req.local_port)
            continue;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        if (PortOf(peer) == req.remote_port)
            return fd;
    }
    return -1;
}

std::string HostPort(const std::string& address, int port) {
    if (address.find(':') != std::string::npos)
        return '[' + address + "]:" + std::to_string(port);
    return address + ':' + std::to_string(port);
}

void SetupLoginHost(httplib::Server& server, Platform& platform, std::string hostPort) {
    SetupCommon(server, platform, std::move(hostPort));

    server.Get("/hxz/login/index.php",
               [&platform](const httplib::Request& req, httplib::Response& res) {
                   if (!ServeFault(platform, req, res, LoginPage, LoginHeadLength))
                       res.set_content(LoginPage(), kHtml);
               });

    server.Get("/hxz/zelkor_gameboot.php", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(GameBootPage(req.get_param_value("zoneid"), req.get_param_value("account"),
                                     GameQuery(req)),
                        kHtml);
    });

    server.Get("/hxz/game.php", [&platform](const httplib::Request& req, httplib::Response& res) {
        const std::string zone = req.get_param_value("zoneid");
        const std::string account = req.get_param_value("account");
        const std::string back = req.get_param_value("back");
        auto page = [&] { return GamePage(zone, account, back, !platform.stillGame); };
        if (!ServeFault(platform, req, res, page, GameHeadLength))
            res.set_content(page(), kHtml);
    });

    server.Get("/hxz/client_command.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(ClientCommandPage(), kHtml);
    });

    server.Get("/hxz/zelkor_airgameboot.php",
               [](const httplib::Request& req, httplib::Response& res) {
                   res.set_content(AirGameBootPage(req.get_param_value("qid")), kHtml);
               });

    // Headers and the first half of the login page, then silence until the time passes.
    server.Get("/hxz/login/stall.php",
               [&platform](const httplib::Request& req, httplib::Response& res) {
                   std::string page = LoginPage();
                   const std::size_t head = LoginPageHead(page).size();
                   StallPage(platform, req, res, std::move(page), head);
               });

    // Reads the request and never answers: the connection is dropped when the hold ends.
    server.Get("/hxz/login/never.php",
               [&platform](const httplib::Request& req, httplib::Response& res) {
                   const int socket = FindConnectionSocket(req);
                   tNote = HoldEndName(platform.holds.Hold(HoldTime(req, kMaxHold), socket));
                   HangUp(socket, res);
               });

    server.Get("/hxz/login/slow.php",
               [&platform](const httplib::Request& req, httplib::Response& res) {
                   const int socket = FindConnectionSocket(req);
                   const HoldBoard::End end =
                       platform.holds.Hold(HoldTime(req, std::chrono::seconds(3)), socket);
                   tNote = HoldEndName(end);
                   if (end == HoldBoard::End::Elapsed) {
                       res.set_content(LoginPage(), kHtml);
                   } else {
                       HangUp(socket, res);
                   }
               });

    server.Get("/hxz/login/404.php",
               [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.Get("/hxz/login/500.php",
               [](const httplib::Request&, httplib::Response& res) { res.status = 500; });

    server.Get("/hxz/login/dialogs.php", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(DialogsPage(), kHtml);
    });

    // The login page reports mouse presses here; the counting is all they are for.
    for (const char* path : {"/hxz/login/rclick", "/hxz/login/lclick"}) {
        server.Get(path, [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    }

    server.Get(
        "/hxz/login/count", [&platform](const httplib::Request& req, httplib::Response& res) {
            res.set_content(platform.counts.Report(req.get_param_value("reset") == "1"), kText);
        });
}

void SetupDownloadHost(httplib::Server& server, Platform& platform, std::string hostPort) {
    SetupCommon(server, platform, hostPort);

    // Without a published release the version file is empty, which the launcher takes as a
    // parameter error and carries on.
    const Release& release = platform.release;
    server.Get("/hxzloginexeweb/6072/loginver.html",
               [&release, hostPort](const httplib::Request&, httplib::Response& res) {
                   res.set_content(release.published ? VersionLine(release, hostPort) : "", kText);
               });
    if (release.published) {
        const std::uint64_t rate = platform.releaseRate;
        server.Get(kReleasePath, [&release, rate](const httplib::Request&, httplib::Response& res) {
            if (rate == 0) {
                res.set_content(release.bytes, "application/octet-stream");
                return;
            }
            // Paced in twentieths of a second, with the length announced, so that a client's
            // progress shows the download going on.
            const auto start = std::make_shared<std::chrono::steady_clock::time_point>();
            const std::size_t piece = std::max<std::uint64_t>(1, rate / 20);
            res.set_content_provider(
                release.bytes.size(), "application/octet-stream",
                [&release, rate, start, piece](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset == 0) {
                        *start = std::chrono::steady_clock::now();
                    }
                    std::this_thread::sleep_until(
                        *start + std::chrono::microseconds(offset * 1'000'000ull / rate));
                    const std::size_t n = std::min(piece, release.bytes.size() - offset);
                    return sink.write(release.bytes.data() + offset, n);
                });
        });
        server.Get(std::string(kReleasePath) + "\\.sig",
                   [&release](const httplib::Request&, httplib::Response& res) {
                       res.set_content(release.statement, "text/plain; charset=utf-8");
                   });
    }
    // The launcher's ad report: the MAC text arrives as the value of the address's last key.
    server.Get("/report/adinfo.php",
               [&platform, hostPort](const httplib::Request& req, httplib::Response& res) {
                   const std::string mac = req.get_param_value("mac");
                   tNote = "mac=" + mac;
                   if (platform.reportLog)
                       platform.reportLog->Write(hostPort, req.method, req.target, 200, tNote);
                   res.set_content("ok", kText);
               });
    server.Get("/report/serverinfo.php", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(ServerInfoReply(req.get_param_value("zoneid")), "text/xml; charset=utf-8");
    });
    const std::string download =
        platform.flashTooOld
            ? FlashDownloadAddress(hostPort, platform.flashVersion, platform.flashDetail)
            : std::string();
    server.Get("/checkflashver/hxz_checkflashver.php",
               [download](const httplib::Request&, httplib::Response& res) {
                   res.set_content(FlashCheckPage(download), kHtml);
               });
    server.Get("/flash/install_flash_player.php", [](const httplib::Request& req,
                                                     httplib::Response& res) {
        res.set_content(
            FlashDownloadPage(req.get_param_value("fls_v"), req.get_param_value("fls_rv")), kHtml);
    });
}

}  // namespace demo
