/*
 * Parses a --serve address of the form [ADDR:]PORT and opens a TCP socket listening on it. parse()
 * splits the text at the last colon, strips the brackets from an IPv6 host and checks the port.
 * The constructor resolves the host, then binds and listens on the first candidate address that
 * works. It then reads back the bound port, so that port 0 reports the port the kernel picked. The
 * object owns the descriptor and closes it on destruction; a move leaves the source holding -1.
 */
#include "Tools/Inspect/ListeningSocket.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

#include "Host/Format.h"

namespace ZeltoTouch::Tools {
namespace {

// Connections the kernel holds for us while every worker is busy; they take no descriptor.
constexpr int kBacklog = 128;

// Returns 0 when getsockname fails, and reads the port from the IPv6 or IPv4 structure according
// to the family.
uint16_t boundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

}  // namespace

ServeAddress ServeAddress::parse(std::string_view text) {
    ServeAddress address;
    std::string_view port = text;
    // The last colon is used, so "[::1]:8080" gives host "::1" and port 8080. Text without any
    // colon is a bare port and keeps the default host.
    if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        std::string_view host = text.substr(0, colon);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        if (host.empty()) throw std::invalid_argument(format("no address before the port in \"%s\"", text));
        address.host = host;
        port = text.substr(colon + 1);
    }
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The whole text must be digits: "80x" fails because parsing stops at x, and "70000" fails the
    // range check.
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || number > 65535) {
        throw std::invalid_argument(format("\"%s\" is no port number (0 to 65535; 0 picks a free one)", port));
    }
    address.port = static_cast<uint16_t>(number);
    return address;
}

bool ServeAddress::isLoopback() const {
    // Decided by the name alone, without resolving it.
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

std::string ServeAddress::hostAndPort() const {
    // Any colon marks an IPv6 host: "::1" with port 8080 gives "[::1]:8080".
    const bool ipv6 = host.find(':') != std::string::npos;
    return format("%s%s%s:%u", ipv6 ? "[" : "", host, ipv6 ? "]" : "", port);
}

ListeningSocket::ListeningSocket(const ServeAddress& address) : _address(address) {
    const auto failure = [&](std::string_view reason) {
        return ServeError(format("Cannot serve the live page at %s: %s", address.hostAndPort(), reason));
    };
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV is set because the port is always numeric, so no service lookup takes place.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found)) {
        // EAI_SYSTEM means the reason is in errno, not in gai_strerror.
        throw failure(error == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(error));
    }
    // Frees the address list on every exit, including the throws below.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    // Reported when the resolver returns no candidates at all.
    int error = EADDRNOTAVAIL;
    // The first address that can be had: "localhost" may name an IPv6 address this machine lacks.
    for (const addrinfo* candidate = found; candidate && _fd < 0; candidate = candidate->ai_next) {
        // SOCK_CLOEXEC keeps the descriptor from being inherited by programs this process execs.
        const int fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        // A restart may bind the port again at once; a second listener still cannot.
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 && ::listen(fd, kBacklog) == 0) {
            _fd = fd;
        } else {
            error = errno;
            ::close(fd);
        }
    }
    // Reports the failure of the last candidate that was tried.
    if (_fd < 0) throw failure(std::strerror(error));
    // Replaces a requested port of 0 with the port actually bound.
    _address.port = boundPort(_fd);
}

ListeningSocket::~ListeningSocket() {
    if (_fd >= 0) ::close(_fd);
}

// The exchange leaves the source at -1, so its destructor closes nothing.
ListeningSocket::ListeningSocket(ListeningSocket&& other) noexcept
    : _address(std::move(other._address)), _fd(std::exchange(other._fd, -1)) {}

}  // namespace ZeltoTouch::Tools
