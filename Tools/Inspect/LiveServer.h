#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace httplib {
class Server;
}

namespace ZeltoTouch::Tools {

// Where --serve listens: [ADDR:]PORT, on loopback unless an address is given.
struct ServeAddress {
    std::string host = "127.0.0.1";
    uint16_t port = 0;  // 0: any free port

    // Throws std::invalid_argument saying what is wrong.
    static ServeAddress parse(std::string_view text);
    bool isLoopback() const;
};

// The live inspect page over HTTP: "/" serves the page, "/events" a stream of Server-Sent Events
// with what publish() was given. Messages wait in a bounded ring; a client that falls behind
// finds the oldest gone and is sent a "dropped" event with how many it missed, so publishing never
// waits for a browser. The server runs on threads of its own until destroyed.
class LiveServer {
public:
    static constexpr size_t kDefaultRingSize = 512;

    // Listens at once; throws std::runtime_error when the address cannot be bound.
    LiveServer(const ServeAddress& address, std::string page, size_t ringSize = kDefaultRingSize);
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    uint16_t port() const noexcept { return _port; }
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

    std::unique_ptr<httplib::Server> _server;
    std::string _host;
    uint16_t _port = 0;
    std::thread _thread;

    std::mutex _lock;
    std::condition_variable _published;
    std::deque<Message> _ring;
    const size_t _ringSize;
    uint64_t _nextSequence = 0;
    bool _stopping = false;
};

// What a command prints when it starts serving: the page's address, and a warning when it is
// reachable from other machines.
std::string serveAnnouncement(const LiveServer& server, const ServeAddress& address);

}  // namespace ZeltoTouch::Tools
