// The live page's server, met as a hostile web page or a local program would meet it: requests
// for other hosts and sites, requests beyond its limits, more streams than it takes, clients that
// never finish, a port it cannot have, more connections than the process has descriptors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>

#include "Host/Format.h"
#include "Tests/Tools/LoopbackClient.h"
#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/Inspect/AllowedHosts.h"
#include "Tools/Inspect/LiveServer.h"
#include "Tools/Formats/EventLines.h"

namespace ZeltoTouch::Tools {
namespace {

using namespace Testing;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string hostHeader(uint16_t port) { return format("Host: 127.0.0.1:%u\r\n", port); }

std::unique_ptr<LoopbackClient> openStream(uint16_t port, const std::string& headers = "") {
    auto client = std::make_unique<LoopbackClient>(port);
    client->send("GET /events HTTP/1.1\r\n" + hostHeader(port) + headers + "\r\n");
    return client;
}

// On a free loopback port, with the options as adjust() leaves the defaults.
LiveServer liveServer(const std::function<void(LiveServer::Options&)>& adjust = [](LiveServer::Options&) {}) {
    LiveServer::Options options;
    adjust(options);
    return LiveServer(ListeningSocket(ServeAddress::parse("0")), "<html>page</html>", options);
}

TEST(ServeAddress, LoopbackUnlessAnAddressIsGiven) {
    const struct {
        const char* text;
        const char* host;
        uint16_t port;
        bool loopback;
    } accepted[] = {
        {"8080", "127.0.0.1", 8080, true},
        {"0", "127.0.0.1", 0, true},
        {"localhost:1", "localhost", 1, true},
        {"0.0.0.0:80", "0.0.0.0", 80, false},
        {"[::1]:9000", "::1", 9000, true},
        {"192.168.1.5:65535", "192.168.1.5", 65535, false},
    };
    for (const auto& row : accepted) {
        SCOPED_TRACE(row.text);
        const ServeAddress address = ServeAddress::parse(row.text);
        EXPECT_EQ(address.host, row.host);
        EXPECT_EQ(address.port, row.port);
        EXPECT_EQ(address.isLoopback(), row.loopback);
    }
    for (const char* text : {"", "http", "65536", ":80", "1.2.3.4:", "-1", "80x"}) {
        EXPECT_THROW(ServeAddress::parse(text), std::invalid_argument) << text;
    }
}

// A web page can point a DNS name of its own at this machine and have the browser bring it our
// answers, or send requests from its own site: neither is answered, and no answer invites another
// site to read it (no CORS headers).
TEST(LiveServer, AnswersOnlyItsOwnHostsAndSite) {
    const LiveServer server = liveServer([](LiveServer::Options& options) { options.hostNames = {"zelto.lan"}; });
    const std::string port = std::to_string(server.port());
    const std::string ours = hostHeader(server.port());
    const struct {
        std::string request;
        int status;
    } rows[] = {
        {"GET / HTTP/1.1\r\n" + ours, 200},
        {"GET / HTTP/1.1\r\nHost: LocalHost:" + port + "\r\n", 200},
        {"HEAD /events HTTP/1.1\r\nHost: [::1]:" + port + "\r\n", 200},
        {"GET / HTTP/1.1\r\nHost: 127.8.9.10:" + port + "\r\n", 200},
        {"GET / HTTP/1.1\r\nHost: Zelto.Lan:" + port + "\r\n", 200},
        {"GET / HTTP/1.1\r\nHost: evil.example:" + port + "\r\n", 421},
        {"GET /events HTTP/1.1\r\nHost: evil.example:" + port + "\r\n", 421},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1.evil.example:" + port + "\r\n", 421},
        {"GET / HTTP/1.1\r\nHost: evil.localhost:" + port + "\r\n", 421},
        {"GET / HTTP/1.1\r\nHost: localhost\r\n", 421},  // port 80, not ours
        {"GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port() + 1) + "\r\n", 421},
        {"GET / HTTP/1.1\r\nHost: localhost:" + port + "@evil.example\r\n", 421},
        {"GET / HTTP/1.1\r\n", 421},
        {"GET / HTTP/1.1\r\n" + ours + "Host: evil.example:" + port + "\r\n", 421},
        {"GET / HTTP/1.1\r\n" + ours + "Origin: http://evil.example\r\n", 403},
        {"GET / HTTP/1.1\r\n" + ours + "Origin: null\r\n", 403},
        {"GET / HTTP/1.1\r\n" + ours + "Origin: http://localhost:" + port + "\r\n", 200},
        {"GET /events HTTP/1.1\r\n" + ours + "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n", 403},
        {"HEAD /events HTTP/1.1\r\n" + ours + "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: cors\r\n", 200},
        {"GET / HTTP/1.1\r\n" + ours + "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n", 200},  // a link
        {"OPTIONS /events HTTP/1.1\r\n" + ours + "Origin: http://evil.example\r\n"
         "Access-Control-Request-Method: GET\r\n", 403},
        {"OPTIONS /events HTTP/1.1\r\n" + ours, 405},
        {"POST / HTTP/1.1\r\n" + ours + "Content-Length: 0\r\n", 405},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request);
        LoopbackClient client(server.port());
        ASSERT_TRUE(client.send(row.request + "\r\n"));
        client.readToEnd();
        EXPECT_EQ(client.status(), row.status);
        std::string answer = client.received();
        std::transform(answer.begin(), answer.end(), answer.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_THAT(answer, Not(HasSubstr("access-control-")));
    }
}

// Served at every address of the machine, a request may name the address it came in on, or a name
// given, but no other.
TEST(AllowedHosts, TheConnectionsAddressOrANameGiven) {
    const AllowedHosts hosts(ServeAddress::parse("0.0.0.0:8080"), {"zelto.lan", "fd00::5"});
    const struct {
        const char* host;
        const char* localAddress;
        bool allowed;
    } rows[] = {
        {"192.168.1.5:8080", "192.168.1.5", true},
        {"192.168.1.5:8080", "::ffff:192.168.1.5", true},  // as a dual-stack socket sees it
        {"192.168.1.6:8080", "192.168.1.5", false},
        {"0.0.0.0:8080", "192.168.1.5", true},
        {"zelto.lan:8080", "192.168.1.5", true},
        {"zelto.lan:8081", "192.168.1.5", false},
        {"zelto.lan.:8080", "192.168.1.5", false},
        {"[FD00:0::5]:8080", "192.168.1.5", true},
        {"[fd00::6]:8080", "192.168.1.5", false},
        {"fd00::5:8080", "192.168.1.5", false},  // an IPv6 address is named in brackets
        {"[fd00::5:8080", "192.168.1.5", false},
        {"other.lan:8080", "192.168.1.5", false},
        {"[::1]:8080", "192.168.1.5", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(hosts.allowsHost(row.host, row.localAddress), row.allowed) << row.host << " at " << row.localAddress;
    }
    EXPECT_TRUE(AllowedHosts(ServeAddress::parse("80"), {}).allowsHost("localhost", "127.0.0.1"));

    EXPECT_EQ(AllowedHosts::checkedName("Zelto.Lan"), "zelto.lan");
    EXPECT_EQ(AllowedHosts::checkedName("[FD00::5]"), "fd00::5");
    for (const char* name : {"", "a b", "-x.lan", "x..lan", "host:80", "evil.example/", "caf\xc3\xa9.lan"}) {
        EXPECT_THROW(AllowedHosts::checkedName(name), std::invalid_argument) << name;
    }
}

// What a client may send is small, and what it may not is refused before it has all been read: the
// server never holds more than the head limit of one request, nor waits on a client for long.
TEST(LiveServer, RefusesOversizedAndSlowRequestsEarly) {
    const LiveServer server = liveServer([](LiveServer::Options& options) { options.limits.headTimeout = 300ms; });
    const std::string start = "GET / HTTP/1.1\r\n" + hostHeader(server.port());
    const std::string megabyte(1 << 20, 'b');
    const struct {
        const char* name;
        std::string head;   // sent first
        std::string piece;  // then this, again and again
        size_t total;       // bytes of pieces the client has to send
        std::chrono::milliseconds pause;
        int status;
    } rows[] = {
        {"41 MB of headers", start, "X-Padding: " + std::string(1000, 'p') + "\r\n", size_t{41} << 20, 0ms, 431},
        {"one endless header", start + "X-Long: ", std::string(65536, 'l'), size_t{41} << 20, 0ms, 431},
        {"an endless request line", "GET /", std::string(65536, 'a'), size_t{41} << 20, 0ms, 431},
        {"a 300 MB body", start + "Content-Length: 314572800\r\n\r\n", megabyte, size_t{300} << 20, 0ms, 413},
        {"a chunked body", start + "Transfer-Encoding: chunked\r\n\r\n", "100000\r\n" + megabyte + "\r\n",
         size_t{300} << 20, 0ms, 413},
        {"a header byte every 20 ms", start, "x", 1000, 20ms, 408},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackClient client(server.port());
        ASSERT_TRUE(client.send(row.head));
        size_t sent = 0;
        while (sent < row.total && !client.answered() && client.send(row.piece)) {
            sent += row.piece.size();
            std::this_thread::sleep_for(row.pause);
        }
        client.readToEnd();
        EXPECT_EQ(client.status(), row.status);
        EXPECT_LT(sent, row.total);
    }
}

// Open streams leave room for a page load: with every stream taken the page still loads, a stream
// more is told to come back later, and a stream that ends gives its place back.
TEST(LiveServer, StreamsLeaveRoomForThePage) {
    LiveServer server = liveServer();
    std::vector<std::unique_ptr<LoopbackClient>> streams;
    for (size_t i = 0; i < LiveServer::Options().maxStreams; ++i) {
        streams.push_back(openStream(server.port()));
        ASSERT_TRUE(streams.back()->readUntil("\r\n\r\n")) << i;
        ASSERT_EQ(streams.back()->status(), 200) << i;
    }
    LoopbackClient page(server.port());
    page.send("GET / HTTP/1.1\r\n" + hostHeader(server.port()) + "\r\n");
    page.readToEnd();
    EXPECT_EQ(page.status(), 200);
    EXPECT_THAT(page.received(), HasSubstr("<html>page</html>"));
    const auto extra = openStream(server.port());
    extra->readToEnd();
    EXPECT_EQ(extra->status(), 503);

    streams.pop_back();
    // The server finds the client gone when it next writes to it.
    int status = 0;
    for (int attempt = 0; attempt < 100 && status != 200; ++attempt) {
        server.publish("m", "{}");
        std::this_thread::sleep_for(20ms);
        const auto again = openStream(server.port());
        again->readUntil("\r\n\r\n");
        status = again->status();
    }
    EXPECT_EQ(status, 200);
}

// Publishing never waits for a client: a client that stops reading finds, once it reads again, that
// it missed messages and is told how many, then gets the newest.
TEST(LiveServer, ASlowClientIsToldWhatItMissed) {
    LiveServer server = liveServer([](LiveServer::Options& options) { options.ringSize = 8; });
    for (int i = 0; i < 12; ++i) server.publish("m", format("{\"n\":%d}", i));
    const auto client = openStream(server.port());
    // A new client starts with what the ring still holds, and misses nothing it could have had.
    ASSERT_TRUE(client->readUntil("{\"n\":11}"));
    EXPECT_THAT(client->received(), HasSubstr("text/event-stream"));
    EXPECT_THAT(client->received(), HasSubstr("event: m\ndata: {\"n\":4}\n\n"));
    EXPECT_THAT(client->received(), Not(HasSubstr("{\"n\":3}")));
    EXPECT_THAT(client->received(), Not(HasSubstr("event: dropped")));
    // A browser that reconnects says which message it had last, and goes on from there.
    const auto again = openStream(server.port(), "Last-Event-ID: 9\r\n");
    ASSERT_TRUE(again->readUntil("{\"n\":11}"));
    EXPECT_THAT(again->received(), HasSubstr("id: 10\nevent: m\ndata: {\"n\":10}\n\n"));
    EXPECT_THAT(again->received(), Not(HasSubstr("{\"n\":9}")));

    // Now the client reads nothing while far more than its buffers hold is published.
    const std::string padding(16'384, 'x');
    for (int i = 0; i < 400; ++i) server.publish("m", format("{\"big\":%d,\"pad\":\"%s\"}", i, padding));
    server.publish("m", "{\"last\":true}");
    ASSERT_TRUE(client->readUntil("{\"last\":true}"));
    const std::string notice = "event: dropped\ndata: {\"messages\":";
    const size_t dropped = client->received().find(notice);
    ASSERT_NE(dropped, std::string::npos);
    EXPECT_GT(std::stoi(client->received().substr(dropped + notice.size())), 0);
}

// The binary, run with a socket pair standing in for the sensor (run) or on its simulated one
// (demo), and the recording it saves.
class LiveCommand : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, _sensor), 0); }
    void TearDown() override {
        ::close(_sensor[0]);
        ::close(_sensor[1]);
    }

