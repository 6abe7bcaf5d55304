// zelto-touch run and devices, as a user runs them: the built binary, with a SOCK_SEQPACKET
// socket pair standing in for the sensor's hidraw node.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "Tests/Tools/ToolsTestSupport.h"

namespace ZeltoTouch {
namespace {

using namespace Testing;

size_t recordedReportCount(const std::string& path) {
    return static_cast<size_t>(std::ranges::count(recordingOf(readText(path)).frames(),
                                                   PipelineRecording::Frame::Type::InputReport,
                                                   &PipelineRecording::Frame::type));
}

// The binary reading reports from our end of a socket pair.
class StandInSensor : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        _sensor = fds[0];
        _childEnd = fds[1];
    }
    void TearDown() override {
        if (_sensor >= 0) ::close(_sensor);
        ::close(_childEnd);
    }

    std::unique_ptr<ChildProcess> start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"run", "--stand-in-fd", std::to_string(_childEnd)});
        return std::make_unique<ChildProcess>(ZELTO_TOUCH_BIN, arguments, _childEnd);
    }

    void send(const std::vector<Platform::SimulatedReport>& reports) {
        for (const auto& report : reports) {
            ASSERT_EQ(::send(_sensor, report.bytes.data(), report.bytes.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(report.bytes.size()));
        }
    }

    // Waits until the child has printed TEXT on stdout or stderr.
    static bool printed(ChildProcess& child, const std::string& text) {
        return child.waitForOutput([&](const std::string& out, const std::string& err) {
            return out.find(text) != std::string::npos || err.find(text) != std::string::npos;
        });
    }

    TemporaryDirectory _folder;
    int _sensor = -1;
    int _childEnd = -1;
};

// The reports of a script up to the one that makes its last event: once that event is out,
// every report has been through the plug-in.
std::vector<Platform::SimulatedReport> reportsUpToTheLastEvent(std::string_view script) {
    auto reports = reportsOf(script);
    reports.resize(pipelineEvents(reports).back().reportIndex + 1);
    return reports;
}

// Whatever ends the run, Ctrl-C, systemd's SIGTERM or a terminal hanging up, saves the recording
// as SIGUSR1 does meanwhile; a SIGUSR1 sent just before the ending signal must not end the run
// first. The later saves replace the run's own file without --force.
TEST_F(StandInSensor, EveryEndingSignalSavesTheRecordingAsSIGUSR1DoesMeanwhile) {
    const auto reports = reportsUpToTheLastEvent("idle 100ms\ntap volume-down 120ms\nidle 300ms\n");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        const std::string recordPath = _folder.path("live-" + std::to_string(signal) + ".json");
        auto child = start({"--record", recordPath});
        send(reports);
        ASSERT_TRUE(printed(*child, "tap          volume down")) << child->out();
        const std::string saved = "Saved the recording to " + recordPath + "\n";
        child->sendSignal(SIGUSR1);
        ASSERT_TRUE(printed(*child, saved)) << child->err();
        EXPECT_EQ(recordedReportCount(recordPath), reports.size());
        child->sendSignal(SIGUSR1);
        child->sendSignal(signal);
        EXPECT_EQ(child->wait(), 0) << child->err();
        EXPECT_NE(child->err().find(saved + saved), std::string::npos) << child->err();
        EXPECT_EQ(recordedReportCount(recordPath), reports.size());
    }
}

TEST_F(StandInSensor, KeysWithoutUinputFailAtStart) {
    auto refused = start({"--keys", "--uinput", "/dev/uinput-missing-for-test"});
    EXPECT_EQ(refused->wait(), 1);
    EXPECT_EQ(refused->err(), "/dev/uinput-missing-for-test does not exist: media keys need the uinput kernel module "
                              "(modprobe uinput)\n");
    EXPECT_EQ(refused->out(), "");
}

