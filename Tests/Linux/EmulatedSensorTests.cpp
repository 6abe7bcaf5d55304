// The virtual sensor: its report descriptor against the reports the plug-in reads, its uhid
// events over a SOCK_SEQPACKET socket pair standing in for /dev/uhid, and `zelto-touch
// emulate` as a user runs it, on the same stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <csignal>
#include <linux/input.h>
#include <linux/uhid.h>
#include <map>
#include <sys/socket.h>
#include <unistd.h>

#include "Platform/Linux/EmulatedSensor.h"
#include "Platform/Simulation/SensorFeatureReports.h"
#include "Platform/Simulation/SensorReportDescriptor.h"
#include "Shared/Pipeline/InputReport.h"
#include "Tests/Tools/ToolsTestSupport.h"

namespace ZeltoTouch {
namespace {

using namespace Platform;
using Bytes = std::vector<uint8_t>;

// The reports a descriptor declares, as the kernel's parser sees them: report ID -> bytes after
// the ID, per main item (input or feature). Only the items the sensor's descriptor uses.
struct DeclaredReports {
    // Byte counts are summed per report ID across every main item that uses it, so an ID declared
    // by several Input or Feature items gets their total; items met before any Report ID item
    // count under ID 0.
    std::map<uint8_t, size_t> input, feature;
    // Holds the last Usage Page item read, since each one overwrites the value before it.
    uint16_t usagePage = 0;
    // Collection adds one and End Collection takes one away, so a balanced descriptor ends at 0.
    int openCollections = 0;
};

// Walks the descriptor as short items, keeping Report Size, Report Count and Report ID as running
// globals the way HID does, so each main item is sized by the latest values. Example: 0x85 0x1F
// sets ID 0x1F, 0x75 0x08 sets size 8, 0x95 0x04 sets count 4, then 0xB1 0x02 adds 8*4/8 = 4 bytes
// to feature[0x1F].
DeclaredReports parseDescriptor(const Bytes& descriptor) {
    DeclaredReports declared;
    uint32_t reportSize = 0, reportCount = 0;
    uint8_t reportID = 0;
    for (size_t at = 0; at < descriptor.size();) {
        const uint8_t prefix = descriptor[at];
        // The low two bits encode 0, 1 or 2 data bytes, and the code 3 stands for 4.
        const size_t size = (prefix & 3) == 3 ? 4 : prefix & 3;
        // An item that runs past the end fails the test but is still parsed, reading only the data
        // bytes that exist.
        EXPECT_LE(at + 1 + size, descriptor.size()) << "item at " << at << " runs past the end";
        uint32_t data = 0;
        // Data is little-endian: 0x06 0x00 0xFF is a two-byte Usage Page item whose data is 0x00 |
        // 0xFF<<8 = 0xFF00.
        for (size_t i = 0; i < size && at + 1 + i < descriptor.size(); ++i) data |= descriptor[at + 1 + i] << (8 * i);
        // Masking off the size bits leaves tag and type, so 0x75 and 0x77 both land on Report
        // Size.
        switch (prefix & 0xFC) {
        case 0x04: declared.usagePage = static_cast<uint16_t>(data); break;
        case 0x74: reportSize = data; break;
        case 0x94: reportCount = data; break;
        case 0x84: reportID = static_cast<uint8_t>(data); break;
        case 0xA0: ++declared.openCollections; break;
        case 0xC0: --declared.openCollections; break;
        // Input and Feature items add report size times count, in bytes, to the current report ID.
        case 0x80: declared.input[reportID] += reportSize * reportCount / 8; break;
        case 0xB0: declared.feature[reportID] += reportSize * reportCount / 8; break;
        default: break;
        }
        at += 1 + size;
    }
    return declared;
}

TEST(SensorReportDescriptor, DeclaresTheReportsThePlugInReadsAtTheirSizesOnAVendorPage) {
    const DeclaredReports declared = parseDescriptor(sensorReportDescriptor());

    EXPECT_GE(declared.usagePage, 0xFF00) << "a usage the kernel maps would add an input device";
    EXPECT_EQ(declared.openCollections, 0);
    // kLength counts the report ID byte, while the descriptor declares only the bytes after it,
    // hence the minus one.
    const std::map<uint8_t, size_t> inputReports = {
        {InputReport::Image::kReportID, InputReport::Image::kLength - 1},
        {InputReport::FirmwareEvent::kReportID, InputReport::FirmwareEvent::kLength - 1},
    };
    EXPECT_EQ(declared.input, inputReports);
    // Every feature report the service reads, each at the size the sensor answers with.
    for (const uint8_t id : {0x04, 0x10, 0x11, 0x12, 0x13, 0x1D, 0x32, 0x3B, 0x3C, 0x3F, 0x1F}) {
        // Checked first so that a missing table entry stops the test before payload is read
        // through a null pointer.
        ASSERT_NE(sensorFeatureReport(id), nullptr) << std::hex << int(id);
        EXPECT_EQ(declared.feature.at(id), sensorFeatureReport(id)->payload.size()) << std::hex << int(id);
    }
    // Alongside the loop, equal counts mean the descriptor declares as many feature reports as the
    // table holds.
    EXPECT_EQ(declared.feature.size(), sensorFeatureReports().size());
}

// Only the first size bytes of the event's fixed-length buffer belong to the report.
Bytes inputBytes(const uhid_event& event) { return {event.u.input2.data, event.u.input2.data + event.u.input2.size}; }

// The kernel's end of /dev/uhid: one struct uhid_event per message.
class KernelSide {
public:
    // A sensor that fails to answer fails the test instead of hanging it.
    explicit KernelSide(int fd) : _fd(fd) { waitAtMost(std::chrono::seconds(10)); }
    // The kernel end is owned here and closed with it.
    ~KernelSide() { ::close(_fd); }