    // `command` (demo or run) with --record and the arguments; wrapper: a shell line run first;
    // demoTime: how long a demo's session lasts.
    std::unique_ptr<ChildProcess> start(const std::string& command, const std::vector<std::string>& arguments,
                                        const std::string& wrapper = "true", const std::string& demoTime = "1500ms") {
        std::vector<std::string> line{"-c", wrapper + " && exec \"$0\" \"$@\"", ZELTO_TOUCH_BIN, command};
        if (command == "run") line.insert(line.end(), {"--stand-in-fd", std::to_string(_sensor[1])});
        if (command == "demo") {
            line.insert(line.end(), {"--script", _folder.write("s.txt", "tap play-pause 120ms\nidle " + demoTime)});
        }
        line.insert(line.end(), {"--record", recording()});
        line.insert(line.end(), arguments.begin(), arguments.end());
        return std::make_unique<ChildProcess>("/bin/sh", line, _sensor[1]);
    }
    // What the stand-in sensor sends run, for a recording with something in it.
    void sendReports() {
        for (const auto& report : reportsOf("idle 100ms\ntap play-pause 120ms\nidle 200ms\n")) {
            ::send(_sensor[0], report.bytes.data(), report.bytes.size(), MSG_NOSIGNAL);
        }
    }
    std::string recording() const { return _folder.path("r.json"); }

