#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Tools/Inspect/AllowedHosts.h"
#include "Tools/Inspect/ListeningSocket.h"

namespace httplib {
class Server;
}

namespace ZeltoTouch::Tools {

// What clients may take of the server.
struct HttpLimits {
    size_t maxConnections = 32;                    // at once; a client beyond them is answered 503
    size_t maxHeadBytes = 32768;                   // the request line and headers; beyond them 431
    std::chrono::milliseconds headTimeout{5000};   // for all of them to arrive; after it 408
    std::chrono::milliseconds writeTimeout{5000};  // a client that takes no data for this long is dropped
};

// cpp-httplib's routes served on a listening socket, for GET requests from the hosts allowed,
// with every client bounded: in connections, in what it may send and in how long it may take.
// Each connection has a worker thread of its own, up to the limit, which reads the request head
// itself (so the library never sees more than the limit, nor waits on a slow client) and hands it
// to the library to answer; one request per connection. Requests for another host are answered
// 421, from another web site 403, with another method 405, with a body 413.
//
// stop() ends every connection at once, whatever its client does, and waits for the threads.
class BoundedHttpServer {
public:
    // hostNames: answered besides our own (AllowedHosts). The limit on connections is lowered so
    // that the process keeps a reserve of descriptors for its own files, whatever clients connect;
    // throws std::runtime_error when too few are left.
    BoundedHttpServer(ListeningSocket socket, std::vector<std::string> hostNames, const HttpLimits& limits);
    ~BoundedHttpServer();
    BoundedHttpServer(const BoundedHttpServer&) = delete;
    BoundedHttpServer& operator=(const BoundedHttpServer&) = delete;

    // Where the routes go, before start().
    httplib::Server& routes();
    void start();
    void stop();

    const ServeAddress& address() const noexcept { return _socket.address(); }
    size_t connectionLimit() const noexcept { return _connectionLimit; }

private:
    class Processor;
    class Connection;

    void acceptConnections();
    void work();
    // Whether the connection got a place (then a worker serves it); false once full.
    bool admit(int fd);

    ListeningSocket _socket;
    const AllowedHosts _hosts;
    const HttpLimits _limits;
    const size_t _connectionLimit;
    std::unique_ptr<Processor> _processor;
    int _stopEvent = -1;  // readable once stopping: every wait of the server watches it

    std::mutex _lock;  // guards what follows
    std::condition_variable _admitted;
    std::deque<int> _waiting;  // admitted connections no worker has taken yet
    size_t _open = 0;          // admitted connections not yet closed
    bool _stopping = false;
    std::vector<std::thread> _workers;  // one for each connection open at the busiest time
    std::thread _acceptor;
};

}  // namespace ZeltoTouch::Tools
