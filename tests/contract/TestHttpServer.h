// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: one thread accepts, one thread
// per connection answers through the route function, every answer closes its connection.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hxz::testing {

#ifdef _WIN32
using SocketHandle = SOCKET;
constexpr SocketHandle kNoSocket = INVALID_SOCKET;
inline void CloseSocket(SocketHandle s) {
    closesocket(s);
}
constexpr int kSendFlags = 0;
#else
using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;
inline void CloseSocket(SocketHandle s) {
    close(s);
}
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

// Whether the socket has something to read (or was closed) within the milliseconds.
inline bool Readable(SocketHandle s, int milliseconds) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{0, milliseconds * 1000};
    return select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &wait) > 0;
}

// One accepted connection, as the route function sees it.
class HttpConnection {
public:
    HttpConnection(SocketHandle s, const std::atomic<bool>& stopping)
        : socket_(s), stopping_(stopping) {}

    // Sends all bytes; false once the peer is gone or the server stops.
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            if (stopping_) {
                return false;
            }
            const int n = send(socket_, bytes.data(), static_cast<int>(bytes.size()), kSendFlags);
            if (n <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // A whole response with a Content-Length.
    bool Respond(int status, const std::string& reason, const std::string& body,
                 const std::string& extraHeaders = "") {
        return Send("HTTP/1.1 " + std::to_string(status) + " " + reason +
                    "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body);
    }
    // Waits until the client closes the connection or the server stops.
    // Until the client closes the connection, the server stops, or ten seconds pass: Wine's
    // WinINet keeps the socket of a request aborted from another thread open, with its read
    // still blocked, so the server's own close is what ends that read there.
    void WaitForClose() {
        char scratch[4096];
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stopping_ && std::chrono::steady_clock::now() < giveUp) {
            if (Readable(socket_, 20) && recv(socket_, scratch, sizeof scratch, 0) <= 0) {
                return;
            }
        }
    }

private:
    SocketHandle socket_;
    const std::atomic<bool>& stopping_;
};

class TestHttpServer {
public:
    // Called with the request's path and its full header text.
    using Route = std::function<void(const std::string& path, const std::string& head,
                                     HttpConnection& connection)>;

    explicit TestHttpServer(Route route) : route_(std::move(route)) {
#ifdef _WIN32
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
#endif
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (listener_ == kNoSocket ||
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 16) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("the test server cannot listen");
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    ~TestHttpServer() {
        stopping_ = true;
        acceptor_.join();
        for (std::thread& worker : workers_) {
            worker.join();
        }
        CloseSocket(listener_);
#ifdef _WIN32
        WSACleanup();
#endif
    }
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    std::uint16_t Port() const {
        return port_;
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Paths requested so far, in order of arrival.
    std::vector<std::string> Requests() const {
        std::lock_guard lock(lock_);
        return requests_;
    }

    // A loopback port with nobody listening on it.
    static std::uint16_t RefusingPort() {
        SocketHandle s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
        CloseSocket(s);
        return ntohs(address.sin_port);
    }

private:
    void AcceptLoop() {
        while (!stopping_) {
            if (!Readable(listener_, 20)) {
                continue;
            }
            const SocketHandle client = accept(listener_, nullptr, nullptr);
            if (client == kNoSocket) {
                continue;
            }
            workers_.emplace_back([this, client] { Serve(client); });
        }
    }

    void Serve(SocketHandle client) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
            if (!Readable(client, 20)) {
                continue;
            }
            const int n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            head.append(buffer, static_cast<std::size_t>(n));
        }
        const std::size_t start = head.find(' ');
        const std::size_t end = start == std::string::npos ? start : head.find(' ', start + 1);
        if (end != std::string::npos) {
            const std::string path = head.substr(start + 1, end - start - 1);
            {
                std::lock_guard lock(lock_);
                requests_.push_back(path);
            }
            HttpConnection connection(client, stopping_);
            route_(path, head, connection);
        }
#ifdef _WIN32
        shutdown(client, SD_SEND);
#else
        shutdown(client, SHUT_WR);
#endif
        CloseSocket(client);
    }

    Route route_;
    SocketHandle listener_ = kNoSocket;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> workers_;  // only the acceptor adds; joined after it ends
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
};

}  // namespace hxz::testing
