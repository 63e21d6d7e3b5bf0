// demo-platform: the login host and the download host of the demo build, on loopback only.
//
//   demo-platform [--login-port N] [--download-port N] [--bind ADDR] [--log FILE]
//                 [--report-log FILE]
//                 [--publish FILE [--version TEXT] [--policy N] [--key PEM] [--rate N]]
//                 [--old-flash VERSION[,DETAIL]] [--still-game]
//
// Port 0 picks a free port. Once both hosts listen, one line goes to stdout:
//   listening login=127.0.0.1:8072 download=127.0.0.1:8073
// SIGINT or SIGTERM stops it (exit 0); bad options exit 2, a failed listener exits 1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "DemoPlatform.h"

namespace {

// What the command line asks for. ParseOptions overwrites the defaults, and main reads the result
// once parsing has succeeded. The defaults are repeated in kUsage, so change both together. The
// policy is kept as plain text here; LoadRelease checks it, and only when a program is published,
// so a bad policy exits with 1 instead of 2.
struct Options {
    std::string bind = "127.0.0.1";
    int loginPort = 8072;
    int downloadPort = 8073;
    std::string logPath;
    std::string reportLogPath;
    std::string publish;
    std::string version = "1.0.9.0";
    std::string policy = "0";
    std::string key = HXZ_DEMO_UPDATE_KEY;
    // Empty optional means the option was not given, which differs from an option given with an
    // empty text.
    std::optional<std::string> oldFlash;
    bool stillGame = false;
    // Zero stands for "no limit", so ParseOptions refuses it as an explicit value.
    std::uint64_t rate = 0;
};

constexpr const char* kUsage =
    "usage: demo-platform [--login-port N] [--download-port N] [--bind ADDR] [--log FILE]\n"
    "  --login-port N     login host port (default 8072, 0 = any free port)\n"
    "  --download-port N  download host port (default 8073, 0 = any free port)\n"
    "  --bind ADDR        loopback address to listen on (default 127.0.0.1)\n"
    "  --log FILE         append the request log to FILE (default stderr)\n"
    "  --report-log FILE  append one line per ad report received to FILE\n"
    "  --publish FILE     offer FILE as the new launcher program, signed with --key\n"
    "  --version TEXT     version text of the published program (default 1.0.9.0)\n"
    "  --policy N         restart policy: 0 ask at exit, 1 ask now, 2 restart (default 0)\n"
    "  --key PEM          private key that signs the published program (default the demo's)\n"
    "  --rate N           the download host sends the published program at N bytes a second\n"
    "                     (default: as fast as it can)\n"
    "  --old-flash V[,D]  the Flash check page finds the player too old and sends the browser\n"
    "                     to the download with fls_v=V and fls_rv=D (e.g. 11.2.202,WIN 11)\n"
    "  --still-game       the game page draws its scene once instead of animating it\n";

// The demo serves test pages that hold connections and echo input: never off this machine.
bool IsLoopback(const std::string& address) {
    // Only numeric addresses pass: inet_pton resolves no names, so "localhost" is refused.
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Accepts a whole decimal number from 0 to 65535. from_chars stops at the first character that
// doesn't fit, so comparing end with the end of the text is what refuses "80x"; empty and
// overflowing texts fail through ec, and "-1" through the range check.
std::optional<int> ParsePort(std::string_view text) {
    int port = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

// Returns false with a message on stderr when the command line is wrong.
bool ParseOptions(int argc, char** argv, Options& options, bool& help) {
    // Arguments are taken from left to right, and a repeated option replaces the earlier value.
    // Help ends the parsing at once, so whatever follows it is not checked, while a mistake before
    // it still fails.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        bool hasValue = false;
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        }
        if (arg == "--still-game") {
            options.stillGame = true;
            continue;
        }
        // The cut is at the first equals sign, so "--version=1=2" gives the value "1=2".
        // "--still-game=1" is refused as unknown, since the flag was compared above with its whole
        // text.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        } else if (i + 1 < argc) {
            // Only a look ahead: the index moves on further down, once the name is known, so the
            // messages in between can still print argv[i] as the option.
            value = argv[i + 1];
        }
        const bool known = arg == "--login-port" || arg == "--download-port" || arg == "--bind" ||
                           arg == "--log" || arg == "--report-log" || arg == "--publish" ||
                           arg == "--version" || arg == "--policy" || arg == "--key" ||
                           arg == "--old-flash" || arg == "--rate";
        if (!known) {
            std::fprintf(stderr, "demo-platform: unknown option %s\n", argv[i]);
            return false;
        }
        if (!hasValue) {
            // The next argument is taken whatever it looks like: in "--log --bind" the log path
            // becomes "--bind".
            if (i + 1 >= argc) {
                std::fprintf(stderr, "demo-platform: %s needs a value\n", argv[i]);
                return false;
            }
            ++i;
        }
        if (arg == "--login-port" || arg == "--download-port") {
            const auto port = ParsePort(value);
            if (!port) {
                std::fprintf(stderr, "demo-platform: bad port '%.*s'\n",
                             static_cast<int>(value.size()), value.data());
                return false;
            }
            (arg == "--login-port" ? options.loginPort : options.downloadPort) = *port;
        } else if (arg == "--bind") {
            options.bind = value;
            // Checked while parsing, so a refused address exits with 2 before any socket is
            // opened.
            if (!IsLoopback(options.bind)) {
                std::fprintf(stderr,
                             "demo-platform: refusing to listen on '%s': only loopback "
                             "addresses (127.x.x.x, ::1) are allowed\n",
                             options.bind.c_str());
                return false;
            }
        } else if (arg == "--log") {
            options.logPath = value;
        } else if (arg == "--report-log") {
            options.reportLogPath = value;
        } else if (arg == "--publish") {
            options.publish = value;
        } else if (arg == "--version") {
            options.version = value;
        } else if (arg == "--policy") {
            options.policy = value;
        } else if (arg == "--rate") {
            // The target is unsigned, so from_chars accepts no minus sign. Trailing characters,
            // overflow and zero are refused as well.
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), options.rate);
            if (ec != std::errc() || end != value.data() + value.size() || options.rate == 0) {
                std::fprintf(stderr, "demo-platform: bad rate '%.*s'\n",
                             static_cast<int>(value.size()), value.data());
                return false;
            }
        } else if (arg == "--old-flash") {
            options.oldFlash = std::string(value);
        } else {
            // Just --key is left for this branch. A new option added to the known list above needs
            // its own branch before this one, or its value would replace the key.
            options.key = value;
        }
    }
    return true;
}