    // SOCK_SEQPACKET keeps message boundaries, so one recv yields one whole event; a short read or
    // a timeout fails the expectation and returns the zero-initialised event.
    uhid_event receive() {
        uhid_event event{};
        EXPECT_EQ(::recv(_fd, &event, sizeof event, 0), static_cast<ssize_t>(sizeof event));
        return event;
    }
    // ASSERT in a void function only returns from this send; the calling test carries on.
    void send(const uhid_event& event) {
        ASSERT_EQ(::send(_fd, &event, sizeof event, 0), static_cast<ssize_t>(sizeof event));
    }
    // START, OPEN and CLOSE carry no payload, so a zeroed event with just its type is enough.
    void send(uint32_t type) {
        uhid_event event{};
        event.type = type;
        send(event);
    }
    // Splits the limit for SO_RCVTIMEO: 300 ms gives {0, 300000}, 10 s gives {10, 0}. A later recv
    // with nothing queued fails after that long.
    void waitAtMost(std::chrono::microseconds limit) {
        const timeval timeout{static_cast<time_t>(limit.count() / 1'000'000),
                              static_cast<suseconds_t>(limit.count() % 1'000'000)};
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    // Exposed for raw recv calls that must see a timeout or end of stream rather than an event.
    int fd() const { return _fd; }

private:
    int _fd;
};

// End 0 of the socket pair plays the kernel and end 1 is handed to the sensor under test, or to
// the child process.
class EmulatedSensorOverSocketPair : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        // SEQPACKET delivers each send as one message, as /dev/uhid takes one event per write.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        _kernel = std::make_unique<KernelSide>(fds[0]);
        _sensorEnd = fds[1];
    }
    std::unique_ptr<EmulatedSensor> makeSensor() {
        // The sensor takes the test's end; the first test shows it is closed once the sensor is
        // destroyed.
        auto device = std::make_unique<UhidDevice>(_sensorEnd, EmulatedSensor::deviceDescription());
        return std::make_unique<EmulatedSensor>(std::move(device));
    }