    TemporaryDirectory _folder;
    int _sensor[2] = {-1, -1};
};

// Clients that send a request a byte at a time and never finish it.
class Tricklers {
public:
    Tricklers(uint16_t port, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            _clients.push_back(std::make_unique<LoopbackClient>(port));
            _clients.back()->send("GET / HTTP/1.1\r\nX-Slow: ");
        }
    }
    // Trickles until done() holds; false when it did not within 30 s.
    bool trickleUntil(const std::function<bool()>& done) {
        for (int round = 0; round < 300; ++round) {
            if (done()) return true;
            for (const auto& client : _clients) client->send("x");  // the server may have given up on it
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

private:
    std::vector<std::unique_ptr<LoopbackClient>> _clients;
};

// Slow clients hold up neither the end of a demo nor a stop signal to run: the command ends while
// they still trickle, and saves its recording.
TEST_F(LiveCommand, EndsAndSavesWhileClientsTrickle) {
    const struct {
        const char* command;
        int signal;  // 0: the session ends by itself
    } rows[] = {{"demo", 0}, {"run", SIGINT}, {"run", SIGTERM}};
    for (const auto& row : rows) {
        SCOPED_TRACE(format("%s %d", row.command, row.signal));
        std::filesystem::remove(recording());
        const auto child = start(row.command, {"--serve", "0"});
        const uint16_t port = livePort(*child);
        ASSERT_NE(port, 0) << child->err();
        const auto stream = openStream(port);
        Tricklers slow(port, 10);
        if (row.signal) {
            sendReports();
            child->sendSignal(row.signal);
        }
        EXPECT_TRUE(slow.trickleUntil([&] { return child->wait(1ms).has_value(); }));
        EXPECT_EQ(child->wait(), 0) << child->err();
        EXPECT_TRUE(std::filesystem::exists(recording()));
    }
}

// A demo stopped early saves what it had, with its labels, and ends with the status the signal
// would have given it.
TEST_F(LiveCommand, DemoStoppedEarlySavesWhatItHad) {
    const struct {
        int signal;
        int status;
    } rows[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.signal);
        for (const auto& saved : {recording(), _folder.path("r.labels.jsonl")}) std::filesystem::remove(saved);
        const auto child = start("demo", {}, "true", "60s");
        ASSERT_TRUE(child->waitForOutput([](const std::string& out, const std::string&) {
            return out.find("play/pause") != std::string::npos;  // the tap's first event
        })) << child->err();
        child->sendSignal(row.signal);
        EXPECT_EQ(child->wait(), row.status) << child->err();
        EXPECT_THAT(child->out(), HasSubstr("Recording saved to " + recording()));
        EXPECT_FALSE(recordingOf(readText(recording())).frames().empty());
        EXPECT_THAT(readText(_folder.path("r.labels.jsonl")), HasSubstr("\"tap\""));
    }
}

// A port that cannot be had ends the command before anything starts, with the reason and the
// status of a bad value.
TEST_F(LiveCommand, APortItCannotHaveStopsItFirst) {
    const ListeningSocket taken(ServeAddress::parse("0"));
    const std::string port = std::to_string(taken.address().port);
    for (const char* command : {"demo", "run"}) {
        SCOPED_TRACE(command);
        const auto child = start(command, {"--serve", port});
        EXPECT_EQ(child->wait(), 2);
        EXPECT_EQ(child->err(), format("%sCannot serve the live page at 127.0.0.1:%s: Address already in use\n",
                                       command == std::string("demo") ? "zelto-touch demo: " : "", port));
        EXPECT_EQ(child->out(), "");
        EXPECT_FALSE(std::filesystem::exists(recording()));
    }
}

// More connections than the process has descriptors cost it no recording: the server stops
// accepting short of the limit, so the demo saves at its end, and run on SIGUSR1 and at its end.
TEST_F(LiveCommand, SavesWhenClientsWouldTakeEveryDescriptor) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < 1024 && limit.rlim_max >= 1024) {
        limit.rlim_cur = 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    for (const char* command : {"demo", "run"}) {
        SCOPED_TRACE(command);
        std::filesystem::remove(recording());
        // The demo's session outlasts the connecting, on a busy machine too.
        const auto child = start(command, {"--serve", "0"}, "ulimit -n 256", "5s");
        const uint16_t port = livePort(*child);
        ASSERT_NE(port, 0) << child->err();
        std::vector<std::unique_ptr<LoopbackClient>> clients;
        try {
            while (clients.size() < 300) clients.push_back(std::make_unique<LoopbackClient>(port));
        } catch (const std::runtime_error&) {
            ADD_FAILURE() << "the server took no more connections after " << clients.size();
        }
        ASSERT_FALSE(child->wait(1ms)) << "the session ended before the clients came";
        if (command == std::string("run")) {
            sendReports();
            child->sendSignal(SIGUSR1);
            EXPECT_TRUE(child->waitForOutput([&](const std::string&, const std::string& err) {
                return err.find("Saved the recording to " + recording()) != std::string::npos;
            })) << child->err();
            child->sendSignal(SIGTERM);
        }
        EXPECT_EQ(child->wait(), 0) << child->err();
        EXPECT_THAT(child->err(), Not(HasSubstr("Too many open files")));
        EXPECT_TRUE(std::filesystem::exists(recording()));
    }
}