// Binds the server; returns the port it listens on, or -1.
int Bind(httplib::Server& server, const std::string& address, int port) {
    // With port 0 the system picks the port, and the returned number is the one way to learn it. A
    // fixed port is returned unchanged on success.
    if (port == 0)
        return server.bind_to_any_port(address);
    return server.bind_to_port(address, port) ? port : -1;
}

}  // namespace

// Runs in a fixed order: parse the options, block the signals, fill in the platform, bind both
// servers, serve each on its own thread, then wait in sigwait until a signal asks for the
// shutdown. The main thread handles no requests itself.
int main(int argc, char** argv) {
    Options options;
    bool help = false;
    if (!ParseOptions(argc, argv, options, help)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    // A client that hangs up must not kill the server with SIGPIPE. The stop signals are taken
    // by sigwait below: block them before any thread starts so that every thread inherits it.
    signal(SIGPIPE, SIG_IGN);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);  // a listener ended on its own
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        // Declared before the two servers that are set up with it, so it is destroyed after them.
        demo::Platform platform(options.logPath);
        if (!options.reportLogPath.empty()) {
            platform.reportLog = std::make_unique<demo::RequestLog>(options.reportLogPath);
        }
        // A program or key that can't be used throws here and exits with 1 before either port is
        // bound.
        if (!options.publish.empty()) {
            platform.release = demo::LoadRelease(options.publish, options.key, options.version,
                                                 options.policy, "6072");
        }
        platform.stillGame = options.stillGame;
        platform.releaseRate = options.rate;
        if (options.oldFlash) {
            const std::string& text = *options.oldFlash;
            // "11.2.202,WIN 11" has its comma at 8, giving the version "11.2.202" and the detail
            // "WIN 11". Without a comma substr(0, npos) takes the whole text as the version and
            // the detail stays empty.
            const std::size_t comma = text.find(',');
            platform.flashTooOld = true;
            platform.flashVersion = text.substr(0, comma);
            platform.flashDetail = comma == std::string::npos ? "" : text.substr(comma + 1);
        }
        httplib::Server login;
        httplib::Server download;

        // Both servers are bound before the hosts are set up, because with port 0 the host texts
        // need the port actually chosen.
        const int loginPort = Bind(login, options.bind, options.loginPort);
        if (loginPort <= 0) {
            std::fprintf(stderr, "demo-platform: cannot listen on %s\n",
                         demo::HostPort(options.bind, options.loginPort).c_str());
            return 1;
        }
        const int downloadPort = Bind(download, options.bind, options.downloadPort);
        if (downloadPort <= 0) {
            std::fprintf(stderr, "demo-platform: cannot listen on %s\n",
                         demo::HostPort(options.bind, options.downloadPort).c_str());
            return 1;
        }
        const std::string loginHost = demo::HostPort(options.bind, loginPort);
        const std::string downloadHost = demo::HostPort(options.bind, downloadPort);
        demo::SetupLoginHost(login, platform, loginHost);
        demo::SetupDownloadHost(download, platform, downloadHost);

        // stopping tells a requested end from an unexpected one. The done flags record that a
        // listener has returned, which keeps the start-up wait below from lasting forever when one
        // fails at once.
        std::atomic<bool> stopping{false};
        std::atomic<bool> loginDone{false};
        std::atomic<bool> downloadDone{false};
        // listen_after_bind blocks until its server ends. If nobody asked for that, SIGUSR1 wakes
        // the main thread out of sigwait so that the other server is shut down too. done is set
        // before the signal is sent.
        auto serve = [&stopping](httplib::Server& server, std::atomic<bool>& done) {
            server.listen_after_bind();
            done = true;
            if (!stopping)
                kill(getpid(), SIGUSR1);
        };
        std::thread loginThread(serve, std::ref(login), std::ref(loginDone));
        std::thread downloadThread(serve, std::ref(download), std::ref(downloadDone));

        // stop() only reaches a server whose accept loop runs, so announce (and later stop)
        // only once both are running.
        auto running = [](httplib::Server& server, std::atomic<bool>& done) {
            return server.is_running() || done;
        };
        while (!running(login, loginDone) || !running(download, downloadDone)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // If a listener has already ended, nothing is announced; its SIGUSR1 makes the sigwait
        // below return.
        if (!loginDone && !downloadDone) {
            std::printf("listening login=%s download=%s\n", loginHost.c_str(),
                        downloadHost.c_str());
            // Stdout is usually fully buffered when it is a pipe, so without the flush a program
            // waiting for this line might not see it until exit.
            std::fflush(stdout);
        }

        int received = 0;
        // The signals have been blocked since before the threads started, so one that arrived
        // during start-up is still pending and is taken here at once.
        sigwait(&signals, &received);
        // Must come before the stop calls; otherwise a listener ending on request would count as
        // unexpected and send SIGUSR1.
        stopping = true;
        // Release held connections first: the servers wait for their workers when they stop.
        platform.holds.Stop();
        login.stop();
        download.stop();
        // The threads use the servers and flags of this scope by reference, so both must have
        // ended before it is left. Destroying a thread that was not joined would also terminate
        // the process.
        loginThread.join();
        downloadThread.join();
        // Reported after the full shutdown, so the listener that was still working has been
        // stopped in order as well.
        if (received == SIGUSR1) {
            std::fprintf(stderr, "demo-platform: a listener stopped unexpectedly\n");
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo-platform: %s\n", e.what());
        return 1;
    }
}
