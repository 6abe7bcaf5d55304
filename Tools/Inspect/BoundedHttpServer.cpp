#include "Tools/Inspect/BoundedHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "Host/Format.h"

namespace ZeltoTouch::Tools {
namespace {

using Clock = std::chrono::steady_clock;

// Descriptors kept free for the process's own files (a recording saved, a sensor opened again),
// however many clients come.
constexpr size_t kReservedDescriptors = 16;
// What a client sends after its answer is read and dropped, up to these bounds, before the
// connection closes: closing on unread data resets it, and the client could lose the answer.
constexpr size_t kMaxDrainBytes = size_t{1} << 20;
constexpr auto kDrainTime = std::chrono::seconds(1);
// How long the acceptor pauses after a failed accept (out of descriptors, say) before the next.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

size_t openDescriptors() {
    std::error_code error;
    size_t count = 0;
    std::filesystem::directory_iterator it("/proc/self/fd", error);
    for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) ++count;
    return count;
}

// Connections that can be open at once with the reserve still free: a client refused for want of
// a place holds a descriptor for a moment too.
size_t descriptorHeadroom() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    const size_t used = openDescriptors() + kReservedDescriptors + 1;
    return limit.rlim_cur > used ? static_cast<size_t>(limit.rlim_cur) - used : 0;
}

enum class Wait { Ready, TimedOut, Stopped };

// Waits until fd has `events` (or an error to report), the deadline passes or the server stops.
Wait waitFor(int fd, short events, int stopEvent, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fds[] = {{fd, events, 0}, {stopEvent, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[1].revents != 0) return Wait::Stopped;
        return ready == 0 ? Wait::TimedOut : Wait::Ready;
    }
}

// The statuses the server answers with by itself.
std::string_view reasonPhrase(int status) {
    switch (status) {
    case 403: return "Forbidden";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    default: return "Service Unavailable";  // 503
    }
}

// A whole response of our own, for a client the library never sees.
std::string statusResponse(int status) {
    const std::string_view reason = reasonPhrase(status);
    return format("HTTP/1.1 %d %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %zu\r\n%s"
                  "Connection: close\r\n\r\n%s\n",
                  status, reason, reason.size() + 1, status == 503 ? "Retry-After: 5\r\n" : "", reason);
}

void socketAddress(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int result = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                            : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    char text[INET6_ADDRSTRLEN] = "";
    port = -1;
    if (result == 0 && address.ss_family == AF_INET6) {
        const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &ipv6.sin6_addr, text, sizeof text);
        port = ntohs(ipv6.sin6_port);
    } else if (result == 0 && address.ss_family == AF_INET) {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof text);
        port = ntohs(ipv4.sin_port);
    }
    ip = text;
}

bool hasBody(const httplib::Request& request) {
    const std::string length = request.get_header_value("Content-Length");
    const bool declared = !length.empty() && length.find_first_not_of('0') != std::string::npos;
    return declared || request.has_header("Transfer-Encoding");
}

// Whether a browser fetched this for a page of another site (Sec-Fetch-Site), other than by
// following a link: reading it is what such a page is after, and we never serve it one.
bool isForAnotherSite(const httplib::Request& request) {
    const std::string site = request.get_header_value("Sec-Fetch-Site");
    return (site == "cross-site" || site == "same-site") && request.get_header_value("Sec-Fetch-Mode") != "navigate";
}

}  // namespace

// The library's handling of one request whose head has been read, and of its answer.
class BoundedHttpServer::Processor final : public httplib::Server {
public:
    void answer(httplib::Stream& stream) {
        bool closed = false;
        process_request(stream, /*close_connection=*/true, closed, nullptr);
    }
    // The library goes on writing a streamed response only while it takes the server for listening.
    void setListening(int fd) { svr_sock_ = fd; }
};

// One client: its request head, read within the limits, and then the stream through which the
// library reads that head (and nothing more) and writes the answer.
class BoundedHttpServer::Connection final : public httplib::Stream {
public:
    enum class Head { Complete, TooLarge, TimedOut, Abandoned };

