// Linux device access over stand-ins: a SOCK_SEQPACKET socket pair for a hidraw node (one message
// per read, as hidraw gives one report per read) and the texts the kernel gives about a HID device.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <linux/input.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "Platform/Linux/HidrawDevice.h"
#include "Platform/Linux/HidrawDiscovery.h"
#include "Platform/Runtime/Diagnostics/CaptureLogSink.h"
#include "Platform/Runtime/Execution/TimerSource.h"
#include "Shared/Util/HostClock.h"
#include "Tests/Support/TemporaryDirectory.h"
#include "Tests/Support/ThrownMessage.h"

namespace ZeltoTouch::Platform {
namespace {

// Both the device's source and the test's timer are scheduled in this one mode, so running the
// loop in it services both.
const std::string kMode = "HidrawTestMode";

// Every reading is one tick later than the one before: arrival times are told apart by order.
class TickingClock final : public Util::HostClock {
public:
    // Returns a default timebase: only the order of readings matters to these tests.
    Util::Timebase timebase() const noexcept override { return {}; }
    // fetch_add returns the value before the increment, so the first reading is 1001, the next
    // 1002, and no two readings are equal.
    uint64_t machTimeNow() const noexcept override { return _now.fetch_add(1) + 1; }
    void sleepMicroseconds(uint64_t) const noexcept override {}

private:
    // Mutable because machTimeNow is const; atomic because several threads may read the clock.
    mutable std::atomic<uint64_t> _now{1000};
};

// The bytes are copied out because every report arrives in the same registered buffer.
struct ReceivedReport {
    ZeltoReturn result;
    std::vector<uint8_t> bytes;
    uint64_t timestamp;
};

// A HidrawDevice over one end of the socket pair; the test writes reports into the other end.
class HidrawReportLoop : public ::testing::Test {
protected:
    // SOCK_SEQPACKET keeps message boundaries, so each send on the peer reaches the device as
    // exactly one read, as a hidraw node behaves.
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        _peer = fds[1];
        _device = std::make_unique<HidrawDevice>(fds[0], "/dev/hidraw-test",
                                                 HidrawIdentity{BUS_USB, kSensorVendorID, kSensorProductID,
                                                                "Zelto Touch Sensor", "usb-0000:00:14.0-2/input0", ""});
        Util::setHostClock(&_clock);
        Log::setSink(&_log);
    }
    // The device is destroyed first, while the clock and log sink it may use are still installed.
    // _peer is -1 when a test already closed it.
    void TearDown() override {
        _device.reset();
        if (_peer >= 0) ::close(_peer);
        Log::setSink(nullptr);
        Util::setHostClock(nullptr);
    }

    // The buffer length caps what one report can carry. With 73, an 80-byte message comes back cut
    // to 73 bytes.
    void listen(uint64_t bufferLength) {
        _buffer.assign(bufferLength, 0);
        _device->registerInputReportCallback(_buffer.data(), _buffer.size(), &HidrawReportLoop::received, this);
        _device->scheduleWithRunLoop(RunLoop::current(), kMode);
    }

    // A seqpacket send writes the whole message or nothing, so anything short of the full length
    // is a failure.
    void send(const std::vector<uint8_t>& report) {
        ASSERT_EQ(::send(_peer, report.data(), report.size(), 0), static_cast<ssize_t>(report.size()));
    }

    // Runs the current run loop until done() holds, looking every millisecond; fails after 5 s.
    template <typename Predicate>
    void runUntil(Predicate done) {
        // The deadline is checked inside the timer, because runInMode only returns once something
        // stops the loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool timedOut = false;
        TimerSource check(std::chrono::milliseconds(1), [&] {
            timedOut = std::chrono::steady_clock::now() > deadline;
            if (done() || timedOut) RunLoop::current()->stop();
        });
        check.attach(RunLoop::current(), kMode);
        RunLoop::current()->runInMode(kMode);
        ASSERT_FALSE(timedOut) << "the run loop never got there";
    }
    // SIOCOUTQ reports the bytes the peer has sent that the device has not yet read. Zero means
    // every message was read, even one that was then dropped.
    void runUntilThePeerHasNothingQueued() {
        int pending = 0;
        runUntil([&] { return ::ioctl(_peer, SIOCOUTQ, &pending) == 0 && pending == 0; });
    }

    // Static trampoline for the C-style callback: context is the fixture passed in listen.
    static void received(void* context, ZeltoReturn result, void* sender, uint32_t reportType, uint32_t reportID,
                         uint8_t* report, uint64_t length, uint64_t timestamp) {
        auto& self = *static_cast<HidrawReportLoop*>(context);
        EXPECT_EQ(sender, self._device.get());
        EXPECT_EQ(reportType, kHIDReportTypeInput);
        EXPECT_EQ(report, self._buffer.data());
        // The first byte of each report is its report ID.
        EXPECT_EQ(reportID, report[0]);
        self._reports.push_back({result, std::vector<uint8_t>(report, report + length), timestamp});
    }

