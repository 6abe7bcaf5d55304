// A client of the live page on loopback, and the port a command says it serves on.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Tests/Tools/ToolsTestSupport.h"

namespace ZeltoTouch::Testing {

// A client on loopback with a small receive buffer. A server that stops answering fails the test
// in seconds instead of hanging it.
class LoopbackClient {
public:
    explicit LoopbackClient(uint16_t port) : _socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int small = 4096;
        ::setsockopt(_socket, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        const timeval patience{.tv_sec = 10, .tv_usec = 0};
        ::setsockopt(_socket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ::setsockopt(_socket, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(_socket);
            throw std::runtime_error("cannot connect to the live server");
        }
    }
    ~LoopbackClient() { ::close(_socket); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    // False once the server takes no more.
    bool send(std::string_view bytes) {
        return ::send(_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Whether the server has answered, or closed the connection, already.
    bool answered() const {
        pollfd ready{_socket, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1;
    }
    // Reads until the text holds `until` (false when the connection ends or stalls first).
    bool readUntil(const std::string& until) {
        while (_received.find(until) == std::string::npos) {
            if (!readSome()) return false;
        }
        return true;
    }
    // Reads until the server closes the connection.
    void readToEnd() {
        while (readSome()) {
        }
    }
    const std::string& received() const { return _received; }
    // The answer's status; 0 before one came.
    int status() const { return _received.starts_with("HTTP/1.1 ") ? std::atoi(_received.c_str() + 9) : 0; }

private:
    bool readSome() {
        char buffer[65536];
        const ssize_t count = ::recv(_socket, buffer, sizeof buffer, 0);
        if (count <= 0) return false;
        _received.append(buffer, static_cast<size_t>(count));
        return true;
    }

    int _socket;
    std::string _received;
};

// The command's live page, once it says where it is; 0 when it did not.
inline uint16_t livePort(ChildProcess& child) {
    std::string port;
    child.waitForOutput([&](const std::string&, const std::string& err) {
        std::smatch match;
        if (std::regex_search(err, match, std::regex("Live page: http://127\\.0\\.0\\.1:(\\d+)/\n"))) port = match[1];
        return !port.empty();
    });
    return port.empty() ? 0 : static_cast<uint16_t>(std::stoi(port));
}

}  // namespace ZeltoTouch::Testing
