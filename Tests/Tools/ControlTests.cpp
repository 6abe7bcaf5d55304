// The control interface over D-Bus: the value mapping, the service as `demo --dbus` offers it on a
// private bus daemon, and `zelto-touch ctl` against it.

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Host/Format.h"
#include "Shared/Algs/Algs.h"
#include "Shared/Util/MachTime.h"
#include "Tests/Tools/LoopbackClient.h"
#include "Tests/Tools/ToolsTestSupport.h"
#include "Tools/Control/BusNames.h"
#include "Tools/Control/BusValue.h"
#include "Tools/Control/ControlClient.h"
#include "Tools/Control/FollowedEvent.h"
#include "Tools/CommandLine/Tunables.h"

namespace ZeltoTouch::Tools {
namespace {

using Testing::ChildProcess;
using Testing::LoopbackClient;
using Testing::runTool;
using Testing::TemporaryDirectory;
using Testing::ToolRun;

// Tests the D-Bus control interface end to end. A PrivateBus, started once for the suite, runs a
// dbus-daemon whose address replaces the session bus for this process and its children;
// ControlTest skips every test when the daemon binary is absent. DemoService starts `demo --dbus`
// and polls `ctl list` until its name appears. BusPointerOwner builds raw method calls to that
// service, so tests can send what ctl never would. The mapping tests only build and read messages
// locally, while the service tests drive the zelto-touch binary and compare its stdout, stderr and
// exit status.
constexpr const char* kDaemon = "/usr/bin/dbus-daemon";

// A bus daemon of the test's own, made the session bus of this process and of every program it
// starts, so nothing reaches the machine's buses.
class PrivateBus {
public:
    // Writes a config for a session-type bus listening on a socket in its own temporary folder,
    // with a policy allowing any send, receive and name ownership. It then starts the daemon and
    // waits for one full line on stdout, because --print-address prints the address as a single
    // line. If no line comes, it throws with the daemon's stderr.
    PrivateBus() {
        const std::string config = _folder.write(
            "bus.conf",
            format("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                   "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:path=%s</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                   "<allow own=\"*\"/>"
                   "</policy></busconfig>\n",
                   _folder.path("socket")));
        // --nofork keeps the daemon in the foreground, so the ChildProcess holds the daemon itself
        // and not a parent that exits after forking.
        _daemon.emplace(kDaemon, std::vector<std::string>{"--config-file=" + config, "--nofork", "--print-address"});
        if (!_daemon->waitForOutput(
                [](const std::string& out, const std::string&) { return out.find('\n') != std::string::npos; })) {
            throw std::runtime_error("dbus-daemon did not start: " + _daemon->err());
        }
        // Only the text before the first newline is the address. setenv with overwrite 1 replaces
        // any inherited session address, and every program started later inherits the new one.
        const std::string out = _daemon->out();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", out.substr(0, out.find('\n')).c_str(), 1);
    }
    // Only the environment is restored here. Members are then destroyed in reverse order, so the
    // daemon's ChildProcess goes before the folder that holds its socket and config.
    ~PrivateBus() { ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

private:
    TemporaryDirectory _folder;
    // Held in an optional because it can only be built in the constructor body, after the config
    // file exists.
    std::optional<ChildProcess> _daemon;
};

class ControlTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The bus is created only when the daemon binary is executable. Otherwise it stays null
        // and SetUp skips each test. One bus is shared by all tests of the suite.
        if (::access(kDaemon, X_OK) == 0) bus = new PrivateBus;
    }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }
    void SetUp() override {
        if (!bus) GTEST_SKIP() << "dbus-daemon is missing (apt-get install dbus-daemon)";
    }
    static inline PrivateBus* bus = nullptr;
};

