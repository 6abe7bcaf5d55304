#include "Tools/Inspect/AllowedHosts.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "Host/Format.h"

namespace ZeltoTouch::Tools {
namespace {

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// An IP address in its IPv6 form (IPv4 mapped), so that both families compare alike.
std::optional<in6_addr> ipAddress(const std::string& text) {
    in6_addr address{};
    if (::inet_pton(AF_INET6, text.c_str(), &address) == 1) return address;
    in_addr ipv4{};
    if (::inet_pton(AF_INET, text.c_str(), &ipv4) != 1) return std::nullopt;
    // IPv4 becomes the mapped ::ffff:a.b.c.d: bytes 10 and 11 are 0xff, and the four IPv4 bytes
    // fill 12 to 15.
    address.s6_addr[10] = address.s6_addr[11] = 0xff;
    std::memcpy(&address.s6_addr[12], &ipv4, sizeof ipv4);
    return address;
}

bool sameAddress(const in6_addr& a, const std::string& text) {
    const auto b = ipAddress(text);
    return b && std::equal(std::begin(a.s6_addr), std::end(a.s6_addr), std::begin(b->s6_addr));
}

bool isLoopback(const in6_addr& address) {
    // Any mapped 127.x.x.x counts as loopback, not only 127.0.0.1.
    return IN6_IS_ADDR_LOOPBACK(&address) || (IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127);
}

struct HostAndPort {
    std::string name;  // lower case, an IPv6 address without its brackets
    std::optional<uint16_t> port;
};

// NAME[:PORT] or [IPV6][:PORT], as a Host header carries it; nothing when it is neither.
std::optional<HostAndPort> splitHost(std::string_view text) {
    std::string_view name = text, port;
    bool hasPort = false;
    if (text.starts_with('[')) {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // For "[::1]:8080", close is 4, the name is "::1" and the port is "8080". Anything after
        // the bracket other than ":" refuses the text.
        name = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
        hasPort = !rest.empty();
        port = hasPort ? rest.substr(1) : rest;
    } else if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
        // The first colon splits the text, so an unbracketed IPv6 address such as ::1 yields an
        // empty name, or a port that fails to parse, and is refused.
        name = text.substr(0, colon);
        port = text.substr(colon + 1);
        hasPort = true;
    }
    HostAndPort host{lowerCase(name), std::nullopt};
    if (host.name.empty()) return std::nullopt;
    if (hasPort) {
        unsigned number = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        // An empty, partly numeric or out-of-range port refuses the whole header rather than
        // falling back to 80.
        if (port.empty() || error != std::errc() || end != port.data() + port.size() || number > 65535) {
            return std::nullopt;
        }
        host.port = static_cast<uint16_t>(number);
    }
    return host;
}

bool isHostName(std::string_view name) {
    if (name.empty() || name.size() > 253) return false;
    // Using <= makes a trailing dot produce an empty last label, so "a." and "a..b" fail.
    for (size_t start = 0; start <= name.size();) {
        const size_t end = std::min(name.find('.', start), name.size());
        const std::string_view label = name.substr(start, end - start);
        const auto allowed = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(), allowed)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

AllowedHosts::AllowedHosts(const ServeAddress& served, std::vector<std::string> names)
    : _servedHost(lowerCase(served.host)), _port(served.port), _names(std::move(names)) {}

bool AllowedHosts::allowsHost(std::string_view host, std::string_view localAddress) const {
    const auto parts = splitHost(host);
    // Without a port a browser means the default one.
    return parts && parts->port.value_or(80) == _port && isOurName(parts->name, localAddress);
}

bool AllowedHosts::allowsOrigin(std::string_view origin, std::string_view localAddress) const {
    constexpr std::string_view scheme = "http://";
    // Only http origins pass. What follows the scheme is checked as a Host value, port rule
    // included.
    return origin.starts_with(scheme) && allowsHost(origin.substr(scheme.size()), localAddress);
}

bool AllowedHosts::isOurName(const std::string& name, std::string_view localAddress) const {
    // This is an exact comparison; both sides are lower case, and given names are lower case too
    // when they come from checkedName.
    if (name == "localhost" || name == _servedHost) return true;
    if (const auto address = ipAddress(name)) {
        if (isLoopback(*address) || sameAddress(*address, std::string(localAddress)) ||
            sameAddress(*address, _servedHost)) {
            return true;
        }
        const auto isThis = [&](const std::string& ours) { return sameAddress(*address, ours); };
        return std::any_of(_names.begin(), _names.end(), isThis);
    }
    // A name that is not an address matches a given name only exactly, with no suffix or wildcard
    // matching.
    return std::find(_names.begin(), _names.end(), name) != _names.end();
}

std::string AllowedHosts::checkedName(std::string_view name) {
    std::string_view bare = name;
    // Brackets are stripped so that "[::1]" validates and is stored bare, the form splitHost gives
    // headers.
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    std::string lower = lowerCase(bare);
    if (!ipAddress(lower) && !isHostName(lower)) {
        throw std::invalid_argument(
            format("\"%s\" is no host name (letters, digits, '-' between dots) or IP address", name));
    }
    return lower;
}

}  // namespace ZeltoTouch::Tools