// run --serve: the stream carries the events the plug-in makes of the reports, in order, and the
// feed's frames with why each event happened.
TEST_F(LiveCommand, RunServesThePluginsEventsAndWhyTheyHappened) {
    const auto child = start("run", {"--serve", "0"});
    const uint16_t port = livePort(*child);
    ASSERT_NE(port, 0) << child->err();

    const auto reports = reportsOf("idle 100ms\ntap play-pause 120ms\nidle 400ms\nhold volume-up 900ms\nidle 300ms\n");
    for (const auto& report : reports) {
        ASSERT_EQ(::send(_sensor[0], report.bytes.data(), report.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(report.bytes.size()));
    }
    std::vector<HIDEventRef> made;  // the events the plug-in makes of the reports
    for (const auto& [index, event] : pipelineEvents(reports)) made.push_back(event);

    const auto client = openStream(port);
    ASSERT_TRUE(client->readUntil("\"rule\":\"5 hold ends\""));  // the feed's last explanation
    // Each streamed event is replay's jsonl line of the event, at the plug-in's time, then its time on
    // the page's axis and when it was dispatched.
    std::vector<std::string> streamed, expected;
    const std::string& stream = client->received();
    const std::string marker = "event: event\ndata: ";
    for (size_t at = stream.find(marker); at != std::string::npos; at = stream.find(marker, at + 1)) {
        const size_t from = at + marker.size();
        streamed.push_back(stream.substr(from, stream.find('\n', from) - from));
        const PropertyValue event = PropertyValue::fromJSON(streamed.back());
        if (expected.size() < made.size()) {
            expected.push_back(compactOpening(eventJSONLine(*made[expected.size()], event.get("t").toUInt64())));
        }
        EXPECT_GE(event.get("ms").toDouble(), 0.0) << streamed.back();
        EXPECT_GT(event.get("dispatchedMs").toUInt64(), 0u) << streamed.back();
    }
    ASSERT_EQ(streamed.size(), made.size());
    for (size_t i = 0; i < streamed.size(); ++i) EXPECT_THAT(streamed[i], StartsWith(expected[i] + ",\"ms\":"));
    EXPECT_THAT(client->received(), HasSubstr("event: frames\ndata: {\"frames\":{\"t\":["));
    EXPECT_THAT(client->received(), HasSubstr("\"rule\":\"6 tap\""));
    EXPECT_THAT(client->received(), HasSubstr("\"rule\":\"2 hold starts\""));

    child->sendSignal(SIGTERM);
    EXPECT_EQ(child->wait(), 0) << child->err();
}

}  // namespace
}  // namespace ZeltoTouch::Tools