// `demo --dbus` playing a script, found once its service is on the bus.
class DemoService {
public:
    explicit DemoService(const std::string& script, std::vector<std::string> options = {})
        : _demo(ZELTO_TOUCH_BIN, withOptions({"demo", "--dbus", "--script", _folder.write("session.script", script),
                                              "--record", _folder.path("demo.json")},
                                             std::move(options))) {
        // Polls for up to ten seconds. Each round runs `ctl --user list` and looks for the demo's
        // bus name.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (runTool({"ctl", "--user", "list"}).out.find("org.zeltotouch.Touch.demo") == std::string::npos) {
            // The 50 ms wait on the child also serves as the pause between polls. A true result
            // from it ends the loop with the same error as the deadline.
            if (std::chrono::steady_clock::now() > deadline || _demo.wait(std::chrono::milliseconds(50))) {
                throw std::runtime_error("demo --dbus did not come on the bus: " + _demo.err());
            }
        }
    }
    // Waits for the session's end; the recording demo saved.
    std::string finish() {
        // An untimed wait blocks until the demo ends, which happens once its script has played. A
        // nonzero status throws with the demo's stderr.
        if (_demo.wait() != 0) throw std::runtime_error("demo failed: " + _demo.err());
        return _folder.path("demo.json");
    }

private:
    // Takes both lists by value so it can append to the first and return it.
    static std::vector<std::string> withOptions(std::vector<std::string> arguments, std::vector<std::string> more) {
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }
    TemporaryDirectory _folder;
    ChildProcess _demo;
};

// Puts `ctl --user` in front of the arguments, so the tool uses the session bus that PrivateBus
// redirected.
ToolRun ctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"ctl", "--user"});
    return runTool(arguments);
}

// Replays a recording as jsonl with --fast. A failed status is recorded, but the output is still
// returned so callers can compare it.
std::string replayLines(const std::string& recording) {
    const ToolRun replay = runTool({"replay", "--fast", "--format", "jsonl", recording});
    EXPECT_EQ(replay.status, 0) << replay.err;
    return replay.out;
}

// Each new search starts one byte after the previous match, so overlapping matches count: "aaa"
// holds "aa" twice.
size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Opens its own user-bus connection on construction. newCall addresses the demo's bus name and
// object path on kSensorInterface. The message belongs to the caller until it is passed to call().
struct BusPointerOwner {
    BusPointer bus = openBus(BusKind::User);
    sd_bus_message* newCall(const char* member) {
        sd_bus_message* message = nullptr;
        // A failed build is only recorded as a test failure; the returned pointer may then be
        // null.
        EXPECT_GE(sd_bus_message_new_method_call(bus.get(), &message, busNameOf("demo").c_str(),
                                                 objectPathOf("demo").c_str(), kSensorInterface, member),
                  0);
        return message;
    }
    // The name of the error the call ends with, and its message; empty when it succeeds.
    std::pair<std::string, std::string> call(sd_bus_message* message) {
        sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
        sd_bus_message* reply = nullptr;
        sd_bus_call(bus.get(), message, 0, &error, &reply);
        // A null name or message becomes an empty string, so a successful call compares equal to
        // "".
        std::pair<std::string, std::string> result{error.name ? error.name : "", error.message ? error.message : ""};
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(message);
        return result;
    }
};

