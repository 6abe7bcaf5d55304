#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ZeltoTouch::Tools {

// Where --serve listens: [ADDR:]PORT, on loopback unless an address is given.
struct ServeAddress {
    std::string host = "127.0.0.1";
    uint16_t port = 0;  // 0: any free port

    // Throws std::invalid_argument saying what is wrong.
    static ServeAddress parse(std::string_view text);
    bool isLoopback() const;
    // HOST:PORT as a URL names it, an IPv6 address in brackets.
    std::string hostAndPort() const;
};

// An address that cannot be listened at; the message names it and says why.
struct ServeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A TCP socket bound and listening at a ServeAddress, before anything serves on it: a command
// binds first, so that an address it cannot have ends it before its session starts.
class ListeningSocket {
public:
    // Throws ServeError with the system's reason when the address does not resolve or bind.
    explicit ListeningSocket(const ServeAddress& address);
    ~ListeningSocket();
    ListeningSocket(ListeningSocket&& other) noexcept;
    ListeningSocket& operator=(ListeningSocket&&) = delete;
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    int descriptor() const noexcept { return _fd; }
    // The address asked for, with the port actually bound (the free one PORT 0 picked).
    const ServeAddress& address() const noexcept { return _address; }

private:
    ServeAddress _address;
    int _fd = -1;
};

}  // namespace ZeltoTouch::Tools
