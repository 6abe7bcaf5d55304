/*
 * Serves the live page and a Server-Sent Events stream. The "/events" handler reserves a stream
 * place and sets a resume point from Last-Event-ID. It then installs a chunked provider that calls
 * sendPending again and again. publish() appends numbered, preformatted messages to a bounded ring
 * and wakes the waiting streams. The ring, the sequence counter, the stream count and _stopping
 * are all shared under _lock. The destructor sets _stopping and wakes every stream, so their
 * providers return false before the HTTP server stops.
 */
#include "Tools/Inspect/LiveServer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <stdexcept>

#include <httplib.h>

#include "Host/Format.h"

namespace ZeltoTouch::Tools {
namespace {

// How long a client's stream waits for news before it writes a comment, which also finds out
// whether the client is still there.
constexpr auto kKeepAliveInterval = std::chrono::seconds(2);

}  // namespace

LiveServer::LiveServer(ListeningSocket socket, std::string page, const Options& options)
    : _http(std::move(socket), options.hostNames, options.limits),
      _ringSize(options.ringSize),
      _maxStreams(std::min(options.maxStreams, _http.connectionLimit() / 2)) {
    httplib::Server& routes = _http.routes();
    routes.Get("/", [page = std::move(page)](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(page, "text/html; charset=utf-8");
    });
    routes.Get("/events", [this](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        // The place is taken before the stream starts and is given back by the release callback
        // below.
        if (!takeStreamPlace()) {
            response.status = 503;
            response.set_header("Retry-After", "5");
            response.set_content(format("At most %zu live streams at once\n", _maxStreams),
                                 "text/plain; charset=utf-8");
            return;
        }
        // A new client starts with what the ring still holds; one that reconnects (its browser does
        // that by itself) goes on after the last message it had, not from the start again.
        auto next = std::make_shared<std::optional<uint64_t>>();
        const std::string lastId = request.get_header_value("Last-Event-ID");
        uint64_t last = 0;
        // For a header of "41" the stream resumes at 42. An empty or non-numeric header leaves
        // next empty, so sendPending starts from the oldest message still in the ring.
        if (std::from_chars(lastId.data(), lastId.data() + lastId.size(), last).ec == std::errc() && !lastId.empty()) {
            *next = last + 1;
        }
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, next](size_t, httplib::DataSink& sink) {
                const auto write = [&sink](const std::string& text) { return sink.write(text.data(), text.size()); };
                return sendPending(*next, write);
            },
            [this](bool) {
                std::lock_guard lock(_lock);
                --_streams;
            });
    });
    _http.start();
}

LiveServer::~LiveServer() {
    {
        std::lock_guard lock(_lock);
        // It is set under the lock so that a stream waiting in sendPending sees it when its
        // predicate is checked.
        _stopping = true;
    }
    _published.notify_all();
    // Streams are woken first, so that their providers return false and the streams end before the
    // server shuts down.
    _http.stop();
}

std::string LiveServer::url() const { return format("http://%s/", _http.address().hostAndPort()); }

void LiveServer::publish(std::string_view event, std::string_view data) {
    {
        std::lock_guard lock(_lock);
        std::string text = format("id: %ju\nevent: ", static_cast<uintmax_t>(_nextSequence));
        text.append(event).append("\ndata: ").append(data).append("\n\n");
        // Each entry holds the full event text, for example "id: 7\nevent: frames\ndata: ...\n\n"
        // for sequence 7.
        _ring.push_back({_nextSequence++, std::move(text)});
        // With a ringSize of 512, the 513th publish drops message 0.
        if (_ring.size() > _ringSize) _ring.pop_front();
    }
    _published.notify_all();
}

bool LiveServer::takeStreamPlace() {
    std::lock_guard lock(_lock);
    if (_streams == _maxStreams) return false;
    ++_streams;
    return true;
}

bool LiveServer::sendPending(std::optional<uint64_t>& next, const std::function<bool(const std::string&)>& write) {
    std::string batch;
    {
        std::unique_lock lock(_lock);
        const auto oldest = [this] { return _ring.empty() ? _nextSequence : _ring.front().sequence; };
        // On a client's first call, next is set to the oldest message still held, so a new client
        // receives the whole ring.
        if (!next) next = oldest();
        // Waits up to 2 s for a message numbered next or later; the predicate also covers spurious
        // wakeups.
        _published.wait_for(lock, kKeepAliveInterval, [&] { return _stopping || _nextSequence > *next; });
        if (_stopping) return false;
        // Messages between next and the oldest one held were popped from the ring. With next 10
        // and oldest 30, the client is told 20 were dropped.
        if (*next < oldest()) {
            batch = format("event: dropped\ndata: {\"messages\":%ju}\n\n", static_cast<uintmax_t>(oldest() - *next));
        }
        for (const Message& message : _ring) {
            if (message.sequence >= *next) batch += message.text;
        }
        // Everything up to _nextSequence has now been put in this batch.
        next = _nextSequence;
    }
    // Written without the lock: a slow client holds up nobody but itself.
    return write(batch.empty() ? std::string(": keep-alive\n\n") : batch);
}

std::string serveAnnouncement(const LiveServer& server) {
    std::string text = format("Live page: %s\n", server.url());
    // Only a non-loopback address earns the warning.
    if (const ServeAddress& address = server.address(); !address.isLoopback()) {
        appendFormat(text, "Serving on %s, not on loopback: anyone who can reach this machine can watch the sensor\n",
                     address.host);
    }
    return text;
}

}  // namespace ZeltoTouch::Tools