TEST_F(ControlTest, EveryKindOfValueCrossesTheBusAndComesBackAsItWas) {
    BusPointerOwner owner;
    // Nests an array holding a null, a byte array and an inner dictionary. It serves as both value
    // and expectation, so nesting and key order must survive the round trip.
    const auto dictionary = PropertyValue::dictionary(
        {{"List",
          PropertyValue::array({PropertyValue::fromUInt32(7), PropertyValue::string("x"), PropertyValue::null()})},
         {"Bytes", PropertyValue::data(std::vector<uint8_t>{0, 1, 255})},
         {"Inner", PropertyValue::dictionary({{"On", PropertyValue::fromBool(true)}})}});
    // The only case where expected differs from value is "single": a float travels as 'd' and
    // comes back as a double holding 0.1f widened, not 0.1. A null travels as signature 'g'.
    const struct {
        const char* name;
        PropertyValue value;
        PropertyValue expected;  // what comes back
        const char* signature;   // inside the variant
    } cases[] = {
        {"unsigned 64", PropertyValue::fromUInt64(UINT64_MAX), PropertyValue::fromUInt64(UINT64_MAX), "t"},
        {"signed 64", PropertyValue::fromInt64(INT64_MIN), PropertyValue::fromInt64(INT64_MIN), "x"},
        {"signed 32", PropertyValue::fromInt32(-5), PropertyValue::fromInt32(-5), "i"},
        {"unsigned 32", PropertyValue::fromUInt32(4000000000u), PropertyValue::fromUInt32(4000000000u), "u"},
        {"boolean", PropertyValue::fromBool(false), PropertyValue::fromBool(false), "b"},
        {"single", PropertyValue::fromFloat(0.1f), PropertyValue::fromDouble(double{0.1f}), "d"},
        {"double", PropertyValue::fromDouble(-2.5e300), PropertyValue::fromDouble(-2.5e300), "d"},
        {"string", PropertyValue::string("h\xc3\xa9llo"), PropertyValue::string("h\xc3\xa9llo"), "s"},
        {"data", PropertyValue::data(std::vector<uint8_t>{9, 0, 8}), PropertyValue::data(std::vector<uint8_t>{9, 0, 8}),
         "ay"},
        {"null", PropertyValue::null(), PropertyValue::null(), "g"},
        {"dictionary", dictionary, dictionary, "a{sv}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sd_bus_message* message = owner.newCall("Get");
        ASSERT_GE(appendVariant(message, c.value), 0);
        // Sealing with cookie 1 turns the built call into a readable message. rewind(1) returns to
        // the start of the complete message, so the peek sees the variant just appended.
        ASSERT_GE(sd_bus_message_seal(message, 1, 0), 0);
        ASSERT_GE(sd_bus_message_rewind(message, 1), 0);
        char type = 0;
        const char* contents = nullptr;
        // For a variant, peek reports the signature inside it through contents, which is checked
        // against the case's signature.
        ASSERT_GT(sd_bus_message_peek_type(message, &type, &contents), 0);
        EXPECT_STREQ(contents, c.signature);
        const PropertyValue back = readVariant(message);
        EXPECT_EQ(back, c.expected) << back.description();
        // The kind is compared on its own as well, so the test pins the width and signedness of
        // each number, beyond plain equality.
        if (c.expected.isNumber()) {
            EXPECT_EQ(back.numberKind(), c.expected.numberKind());
        }
        if (c.value.isDictionary()) {
            // Compared as ordered lists, so a reordered dictionary fails even if it compares
            // equal.
            EXPECT_EQ(back.keys(), c.value.keys());  // in order
        }
        sd_bus_message_unref(message);
    }
}

TEST_F(ControlTest, ValuesTheMappingCannotHoldAreRefused) {
    BusPointerOwner owner;
    // Builds a Set message with raw sd-bus appends, seals and rewinds it, and returns the text of
    // the BusValueError that readVariant throws under the given element limit.
    const auto refusal = [&](const std::function<int(sd_bus_message*)>& append, size_t maxElements) {
        sd_bus_message* message = owner.newCall("Set");
        EXPECT_GE(append(message), 0);
        sd_bus_message_seal(message, 1, 0);
        sd_bus_message_rewind(message, 1);
        const std::string error = Testing::thrownMessage<BusValueError>([&] { readVariant(message, maxElements); });
        sd_bus_message_unref(message);
        return error;
    };
    // A struct "(ii)" inside a variant is refused by its type letter.
    EXPECT_EQ(refusal([](sd_bus_message* m) { return sd_bus_message_append(m, "v", "(ii)", 1, 2); }, 10),
              "values of D-Bus type 'r' are not accepted");
    // A dictionary keyed by integers is refused, even though its values are variants.
    EXPECT_EQ(refusal([](sd_bus_message* m) { return sd_bus_message_append(m, "v", "a{iv}", 1, 3, "s", "x"); }, 10),
              "only dictionaries with string keys are accepted");
    // An array of six integers is read with a limit of five elements.
    EXPECT_EQ(refusal([](sd_bus_message* m) { return sd_bus_message_append(m, "v", "ai", 6, 1, 2, 3, 4, 5, 6); }, 5),
              "the value holds too many elements");
    sd_bus_message* message = owner.newCall("Get");
    // appendVariant returns a negative code for a string with an embedded NUL byte.
    EXPECT_LT(appendVariant(message, PropertyValue::string(std::string_view("a\0b", 3))), 0);  // no NUL in D-Bus
    sd_bus_message_unref(message);
}

// Each node must map to a label whose bus name and object path sd-bus accepts, and the label must
// come back from its bus name. In the cases, "/dev/" is dropped, a space becomes "_", a leading
// digit gets a "_" prefix and a dash becomes "_", empty gives "_", and two non-ASCII bytes give
// two underscores.
TEST(BusNames, EverySensorNodeGivesANameTheBusAccepts) {
    const struct {
        const char* node;
        const char* label;
    } cases[] = {{"/dev/hidraw3", "hidraw3"},
                 {"hidraw12", "hidraw12"},
                 {"descriptor 5", "descriptor_5"},
                 {"/dev/3d-sensor", "_3d_sensor"},
                 {"", "_"},
                 {"h\xc3\xa9", "h__"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        EXPECT_EQ(sensorLabel(c.node), c.label);
        EXPECT_TRUE(sd_bus_service_name_is_valid(busNameOf(sensorLabel(c.node)).c_str()));
        EXPECT_TRUE(sd_bus_object_path_is_valid(objectPathOf(sensorLabel(c.node)).c_str()));
        EXPECT_EQ(labelOfBusName(busNameOf(c.label)), c.label);
    }
    // A bare prefix with no label, and a name under another prefix, both give no label.
    EXPECT_EQ(labelOfBusName("org.zeltotouch.Touch."), std::nullopt);
    EXPECT_EQ(labelOfBusName("org.other.Touch.hidraw3"), std::nullopt);
}

// A follower rebuilds each event from its signal's fields, so that it prints and shows the event
// exactly as the service's own line would: every member, negative and 32-bit-wide values, the time.
TEST(FollowedEvent, RebuildsEveryMemberOfTheEventsLine) {
    // Sets the frame number on the event and returns that same event.
    const auto framed = [](HIDEventRef event, int64_t frame) {
        event->setIntegerValue(kHIDEventFieldDigitizerFrameNumber, frame);
        return event;
    };
    // The frame numbers include 4294967295 and -3 to cover 32-bit-wide and negative values. The
    // vendor-defined event gets no frame number.
    const HIDEventRef events[] = {
        framed(Algs::createMayBeginEvent(PixelRegion::PlayPause), 12),
        framed(Algs::createHoldStartEvent(PixelRegion::VolumeUp), 4294967295),
        framed(Algs::createHoldEndEvent(PixelRegion::VolumeDown), -3),
        framed(Algs::createTapEvent(PixelRegion::VolumeUp), 0),
        framed(Algs::createCancelEvent(), 7),
        HIDEvent::createVendorDefinedEvent(0, 0xFF60, 2, 0, nullptr, 0, 0),
    };
    for (const HIDEventRef& event : events) {
        for (const uint64_t t : {uint64_t{0}, uint64_t{1'500'000'000}, uint64_t{9'007'199'254'740'993}}) {
            SCOPED_TRACE(eventJSONLine(*event, t));
            // Rebuilds the event from its JSON fields. The JSON line is then printed with the
            // rebuilt event's own timestamp, converted from mach time, so the time must survive
            // the trip through the event itself.
            const HIDEventRef rebuilt = eventFromFields(eventJSONFields(*event, t));
            ASSERT_NE(rebuilt, nullptr);
            EXPECT_EQ(eventJSONLine(*rebuilt, Util::nanosecondsFromMachTime(rebuilt->timestamp())),
                      eventJSONLine(*event, t));
            EXPECT_EQ(eventTextLine(*rebuilt, t), eventTextLine(*event, t));
        }
    }
    // An accelerometer event's fields give no rebuilt event, and neither do fields without a time.
    EXPECT_EQ(eventFromFields(eventJSONFields(*HIDEvent::createAccelerometerEvent(0, 0, 0, -1, 0), 5)), nullptr);
    EXPECT_EQ(eventFromFields({{"event", PropertyValue::string("tap")}}), nullptr);  // no time
}

// run --dbus on the system bus (here the test's own): root is served without asking polkit; anyone
// else is refused while polkit cannot be asked. Without a bus, the session goes on.
TEST_F(ControlTest, RunServesOnTheSystemBusAndGoesOnWithoutOne) {
    const auto runOnStandIn = [](const std::function<void(ChildProcess&)>& meanwhile) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        {
            ChildProcess run(ZELTO_TOUCH_BIN, {"run", "--stand-in-fd", std::to_string(fds[1]), "--dbus"}, fds[1]);
            meanwhile(run);
            run.sendSignal(SIGTERM);
            EXPECT_EQ(run.wait(), 0) << run.err();
        }
        ::close(fds[0]);
        ::close(fds[1]);
    };
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS"), 1);
    runOnStandIn([](ChildProcess& run) {
        ASSERT_TRUE(run.waitForOutput([](const std::string&, const std::string& err) {
            return err.find("Running on") != std::string::npos;
        })) << run.err();
        const ToolRun list = runTool({"ctl", "list"});
        EXPECT_NE(list.out.find("descriptor_"), std::string::npos) << list.out << list.err;
        const ToolRun get = runTool({"ctl", "get", "Algs.HoldTimeoutMilliseconds"});
        // As root the read succeeds. Any other user is refused, with the text saying polkit could
        // not decide.
        if (::geteuid() == 0) {
            EXPECT_EQ(get.status, 0) << get.err;
        } else {
            EXPECT_NE(get.err.find("polkit could not decide"), std::string::npos) << get.err;
        }
    });
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    runOnStandIn([](ChildProcess& run) {
        EXPECT_TRUE(run.waitForOutput([](const std::string&, const std::string& err) {
            return err.find("Running on") != std::string::npos;
        })) << run.err();
        EXPECT_NE(run.err().find("The control interface is off: Could not connect to the system bus"),
                  std::string::npos);
    });
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// What `ctl` prints and how it fails, against the demo's service while it plays.
TEST_F(ControlTest, CtlReadsAndTunesTheRunningDemoAndSaysWhyItCannot) {
    // The demo idles for eight seconds with the hold timeout set to 300 by --set, long enough for
    // every row below.
    DemoService demo("idle 8s\n", {"--set", "Algs.HoldTimeoutMilliseconds=300"});
    // The expected errors come from StateWrite::parse itself, so the rows check that ctl passes on
    // the parser's own message without fixing its wording.
    const std::string unknownKey =
        Testing::thrownMessage<std::invalid_argument>([] { StateWrite::parse("Algs.ActivationTreshold=250"); });
    const std::string badValue =
        Testing::thrownMessage<std::invalid_argument>([] { StateWrite::parse("Algs.HoldTimeoutMilliseconds=-1"); });
    // Rows run in order against one demo, and state carries over: set to 400, failed sets leave
    // 400 in place, and reload brings back 300.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string out;  // the whole of stdout, when status is 0
        std::string err;  // a part of stderr, when it is not
    } rows[] = {
        {{"set", "Algs.HoldTimeoutMilliseconds=400", "Algs.EnableTapSuppression=false"},
         0,
         "set Algs.HoldTimeoutMilliseconds = 400\nset Algs.EnableTapSuppression = false\n",
         ""},
        {{"get", "Algs.HoldTimeoutMilliseconds"}, 0, "400\n", ""},
        {{"get", "Pipeline.Algs.EnableTapSuppression"}, 0, "false\n", ""},
        {{"set", "Algs.ActivationTreshold=250"}, 1, "", unknownKey},
        {{"set", "Algs.HoldTimeoutMilliseconds=-1"}, 1, "", badValue},
        {{"get", "Algs.HoldTimeoutMilliseconds"}, 0, "400\n", ""},  // nothing half-written
        {{"get", "NoSuchKey"}, 1, "", "demo: the plug-in has no value for NoSuchKey"},
        {{"get", "Recording"}, 1, "", "zelto-touch ctl save-recording"},
        // demo's reload writes its own --set again, over what ctl set
        {{"reload"}, 0, "Reloaded the tuning files: 1 setting\n  Algs.HoldTimeoutMilliseconds=300\n", ""},
        {{"get", "Algs.HoldTimeoutMilliseconds"}, 0, "300\n", ""},
        {{"--device", "/dev/hidraw9", "get", "Version"}, 1, "", "No ZeltoTouch service for /dev/hidraw9 runs on"},
        {{"save-recording"}, 2, "", "--output is required"},
    };
    for (const auto& row : rows) {
        // The trace names each row by its first and last argument.
        SCOPED_TRACE(row.arguments.front() + " " + row.arguments.back());
        const ToolRun run = ctl(row.arguments);
        EXPECT_EQ(run.status, row.status) << run.err;
        if (row.status == 0) {
            EXPECT_EQ(run.out, row.out);
        } else {
            // For failures, only a part of stderr is required.
            EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
        }
    }
    // Only the section headings are checked, since the statistics depend on the session.
    const ToolRun stats = ctl({"stats"});
    EXPECT_EQ(stats.status, 0) << stats.err;
    EXPECT_NE(stats.out.find("Event statistics:\n"), std::string::npos);
    EXPECT_NE(stats.out.find("Debug info:\n"), std::string::npos);
    EXPECT_NE(stats.out.find("Latency:\n  callback-to-key"), std::string::npos) << stats.out;  // the session's own
}

// What a client other than ctl may send, checked and bounded by the service itself.
TEST_F(ControlTest, TheServiceChecksAndBoundsWhatAnyClientSends) {
    DemoService demo("idle 8s\n");
    BusPointerOwner owner;
    // Appends the key as a string and then the variant built by the callback. It returns the error
    // name and message from call().
    const auto set = [&](const std::string& key, const std::function<int(sd_bus_message*)>& value) {
        sd_bus_message* message = owner.newCall("Set");
        sd_bus_message_append_basic(message, 's', key.c_str());
        value(message);
        return owner.call(message);
    };
    // The quoted string "400" for a numeric key must give InvalidWrite with exactly the text parse
    // gives for a quoted value.
    const std::string asString = Testing::thrownMessage<std::invalid_argument>(
        [] { StateWrite::parse("Algs.HoldTimeoutMilliseconds=\"400\""); });
    EXPECT_EQ(set("Algs.HoldTimeoutMilliseconds",
                  [](sd_bus_message* m) { return sd_bus_message_append(m, "v", "s", "400"); }),
              std::pair(std::string("org.zeltotouch.Touch.Error.InvalidWrite"), asString));
    // A 300-character key and a struct value are both refused as invalid arguments, while an
    // unsigned 450 is accepted with no error.
    EXPECT_EQ(set(std::string(300, 'K'), [](sd_bus_message* m) { return sd_bus_message_append(m, "v", "u", 1); }).first,
              SD_BUS_ERROR_INVALID_ARGS);
    EXPECT_EQ(
        set("Algs.HoldTimeoutMilliseconds", [](sd_bus_message* m) { return sd_bus_message_append(m, "v", "(u)", 1); })
            .first,
        SD_BUS_ERROR_INVALID_ARGS);
    EXPECT_EQ(
        set("Algs.HoldTimeoutMilliseconds", [](sd_bus_message* m) { return sd_bus_message_append(m, "v", "u", 450); })
            .first,
        "");

    // Typed: an unsigned key comes as u.
    sd_bus_message* get = owner.newCall("Get");
    sd_bus_message_append_basic(get, 's', "Algs.HoldTimeoutMilliseconds");
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    sd_bus_message* reply = nullptr;
    // The value set as u comes back as an unsigned 32-bit 450.
    ASSERT_GE(sd_bus_call(owner.bus.get(), get, 0, &error, &reply), 0) << error.message;
    EXPECT_EQ(readVariant(reply), PropertyValue::fromUInt32(450));
    sd_bus_message_unref(reply);
    sd_bus_message_unref(get);

    // The followers are bounded; one more is told so.
    std::vector<BusPointerOwner> followers(9);
    // Each follower has its own connection, all kept open until the test ends, so every Follow
    // stays counted. The first eight succeed and the ninth gets TooManyFollowers.
    for (size_t i = 0; i < followers.size(); ++i) {
        sd_bus_message* follow = followers[i].newCall("Follow");
        sd_bus_message_append(follow, "b", 0);
        EXPECT_EQ(followers[i].call(follow).first, i < 8 ? "" : "org.zeltotouch.Touch.Error.TooManyFollowers");
    }
}

// follow prints replay's jsonl lines byte for byte, and save-recording hands over a container that
// replays to what the follower had seen by then.
TEST_F(ControlTest, FollowPrintsReplaysLinesAndTheSavedRecordingReplaysToThem) {
    // Two taps with idle time around them; the script plays for about 7.8 seconds.
    DemoService demo("idle 2500ms\ntap play-pause 150ms\nidle 1500ms\ntap volume-up 150ms\nidle 3s\n");
    TemporaryDirectory folder;
    // The follower must report on stderr that it follows demo before the taps are awaited, so it
    // sees the session from its start.
    ChildProcess follow(ZELTO_TOUCH_BIN, {"ctl", "--user", "follow", "--format", "jsonl"});
    ASSERT_TRUE(follow.waitForOutput([](const std::string&, const std::string& err) {
        return err.find("Following demo;") != std::string::npos;
    })) << follow.err();
    // Atomics, because the counters are increased on imageFollower's thread and read on this one.
    std::atomic<size_t> images{0}, events{0};
    // A second follower through ControlClient counts events and images. The thread is joined only
    // after the demo has finished.
    std::thread imageFollower([&] {
        ControlClient client(BusKind::User);
        client.choose("");
        client.follow([&](const EventFields&) { ++events; }, [&](uint64_t, std::span<const uint8_t>) { ++images; },
                      nullptr);
    });
    // Waits until both taps have been printed.
    ASSERT_TRUE(follow.waitForOutput([](const std::string& out, const std::string&) {
        return countOf(out, "\"event\": \"tap\"") == 2;
    })) << follow.out();

    const std::string saved = folder.path("saved.json");
    const ToolRun save = ctl({"save-recording", "-o", saved});
    ASSERT_EQ(save.status, 0) << save.err;
    // Captured after the save has returned, so the saved recording must replay to exactly the
    // lines seen by then.
    const std::string seen = follow.out();
    EXPECT_EQ(replayLines(saved), seen);
    // Saving again onto the existing file must fail with status 1.
    EXPECT_EQ(ctl({"save-recording", "-o", saved}).status, 1);  // never replaced without --force

    const std::string recording = demo.finish();
    EXPECT_EQ(follow.wait(), 0) << follow.err();
    imageFollower.join();
    // The follower's whole output must equal the replay of the demo's final recording. The
    // client's event count must equal the number of printed lines.
    EXPECT_EQ(follow.out(), replayLines(recording));
    EXPECT_EQ(events.load(), countOf(follow.out(), "\n"));
    EXPECT_GT(images.load(), 100u);  // the frames of seven seconds
}

// ctl serve feeds the live page from the followed service through the page and server demo --serve
// uses: the service's own events, the frames its reports make, and the same Host check.
TEST_F(ControlTest, ServeShowsTheFollowedServiceOnTheLivePage) {
    // Port 99999 is rejected with status 2 before any service is needed.
    const ToolRun badAddress = ctl({"serve", "localhost:99999"});
    EXPECT_EQ(badAddress.status, 2);
    EXPECT_NE(badAddress.err.find("\"99999\" is no port number"), std::string::npos) << badAddress.err;

    DemoService demo("idle 2500ms\ntap play-pause 150ms\nidle 1500ms\n");
    // Port 0 lets the system choose the port, which livePort reads from the server's output.
    ChildProcess serve(ZELTO_TOUCH_BIN, {"ctl", "--user", "serve", "0"});
    const uint16_t port = Testing::livePort(serve);
    ASSERT_NE(port, 0) << serve.err();
    ASSERT_TRUE(serve.waitForOutput([](const std::string&, const std::string& err) {
        return err.find("Serving demo;") != std::string::npos;
    })) << serve.err();
    // Opens a loopback connection, sends a GET with the given Host header, and returns the client
    // for reading the reply.
    const auto request = [port](const std::string& path, const std::string& host) {
        auto client = std::make_unique<LoopbackClient>(port);
        client->send(format("GET %s HTTP/1.1\r\nHost: %s\r\n\r\n", path, host));
        return client;
    };
    const std::string self = format("127.0.0.1:%u", port);
    const auto page = request("/", self);
    EXPECT_TRUE(page->readUntil("ZeltoTouch live: demo"));
    // A request whose Host is not this server's own address gets status 421.
    const auto elsewhere = request("/", "sensor.example.com");
    elsewhere->readToEnd();
    EXPECT_EQ(elsewhere->status(), 421);

    // The event stream must carry the tap and a frames event.
    const auto stream = request("/events", self);
    ASSERT_TRUE(stream->readUntil("\"tap\"")) << stream->received();
    EXPECT_NE(stream->received().find("event: frames\ndata: {\"frames\":"), std::string::npos);
    // The demo's recording holds exactly one tap, matching its script.
    EXPECT_EQ(countOf(replayLines(demo.finish()), "\"event\": \"tap\""), 1u);
    EXPECT_EQ(serve.wait(), 0) << serve.err();
}

}  // namespace
}  // namespace ZeltoTouch::Tools
