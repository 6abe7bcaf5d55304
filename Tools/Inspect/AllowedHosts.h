#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Tools/Inspect/ListeningSocket.h"

namespace ZeltoTouch::Tools {

// The hosts a request to the live page may name. Any web page can point a DNS name of its own at
// this machine (DNS rebinding) and so have a browser bring it our answers, but the browser's
// requests then name that page's host. So only our own names are answered: localhost, a loopback
// address, the address served at or the one the connection came in on, and the names the user
// gave (--serve-host), each with the port served at. An address cannot be rebound, and the names
// given are the user's own, so no other site's page names one of these.
class AllowedHosts {
public:
    // names: host names or addresses as checkedName() gives them.
    AllowedHosts(const ServeAddress& served, std::vector<std::string> names);

    // host: a Host header's value; localAddress: the connection's own address, numeric.
    bool allowsHost(std::string_view host, std::string_view localAddress) const;
    // An Origin header: an allowed host over http.
    bool allowsOrigin(std::string_view origin, std::string_view localAddress) const;

    // A host name or an IP address, in lower case; throws std::invalid_argument otherwise.
    static std::string checkedName(std::string_view name);

private:
    bool isOurName(const std::string& name, std::string_view localAddress) const;

    std::string _servedHost;
    uint16_t _port;
    std::vector<std::string> _names;
};

}  // namespace ZeltoTouch::Tools