    std::unique_ptr<KernelSide> _kernel;
    int _sensorEnd = -1;
};

TEST_F(EmulatedSensorOverSocketPair, CreatesTheSensorTracksOpenAndCloseRefusesOversizedReportsAndDestroysIt) {
    auto sensor = makeSensor();
    // Constructing the sensor has already sent UHID_CREATE2, before any request is answered.
    const uhid_event create = _kernel->receive();
    ASSERT_EQ(create.type, UHID_CREATE2);
    EXPECT_STREQ(reinterpret_cast<const char*>(create.u.create2.name), "ZeltoTouch Emulated Sensor");
    EXPECT_EQ(create.u.create2.bus, BUS_USB);
    EXPECT_EQ(create.u.create2.vendor, 0x5A54u);
    EXPECT_EQ(create.u.create2.product, 0x0001u);
    EXPECT_EQ(Bytes(create.u.create2.rd_data, create.u.create2.rd_data + create.u.create2.rd_size),
              sensorReportDescriptor());

    EXPECT_FALSE(sensor->isOpen());
    _kernel->send(UHID_START);
    _kernel->send(UHID_OPEN);
    // Open state changes only when answerRequests drains the queued events.
    sensor->answerRequests();
    EXPECT_TRUE(sensor->isOpen());
    _kernel->send(UHID_CLOSE);
    sensor->answerRequests();
    EXPECT_FALSE(sensor->isOpen());

    // The reports themselves are checked as the emulate command sends them, below.
    EXPECT_THROW(sensor->sendInputReport(Bytes(UHID_DATA_MAX + 1, 1)), UhidError);

    // Destroying the sensor must send UHID_DESTROY and then close its end.
    sensor.reset();
    EXPECT_EQ(_kernel->receive().type, UHID_DESTROY);
    char leftover;
    // With MSG_DONTWAIT an open peer with nothing queued gives -1, while 0 means end of stream:
    // the sensor's end is closed.
    EXPECT_EQ(::recv(_kernel->fd(), &leftover, 1, MSG_DONTWAIT), 0) << "the descriptor was not closed";
}

TEST_F(EmulatedSensorOverSocketPair, AnswersFeatureReportsFromTheSensorsTableAndRefusesTheRest) {
    auto sensor = makeSensor();
    _kernel->receive();  // UHID_CREATE2

    struct Case {
        uint8_t reportNumber;
        uint8_t reportType;
        uint16_t error;
        Bytes answer;
    };
    // Answers start with the report number, as a hidraw read returns them.
    const Case cases[] = {
        {0x1F, UHID_FEATURE_REPORT, 0, {0x1F, 0x10, 0x27, 0x00, 0x00}},
        {0x04, UHID_FEATURE_REPORT, 0, {0x04, 0x03, 0x0E, 0x02, 0x9A, 0x01, 0x00, 0x00}},
        {0x3F, UHID_FEATURE_REPORT, 0, {0x3F, 0xFF}},
        {0x55, UHID_FEATURE_REPORT, EIO, {}},  // no such report
        {0x01, UHID_INPUT_REPORT, EIO, {}},    // only feature reports are read on demand
    };
    // Pre-incremented for each request, so they carry 101 to 105 and each reply must echo its own.
    uint32_t id = 100;
    for (const Case& c : cases) {
        uhid_event request{};
        request.type = UHID_GET_REPORT;
        request.u.get_report = {++id, c.reportNumber, c.reportType};
        _kernel->send(request);
        sensor->answerRequests();
        const uhid_event reply = _kernel->receive();
        SCOPED_TRACE(testing::Message() << "report 0x" << std::hex << int(c.reportNumber));
        ASSERT_EQ(reply.type, UHID_GET_REPORT_REPLY);
        EXPECT_EQ(reply.u.get_report_reply.id, id);
        EXPECT_EQ(reply.u.get_report_reply.err, c.error);
        EXPECT_EQ(Bytes(reply.u.get_report_reply.data, reply.u.get_report_reply.data + reply.u.get_report_reply.size),
                  c.answer);
    }

    // Any set request is refused with EIO, echoing the request's ID.
    uhid_event write{};
    write.type = UHID_SET_REPORT;
    write.u.set_report.id = 7;
    _kernel->send(write);
    sensor->answerRequests();
    const uhid_event refused = _kernel->receive();
    EXPECT_EQ(refused.type, UHID_SET_REPORT_REPLY);
    EXPECT_EQ(refused.u.set_report_reply.id, 7u);
    EXPECT_EQ(refused.u.set_report_reply.err, EIO);
}

// zelto-touch emulate on the kernel's end of a socket pair.
class EmulateCommand : public EmulatedSensorOverSocketPair {
protected:
    // Started on the script's recording; returns once the child has created the sensor.
    std::unique_ptr<Testing::ChildProcess> start(const std::string& script, std::vector<std::string> options = {}) {
        return startOn(_folder.write("session.json", Testing::recordScript(script)), std::move(options));
    }
    std::unique_ptr<Testing::ChildProcess> startOn(const std::string& recording, std::vector<std::string> options) {
        // The fixed options come first, then the caller's; --speed 4 turns 240 ms of script into
        // 60 ms of playback.
        options.insert(options.begin(),
                       {"emulate", recording, "--speed", "4", "--stand-in-fd", std::to_string(_sensorEnd)});
        auto child = std::make_unique<Testing::ChildProcess>(ZELTO_TOUCH_BIN, options, _sensorEnd);
        ::close(_sensorEnd);  // the child has its own
        // Consumes the create event, so callers start with the sensor already present.
        EXPECT_EQ(_kernel->receive().type, UHID_CREATE2);
        return child;
    }
    // The next event that is not an input report.
    uhid_event nextRequestReply() {
        // Input reports are skipped; the 10-second receive limit bounds the wait if no other event
        // comes.
        for (;;) {
            const uhid_event event = _kernel->receive();
            if (event.type != UHID_INPUT2) return event;
        }
    }
    Testing::TemporaryDirectory _folder;
};

// That it answers feature reports while it plays is checked through the kernel by Scripts/dev vm-test.
TEST_F(EmulateCommand, PlaysTheRecordedReportsOnceOpenedAndRemovesTheSensor) {
    const std::string script = "idle 100ms\ntap volume-up 120ms\nidle 100ms\nreset\nidle 50ms\n";
    auto child = start(script);
    // The child says it is waiting for a reader before the test checks that it stays silent.
    ASSERT_TRUE(child->waitForOutput([](const std::string&, const std::string& err) {
        return err.find("playback starts when a program opens it") != std::string::npos;
    })) << child->err();
    // For 300 ms the kernel end must get nothing: recv times out and returns -1.
    _kernel->waitAtMost(std::chrono::milliseconds(300));
    uhid_event nothing{};
    EXPECT_LT(::recv(_kernel->fd(), &nothing, sizeof nothing, 0), 0) << "played before anyone opened the sensor";
    // The longer limit is restored before playback, which must not be cut short.
    _kernel->waitAtMost(std::chrono::seconds(10));

    _kernel->send(UHID_START);
    _kernel->send(UHID_OPEN);
    const auto expected = Testing::reportsOf(script);
    for (size_t index = 0; index < expected.size(); ++index) {
        const uhid_event event = _kernel->receive();
        ASSERT_EQ(event.type, UHID_INPUT2) << "at report " << index;
        EXPECT_EQ(inputBytes(event), expected[index].bytes) << "at report " << index;
    }
    // After the last expected report, the next event other than a report must be the removal.
    EXPECT_EQ(nextRequestReply().type, UHID_DESTROY);
    EXPECT_EQ(child->wait(), 0) << child->err();
    EXPECT_NE(child->err().find("Sent " + std::to_string(expected.size()) + " input reports"), std::string::npos)
        << child->err();
}

// Pauses are cut to --max-wait as replay cuts them, and said once: a recording whose clock jumps
// by years once kept emulate waiting until SIGINT.
TEST_F(EmulateCommand, ShortensLongPausesOnceSaid) {
    const std::string script = "idle 60ms\ntap volume-up 120ms\nidle 60ms\n";
    PipelineRecording paused = Testing::recordingOf(Testing::recordScript(script));
    PipelineRecording recording;
    for (PipelineRecording::Frame frame : paused.frames()) {
        // Frames from the middle on are shifted: of 10 frames, indices 5 to 9 get the jump.
        const bool secondHalf = recording.frames().size() >= paused.frames().size() / 2;
        frame.timestamp += secondHalf ? 1'000'000'000'000'000'000ull : 0;  // 31 years
        recording.appendFrame(frame);
    }
    const PropertyValue json = recording.json();
    const std::string path = _folder.write("paused.json", std::string(json.bytes().begin(), json.bytes().end()));
    // --max-wait 0.05 caps the jump at 50 ms, so the replay finishes within the receive limit.
    auto child = startOn(path, {"--max-wait", "0.05"});
    // Only OPEN is sent here; playback does not wait for START.
    _kernel->send(UHID_OPEN);
    const auto expected = Testing::reportsOf(script);
    for (size_t index = 0; index < expected.size(); ++index) {
        ASSERT_EQ(_kernel->receive().type, UHID_INPUT2) << "at report " << index;
    }
    EXPECT_EQ(nextRequestReply().type, UHID_DESTROY);
    EXPECT_EQ(child->wait(), 0) << child->err();
    EXPECT_NE(child->err().find("Pauses longer than 0.05 s are shortened to it (--max-wait)\n"), std::string::npos)
        << child->err();
}

// The kernel's round trip is timed from the writes: one time a report, in the order written.
TEST_F(EmulateCommand, SavesWhenEachReportsWriteBegan) {
    const std::string script = "idle 60ms\ntap volume-up 120ms\nidle 60ms\n";
    const std::string times = _folder.path("writes.txt");
    auto child = start(script, {"--write-times", times});
    _kernel->send(UHID_OPEN);
    const auto expected = Testing::reportsOf(script);
    for (size_t index = 0; index < expected.size(); ++index) {
        ASSERT_EQ(_kernel->receive().type, UHID_INPUT2) << "at report " << index;
    }
    EXPECT_EQ(nextRequestReply().type, UHID_DESTROY);
    ASSERT_EQ(child->wait(), 0) << child->err();
    std::ifstream lines(times);
    std::vector<uint64_t> written;
    // Reads whitespace-separated integers until the first that fails to parse or the end of file.
    for (uint64_t time = 0; lines >> time;) written.push_back(time);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
    // 100'000'000 / 4 ns is 25 ms, well under the 60 ms that 240 ms of script takes at speed 4, so
    // only unpaced writes fail.
    EXPECT_GT(written.back() - written.front(), 100'000'000u / 4);  // paced: 240 ms of reports at --speed 4
}

TEST_F(EmulateCommand, SIGTERMRemovesTheSensorWhileItWaitsForAReader) {
    auto child = start("idle 100ms\n");
    // Any text on stderr shows the child is past start-up before the signal is sent.
    ASSERT_TRUE(child->waitForOutput([](const std::string&, const std::string& err) { return !err.empty(); }));
    child->sendSignal(SIGTERM);
    EXPECT_EQ(_kernel->receive().type, UHID_DESTROY);
    EXPECT_EQ(child->wait(), 0) << child->err();
}

TEST_F(EmulateCommand, LoopsUntilSIGTERMThenRemovesTheSensor) {
    const std::string script = "idle 60ms\ntap play-pause 30ms\n";
    auto child = start(script, {"--loop"});
    _kernel->send(UHID_OPEN);
    const auto expected = Testing::reportsOf(script);
    // Three full passes with identical bytes show that the script restarts from its first report
    // each time.
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t index = 0; index < expected.size(); ++index) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << ", report " << index);
            const uhid_event event = _kernel->receive();
            ASSERT_EQ(event.type, UHID_INPUT2);
            EXPECT_EQ(inputBytes(event), expected[index].bytes);
        }
    }
    // A signal in mid-loop must still remove the sensor and end with status 0.
    child->sendSignal(SIGTERM);
    EXPECT_EQ(nextRequestReply().type, UHID_DESTROY);
    EXPECT_EQ(child->wait(), 0) << child->err();
}

TEST(EmulateCommandWithoutUhid, SaysWhatIsMissingAndFails) {
    const Testing::TemporaryDirectory folder;
    const std::string recording = folder.write("session.json", Testing::recordScript("idle 50ms\n"));
    // --uhid names a path inside the temporary folder that is never created.
    const Testing::ToolRun run = Testing::runTool({"emulate", recording, "--uhid", folder.path("uhid")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, folder.path("uhid") + " does not exist: load the uhid kernel module (as root: modprobe uhid)\n");
}

}  // namespace
}  // namespace ZeltoTouch
