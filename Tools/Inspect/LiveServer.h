#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tools/Inspect/BoundedHttpServer.h"
#include "Tools/Inspect/ListeningSocket.h"

namespace ZeltoTouch::Tools {

// The live inspect page over HTTP: "/" serves the page, "/events" a stream of Server-Sent Events
// with what publish() was given. Messages wait in a bounded ring; a client that falls behind
// finds the oldest gone and is sent a "dropped" event with how many it missed, so publishing never
// waits for a browser. Streams are limited too, to fewer than the connections, so that a page
// load always finds a place; a stream beyond the limit is answered 503. The server runs on
// threads of its own (BoundedHttpServer) until destroyed, which ends every stream at once.
class LiveServer {
public:
    struct Options {
        std::vector<std::string> hostNames;  // answered besides our own (AllowedHosts)
        HttpLimits limits;
        size_t maxStreams = 16;  // at most half the connections the descriptors leave room for
        size_t ringSize = 512;
    };

    // Throws std::runtime_error when the process has too few descriptors left to serve.
    LiveServer(ListeningSocket socket, std::string page, const Options& options);
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    const ServeAddress& address() const noexcept { return _http.address(); }
    uint16_t port() const noexcept { return address().port; }
    std::string url() const;

    // One Server-Sent Event: its name and data (one line of JSON), numbered for clients that
    // reconnect. Holds the lock only to number and append it.
    void publish(std::string_view event, std::string_view data);

private:
    struct Message {
        uint64_t sequence;
        std::string text;  // the event as the stream carries it
    };
    // Writes to a client what it has not had yet; false once the server stops or the client is gone.
    // next: the first message the client has not had (none before its first call).
    bool sendPending(std::optional<uint64_t>& next, const std::function<bool(const std::string&)>& write);
    // A place for one more stream, if one is left; released by the stream's end.
    bool takeStreamPlace();

    BoundedHttpServer _http;
    const size_t _ringSize;
    const size_t _maxStreams;

    std::mutex _lock;
    std::condition_variable _published;
    std::deque<Message> _ring;
    uint64_t _nextSequence = 0;
    size_t _streams = 0;
    bool _stopping = false;
};

// What a command prints when it starts serving: the page's address, and a warning when it is
// reachable from other machines.
std::string serveAnnouncement(const LiveServer& server);

}  // namespace ZeltoTouch::Tools