// A sensor that disappears ends the run with a failure but keeps the recording, even after the
// reader of the event lines went away (`run | head -1`): the run goes on without it.
TEST_F(StandInSensor, ASensorThatDisappearsEndsTheRunWithAFailureButTheRecordingOutlivesAClosedPipe) {
    const auto reports = reportsOf("idle 100ms\ntap volume-down 120ms\nidle 300ms\n");
    const std::string recordPath = _folder.path("piped.json");
    // The shell tells the run's exit status, which the pipeline's would hide.
    ChildProcess pipeline("/bin/sh",
                          {"-c", R"({ "$0" run --stand-in-fd "$1" --record "$2"; echo "exit $?" >&2; } | head -c 1)",
                           ZELTO_TOUCH_BIN, std::to_string(_childEnd), recordPath},
                          _childEnd);
    send(reports);
    ASSERT_TRUE(pipeline.waitForOutput([](const std::string& out, const std::string&) { return !out.empty(); }));
    ::usleep(100'000);  // head has gone: every line from here on meets a closed pipe
    send(reports);
    ::usleep(100'000);
    ::close(std::exchange(_sensor, -1));
    EXPECT_TRUE(pipeline.wait().has_value());
    EXPECT_NE(pipeline.err().find("Lost the sensor at descriptor " + std::to_string(_childEnd) +
                                  ": No such device\nexit 1\n"),
              std::string::npos)
        << pipeline.err();
    EXPECT_EQ(recordedReportCount(recordPath), 2 * reports.size());
}

// The service's way: its device's removal stops it anyway, so an unplug is a clean end, not a
// failure that systemd would mark and try to restart; the recording is still saved.
TEST_F(StandInSensor, WithExitOnUnplugASensorThatDisappearsEndsTheRunCleanlyAfterSavingTheRecording) {
    const auto reports = reportsUpToTheLastEvent("idle 100ms\ntap volume-down 120ms\nidle 300ms\n");
    const std::string recordPath = _folder.path("unplugged.json");
    auto child = start({"--exit-on-unplug", "--record", recordPath});
    send(reports);
    ASSERT_TRUE(printed(*child, "tap          volume down")) << child->out();
    ::close(std::exchange(_sensor, -1));
    EXPECT_EQ(child->wait(), 0) << child->err();
    EXPECT_NE(child->err().find("Saved the recording to " + recordPath + "\nLost the sensor at descriptor " +
                                std::to_string(_childEnd) + ": No such device\n"),
              std::string::npos)
        << child->err();
    EXPECT_EQ(recordedReportCount(recordPath), reports.size());
}

// Refusals of what cannot work are exact texts; misuses of the options are CLI11's, checked by
// the complaint they contain.
TEST(RunCommand, RefusesWhatCannotWorkBeforeAnythingRuns) {
    const TemporaryDirectory folder;
    const std::string existing = folder.write("existing.json", "keep me"), missing = folder.path("missing/live.json");
    const std::string noDevice = "/dev/hidraw-missing-for-test does not exist: is the sensor plugged in? "
                                 "(`zelto-touch devices` lists the hidraw nodes)\n";
    const struct {
        std::vector<std::string> options;
        std::string message;
        bool exact;
    } cases[] = {
        {{"--device", "/dev/hidraw-missing-for-test"}, noDevice, true},
        {{"--device", "/dev/hidraw-missing-for-test", "--match", "046d:c52b", "--force-device"}, noDevice, true},
        {{"--keys", "--hold-key", "KEY_NOPE"},
         "Unknown key KEY_NOPE for --hold-key (use a name such as KEY_VOICECOMMAND)\n", true},
        // IDs no device has, whatever this machine has plugged in.
        {{"--match", "fffe:fffe"},
         "No hidraw device matches fffe:fffe: is the sensor plugged in? (`zelto-touch devices` lists the hidraw "
         "devices)\n",
         true},
        // A recording that could not be saved is refused before the sensor is looked for.
        {{"--record", missing}, "cannot write " + missing + ": No such file or directory\n", true},
        {{"--record", existing}, existing + " already exists; use --force to replace it\n", true},
        {{"--match", "46d-c52b"}, "expected VENDOR:PRODUCT in hex", false},
        {{"--force-device"}, "--force-device requires --device", false},
        {{"--reconnect"}, "--reconnect requires --wait", false},
        {{"--wait", "--reconnect", "--exit-on-unplug"}, "excludes", false},
        {{"--wait", "--device", "/dev/hidraw3"}, "excludes", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"run"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(arguments);
        EXPECT_NE(run.status, 0) << c.message;
        EXPECT_EQ(run.out, "") << c.message;
        if (c.exact) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, c.message);
        } else {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
    }
    EXPECT_EQ(readText(existing), "keep me");
}

TEST(DevicesCommand, ListsWhatUdevKnowsInTheTableOrSaysThereIsNothing) {
    const ToolRun result = runTool({"devices"});
    EXPECT_EQ(result.status, 0) << result.err;
    if (result.out.empty()) {
        EXPECT_EQ(result.err, "No hidraw devices (is a HID device connected and the hidraw driver loaded?)\n");
    } else {
        const std::string header = "NODE             ID        BUS        ACCESS  SENSOR NAME\n";
        EXPECT_TRUE(result.out.starts_with(header)) << result.out;
    }
}

}  // namespace
}  // namespace ZeltoTouch