    Connection(int fd, int stopEvent, const HttpLimits& limits)
        : _fd(fd), _stopEvent(stopEvent), _limits(limits), _headDeadline(Clock::now() + limits.headTimeout) {}
    ~Connection() override { ::close(_fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Abandoned: the client went, the server stops, or nothing came in time (a browser may open a
    // connection ahead of need); no answer is due.
    Head readHead() {
        char buffer[4096];
        for (;;) {
            switch (waitFor(_fd, POLLIN, _stopEvent, _headDeadline)) {
            case Wait::Stopped: return Head::Abandoned;
            case Wait::TimedOut: return _head.empty() ? Head::Abandoned : Head::TimedOut;
            case Wait::Ready: break;
            }
            // Never more than one byte past the limit is kept.
            const size_t room = std::min(sizeof buffer, _limits.maxHeadBytes + 1 - _head.size());
            const ssize_t count = ::recv(_fd, buffer, room, MSG_DONTWAIT);
            if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (count <= 0) return Head::Abandoned;
            const size_t searchFrom = _head.size() < 3 ? 0 : _head.size() - 3;
            _head.append(buffer, static_cast<size_t>(count));
            if (const size_t end = _head.find("\r\n\r\n", searchFrom); end != std::string::npos) {
                _head.resize(end + 4);  // what follows is a body no request here may have
                return Head::Complete;
            }
            if (_head.size() > _limits.maxHeadBytes) return Head::TooLarge;
        }
    }

    void answerWith(int status) {
        const std::string response = statusResponse(status);
        for (size_t sent = 0; sent < response.size();) {
            const ssize_t count = write(response.data() + sent, response.size() - sent);
            if (count < 0) return;
            sent += static_cast<size_t>(count);
        }
    }

    // Says no more is coming, then reads what the client still sends (within bounds) until it
    // closes too, so that the answer reaches it.
    void finish() {
        ::shutdown(_fd, SHUT_WR);
        const auto deadline = Clock::now() + kDrainTime;
        char buffer[4096];
        for (size_t drained = 0; drained < kMaxDrainBytes;) {
            if (waitFor(_fd, POLLIN, _stopEvent, deadline) != Wait::Ready) return;
            const ssize_t count = ::recv(_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (count <= 0) return;
            drained += static_cast<size_t>(count);
        }
    }

    bool is_readable() const override { return _read < _head.size(); }
    bool is_writable() const override {
        pollfd fds[] = {{_fd, POLLOUT, 0}, {_stopEvent, POLLIN, 0}};
        return ::poll(fds, 2, 0) >= 0 && (fds[0].revents & POLLOUT) && fds[1].revents == 0;
    }
    ssize_t read(char* data, size_t size) override {
        const size_t count = std::min(size, _head.size() - _read);
        std::copy_n(_head.data() + _read, count, data);
        _read += count;
        return static_cast<ssize_t>(count);
    }
    ssize_t write(const char* data, size_t size) override {
        const auto deadline = Clock::now() + _limits.writeTimeout;
        for (;;) {
            const ssize_t sent = ::send(_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0) return sent;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            if (waitFor(_fd, POLLOUT, _stopEvent, deadline) != Wait::Ready) return -1;
        }
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { socketAddress(_fd, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { socketAddress(_fd, false, ip, port); }
    int socket() const override { return _fd; }

private:
    const int _fd;
    const int _stopEvent;
    const HttpLimits& _limits;
    const Clock::time_point _headDeadline;
    std::string _head;
    size_t _read = 0;  // of the head, by the library
};

BoundedHttpServer::BoundedHttpServer(ListeningSocket socket, std::vector<std::string> hostNames,
                                     const HttpLimits& limits)
    : _socket(std::move(socket)),
      _hosts(_socket.address(), std::move(hostNames)),
      _limits(limits),
      _connectionLimit(std::min(limits.maxConnections, descriptorHeadroom())),
      _processor(std::make_unique<Processor>()) {
    if (_connectionLimit < 2) {
        throw std::runtime_error(format("Too few descriptors are left to serve the live page at %s (ulimit -n)",
                                        _socket.address().hostAndPort()));
    }
    _stopEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_stopEvent < 0) throw std::runtime_error(format("Cannot serve the live page: %s", std::strerror(errno)));
    _processor->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        using Outcome = httplib::Server::HandlerResponse;
        const std::string origin = request.get_header_value("Origin");
        if (request.get_header_value_count("Host") != 1 ||
            !_hosts.allowsHost(request.get_header_value("Host"), request.local_addr)) {
            response.status = 421;
        } else if ((!origin.empty() && !_hosts.allowsOrigin(origin, request.local_addr)) || isForAnotherSite(request)) {
            response.status = 403;
        } else if (request.method != "GET" && request.method != "HEAD") {
            response.status = 405;
            response.set_header("Allow", "GET, HEAD");
        } else if (hasBody(request)) {
            response.status = 413;
        } else {
            return Outcome::Unhandled;
        }
        response.set_content(std::string(reasonPhrase(response.status)) + "\n", "text/plain; charset=utf-8");
        return Outcome::Handled;
    });
}

BoundedHttpServer::~BoundedHttpServer() {
    stop();
    if (_stopEvent >= 0) ::close(_stopEvent);
}

httplib::Server& BoundedHttpServer::routes() { return *_processor; }

void BoundedHttpServer::start() {
    _processor->setListening(_socket.descriptor());
    _acceptor = std::thread([this] { acceptConnections(); });
}

void BoundedHttpServer::stop() {
    {
        std::lock_guard lock(_lock);
        if (_stopping) return;
        _stopping = true;
    }
    _processor->setListening(INVALID_SOCKET);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(_stopEvent, &one, sizeof one);
    _admitted.notify_all();
    if (_acceptor.joinable()) _acceptor.join();
    for (std::thread& worker : _workers) worker.join();  // none is added once the acceptor is gone
    for (const int fd : _waiting) ::close(fd);
    _waiting.clear();
}

void BoundedHttpServer::acceptConnections() {
    for (;;) {
        const Clock::time_point never = Clock::time_point::max();
        if (waitFor(_socket.descriptor(), POLLIN, _stopEvent, never) == Wait::Stopped) return;
        const int fd = ::accept4(_socket.descriptor(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            // Out of descriptors or memory: trying again at once would only spin.
            if (waitFor(_stopEvent, POLLIN, _stopEvent, Clock::now() + kAcceptRetry) == Wait::Stopped) return;
            continue;
        }
        if (!admit(fd)) {
            const std::string busy = statusResponse(503);
            ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
        }
    }
}

bool BoundedHttpServer::admit(int fd) {
    std::lock_guard lock(_lock);
    if (_stopping || _open == _connectionLimit) return false;
    ++_open;
    _waiting.push_back(fd);
    if (_workers.size() < _open) _workers.emplace_back([this] { work(); });
    _admitted.notify_one();
    return true;
}

void BoundedHttpServer::work() {
    for (;;) {
        int fd = -1;
        {
            std::unique_lock lock(_lock);
            _admitted.wait(lock, [this] { return _stopping || !_waiting.empty(); });
            if (_stopping) return;
            fd = _waiting.front();
            _waiting.pop_front();
        }
        {
            Connection connection(fd, _stopEvent, _limits);
            switch (connection.readHead()) {
            case Connection::Head::Complete: _processor->answer(connection); break;
            case Connection::Head::TooLarge: connection.answerWith(431); break;
            case Connection::Head::TimedOut: connection.answerWith(408); break;
            case Connection::Head::Abandoned: break;
            }
            connection.finish();
        }
        std::lock_guard lock(_lock);
        --_open;
    }
}

}  // namespace ZeltoTouch::Tools
