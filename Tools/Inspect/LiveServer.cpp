#include "Tools/Inspect/LiveServer.h"

#include <charconv>
#include <chrono>
#include <stdexcept>

#include <httplib.h>

#include "Host/Format.h"

namespace ZeltoTouch::Tools {
namespace {

// How long a client's stream waits for news before it writes a comment, which also finds out
// whether the client is still there.
constexpr auto kKeepAliveInterval = std::chrono::seconds(2);

}  // namespace

ServeAddress ServeAddress::parse(std::string_view text) {
    ServeAddress address;
    std::string_view port = text;
    if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        std::string_view host = text.substr(0, colon);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        if (host.empty()) throw std::invalid_argument(format("no address before the port in \"%s\"", text));
        address.host = host;
        port = text.substr(colon + 1);
    }
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || number > 65535) {
        throw std::invalid_argument(format("\"%s\" is no port number (0 to 65535; 0 picks a free one)", port));
    }
    address.port = static_cast<uint16_t>(number);
    return address;
}

bool ServeAddress::isLoopback() const {
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

LiveServer::LiveServer(const ServeAddress& address, std::string page, size_t ringSize)
    : _server(std::make_unique<httplib::Server>()), _host(address.host), _ringSize(ringSize) {
    _server->Get("/", [page = std::move(page)](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(page, "text/html; charset=utf-8");
    });
    _server->Get("/events", [this](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        // A new client starts with what the ring still holds; one that reconnects (its browser does
        // that by itself) goes on after the last message it had, not from the start again.
        auto next = std::make_shared<std::optional<uint64_t>>();
        const std::string lastId = request.get_header_value("Last-Event-ID");
        uint64_t last = 0;
        if (std::from_chars(lastId.data(), lastId.data() + lastId.size(), last).ec == std::errc() && !lastId.empty()) {
            *next = last + 1;
        }
        response.set_chunked_content_provider("text/event-stream", [this, next](size_t, httplib::DataSink& sink) {
            const auto write = [&sink](const std::string& text) { return sink.write(text.data(), text.size()); };
            return sendPending(*next, write);
        });
    });
    const bool bound = address.port == 0 ? (_port = static_cast<uint16_t>(_server->bind_to_any_port(_host))) > 0
                                         : _server->bind_to_port(_host, address.port);
    if (!bound) throw std::runtime_error(format("Cannot serve the live page at %s:%u", _host, address.port));
    if (address.port != 0) _port = address.port;
    _thread = std::thread([this] { _server->listen_after_bind(); });
}

LiveServer::~LiveServer() {
    {
        std::lock_guard lock(_lock);
        _stopping = true;
    }
    _published.notify_all();
    _server->stop();
    _thread.join();
}

std::string LiveServer::url() const {
    const bool ipv6 = _host.find(':') != std::string::npos;
    return format("http://%s%s%s:%u/", ipv6 ? "[" : "", _host, ipv6 ? "]" : "", _port);
}

void LiveServer::publish(std::string_view event, std::string_view data) {
    {
        std::lock_guard lock(_lock);
        std::string text = format("id: %ju\nevent: ", static_cast<uintmax_t>(_nextSequence));
        text.append(event).append("\ndata: ").append(data).append("\n\n");
        _ring.push_back({_nextSequence++, std::move(text)});
        if (_ring.size() > _ringSize) _ring.pop_front();
    }
    _published.notify_all();
}

bool LiveServer::sendPending(std::optional<uint64_t>& next, const std::function<bool(const std::string&)>& write) {
    std::string batch;
    {
        std::unique_lock lock(_lock);
        const auto oldest = [this] { return _ring.empty() ? _nextSequence : _ring.front().sequence; };
        if (!next) next = oldest();
        _published.wait_for(lock, kKeepAliveInterval, [&] { return _stopping || _nextSequence > *next; });
        if (_stopping) return false;
        if (*next < oldest()) {
            batch = format("event: dropped\ndata: {\"messages\":%ju}\n\n", static_cast<uintmax_t>(oldest() - *next));
        }
        for (const Message& message : _ring) {
            if (message.sequence >= *next) batch += message.text;
        }
        next = _nextSequence;
    }
    // Written without the lock: a slow client holds up nobody but itself.
    return write(batch.empty() ? std::string(": keep-alive\n\n") : batch);
}

std::string serveAnnouncement(const LiveServer& server, const ServeAddress& address) {
    std::string text = format("Live page: %s\n", server.url());
    if (!address.isLoopback()) {
        appendFormat(text, "Serving on %s, not on loopback: anyone who can reach this machine can watch the sensor\n",
                     address.host);
    }
    return text;
}

}  // namespace ZeltoTouch::Tools