    TickingClock _clock;
    CaptureLogSink _log;
    int _peer = -1;
    std::unique_ptr<HidrawDevice> _device;
    std::vector<uint8_t> _buffer;
    std::vector<ReceivedReport> _reports;
};

// listen comes before open here, so the source is already reading while the device is closed.
TEST_F(HidrawReportLoop, DeliversEachMessageOnlyWhileOpenAsOneReportStampedOnArrivalAndCutOnlyWhenTooLong) {
    listen(73);
    send({1, 1});  // while closed: read and dropped
    runUntilThePeerHasNothingQueued();
    EXPECT_TRUE(_reports.empty());

    ASSERT_EQ(_device->open(0), kZeltoSuccess);
    // The 73-byte image exactly fills the buffer and is not cut; the 80-byte one is 7 bytes too
    // long.
    std::vector<uint8_t> image(73, 0x11), tooLong(80, 0x22);
    image[0] = tooLong[0] = 1;
    const std::vector<std::vector<uint8_t>> sent = {image, {2, 0, 1, 2, 3, 4, 5, 6, 7, 8}, tooLong, {9, 0xAB}};
    for (const auto& report : sent) send(report);
    runUntil([&] { return _reports.size() == sent.size(); });
    ASSERT_EQ(_reports.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        const bool cut = i == 2;
        // A cut report is still delivered, with EMSGSIZE as its result and only the first 73
        // bytes.
        EXPECT_EQ(_reports[i].result, cut ? EMSGSIZE : kZeltoSuccess) << i;
        EXPECT_EQ(_reports[i].bytes, cut ? std::vector<uint8_t>(tooLong.begin(), tooLong.begin() + 73) : sent[i]) << i;
        // The ticking clock makes every arrival stamp strictly greater than the last, and the
        // first is at least 1001.
        EXPECT_GT(_reports[i].timestamp, i == 0 ? 1000u : _reports[i - 1].timestamp) << i;
    }
    EXPECT_FALSE(_device->isDisconnected());

    _device->close(0);
    // Clearing the callback after a close, then reopening, checks that reading goes on without
    // delivering anything.
    _device->registerInputReportCallback(nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(_device->open(0), kZeltoSuccess);
    send({1, 4});  // no callback registered any more
    runUntilThePeerHasNothingQueued();
    EXPECT_EQ(_reports.size(), sent.size());
}

// Here open comes before listen and a disconnect handler, the reverse of the test above.
TEST_F(HidrawReportLoop, APeerThatDisappearsEndsTheReadingCleanly) {
    ASSERT_EQ(_device->open(0), kZeltoSuccess);
    std::vector<int> lostErrors;
    _device->setDisconnectHandler([&](int error) { lostErrors.push_back(error); });
    listen(512);
    send({1, 1});
    send({1, 2});
    ::close(std::exchange(_peer, -1));
    runUntil([&] { return !lostErrors.empty(); });

    ASSERT_EQ(_reports.size(), 2u);  // everything sent before the end still arrives, in order
    EXPECT_EQ(_reports[1].bytes, (std::vector<uint8_t>{1, 2}));
    EXPECT_TRUE(_device->isDisconnected());
    EXPECT_EQ(_log.countContaining("Lost /dev/hidraw-test: No such device; no more reports will be read"), 1u);
    EXPECT_EQ(_log.countAtLevel(LogLevel::Error), 1u);
    // Once lost, the device refuses to open again with the same error its handler received.
    EXPECT_EQ(_device->open(0), ENODEV);

    // The source is gone: unscheduling and scheduling again are harmless and read nothing.
    _device->unscheduleFromRunLoop(RunLoop::current(), kMode);
    _device->scheduleWithRunLoop(RunLoop::current(), kMode);
    _device->unscheduleFromRunLoop(RunLoop::current(), kMode);
    EXPECT_EQ(lostErrors, std::vector<int>{ENODEV});
}

// The socket pair rejects every hidraw ioctl, which shows how a kernel errno passes through
// unchanged as the status.
TEST_F(HidrawReportLoop, FeatureReportsGiveTheErrnoAsStatusAndPropertiesComeFromTheKernelsIdentity) {
    uint8_t buffer[128];
    uint64_t length = sizeof buffer;
    // A socket knows no hidraw ioctl.
    EXPECT_EQ(_device->getReport(kHIDReportTypeFeature, 0x04, buffer, length), ENOTTY);
    // On failure the length is set to 0, so nothing in the buffer counts as read.
    EXPECT_EQ(length, 0u);
    // Takes the size by value, so the checks below can pass literals where getReport wants a
    // length it may change.
    const auto status = [&](HIDReportType type, uint32_t reportID, uint8_t* into, uint64_t size) {
        return _device->getReport(type, reportID, into, size);
    };
    EXPECT_EQ(status(kHIDReportTypeInput, 0x04, buffer, sizeof buffer), kZeltoUnsupported);
    EXPECT_EQ(status(kHIDReportTypeFeature, 0x04, nullptr, sizeof buffer), EINVAL);
    EXPECT_EQ(status(kHIDReportTypeFeature, 0x04, buffer, 0), EINVAL);
    // 0x100 is one more than a single byte can hold as a report ID.
    EXPECT_EQ(status(kHIDReportTypeFeature, 0x100, buffer, sizeof buffer), EINVAL);

    // The expected values mirror the HidrawIdentity given in SetUp: BUS_USB reads as "USB", and
    // the empty serial gives an empty value.
    const std::pair<const char*, PropertyValue> properties[] = {
        {"Product", PropertyValue::string("Zelto Touch Sensor")}, {"VendorID", PropertyValue::fromUInt32(0x5A54)},
        {"ProductID", PropertyValue::fromUInt32(1)}, {"Transport", PropertyValue::string("USB")},
        {"PhysicalPath", PropertyValue::string("usb-0000:00:14.0-2/input0")},
        {"DevicePath", PropertyValue::string("/dev/hidraw-test")}, {"SerialNumber", PropertyValue()},  // none given
    };
    for (const auto& [key, value] : properties) EXPECT_EQ(_device->copyProperty(key), value) << key;
    // The device has no settable properties, and a rejected set stores nothing.
    EXPECT_FALSE(_device->setProperty("Version", PropertyValue::fromInt32(1)));
    EXPECT_FALSE(_device->copyProperty("Version").hasValue());
}

// Returns the message of the HidrawOpenError that openNode throws for this path.
std::string openFailure(const std::string& path) {
    return Testing::thrownMessage<HidrawOpenError>([&] { HidrawDevice::openNode(path); });
}

TEST(HidrawOpen, FailuresSayWhatIsWrong) {
    // /dev/null opens but is not a hidraw node, while "/" already fails at open with the errno
    // text.
    EXPECT_EQ(openFailure("/dev/null"), "/dev/null is not a hidraw device");
    EXPECT_EQ(openFailure("/"), "Cannot open /: Is a directory");
}

TEST(HidrawOpen, PermissionDeniedPointsAtTheUdevRule) {
    // Root bypasses file permissions, so the chmod below would deny nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root may open anything";
    const Testing::TemporaryDirectory folder;
    // An empty file with mode 0 makes the open fail with EACCES.
    const std::string path = folder.write("hidraw", "");
    ::chmod(path.c_str(), 0);
    EXPECT_EQ(openFailure(path), "Permission denied opening " + path +
                                     ": install the udev rule 70-zelto-touch.rules (it gives the sensor to the user "
                                     "at the seat), then plug the sensor in again, or run as root");
}

TEST(HidrawDiscovery, TheHidUeventGivesTheIdentityAndMalformedIdsGiveNone) {
    // HID_ID is bus:vendor:product in hex, lower or upper case. A line with no '=' is ignored.
    EXPECT_EQ(parseHidUevent("HID_ID=0003:00005a54:00000001\nHID_NAME=Zelto Touch Sensor\n"
                             "HID_PHYS=usb-0000:00:14.0-2/input0\nHID_UNIQ=ZT-000123\nNOEQUALS\n"),
              (HidrawIdentity{BUS_USB, kSensorVendorID, kSensorProductID, "Zelto Touch Sensor",
                              "usb-0000:00:14.0-2/input0", "ZT-000123"}));
    // Only the first '=' splits key from value, so the name keeps its later '='. Bus 0x18 reads as
    // "I2C".
    const HidrawIdentity pad = parseHidUevent("HID_ID=0018:000004F3:00003057\nHID_NAME=Pad = with equals\n");
    EXPECT_EQ(pad.name, "Pad = with equals");
    EXPECT_EQ(pad.transportName(), "I2C");

    // These give a missing product, an empty vendor, and a vendor longer than eight digits.
    for (const char* malformed : {"HID_ID=0003:00005A54", "HID_ID=0003::00000001", "HID_ID=0003:000000005A54:1"}) {
        EXPECT_EQ(parseHidUevent(malformed), HidrawIdentity{}) << malformed;
    }
    // A malformed HID_ID leaves bus, vendor and product at zero, but the other keys still parse.
    EXPECT_EQ(parseHidUevent("HID_ID=garbage\nHID_NAME=Odd\n"), (HidrawIdentity{0, 0, 0, "Odd", "", ""}));
}

TEST(HidrawDiscovery, VendorProductIsAHexPairAndNothingElse) {
    EXPECT_EQ(parseVendorProduct("5A54:1"), kZeltoSensorID);
    // Rejected: empty, one field, empty vendor, a five-digit product, a 0x prefix, a non-hex
    // digit, a third field, and a sign.
    for (const char* bad : {"", "5a54", ":0001", "5a54:00001", "0x5a54:0001", "5a54:000g", "5a54:0001:2", "-1:0001"}) {
        EXPECT_FALSE(parseVendorProduct(bad)) << bad;
    }
}

}  // namespace
}  // namespace ZeltoTouch::Platform
