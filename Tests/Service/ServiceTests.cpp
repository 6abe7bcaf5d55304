/*
 * Drives a ZeltoTouchHIDService started on an InjectingDevice through its property interface. The
 * tests cover device feature reports parsed into debug values, how keys are routed between the
 * pipeline and the device, the JSON recording of pipeline writes, and what is left once the
 * service is stopped. The AccelBookkeeping and AccelSystem checks appear again, with the gating
 * trace extended to re-arming while forwarding. The fixture's get and set wrap keys as string
 * PropertyValues; the service's setProperty takes the value before the key.
 */
#include <cmath>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Runtime/Execution/RunLoop.h"
#include "Service/AccelBookkeeping.h"
#include "Service/AccelSystem.h"
#include "Shared/Recording/PipelineRecording.h"
#include "Tests/Service/ServiceTestSupport.h"
#include "Tests/Support/ThrownMessage.h"

namespace ZeltoTouch::ServiceTest {
namespace {

// A service started on an injecting device.
class StartedService : public testing::Test {
protected:
    void SetUp() override {
        // The capture sink is shared by the whole binary, so it is cleared here to make log counts
        // belong to one test.
        logCapture().clear();
        ASSERT_EQ(service->startWithService(registered.service.handle(), PropertyValue()), kZeltoSuccess);
    }

    PropertyValue get(std::string_view key) { return service->getPropertyForKey(PropertyValue::string(key)); }
    bool set(std::string_view key, const PropertyValue& value) {
        return service->setProperty(value, PropertyValue::string(key));
    }

    // Declared before the service, so it is destroyed after the service has been released.
    RegisteredDevice registered;
    ServicePointer service = makeService();
};

TEST_F(StartedService, FirmwareDebugReportsHasTenEntriesEvenWhenOneIsRefusedAndHoldDurationParsesReport0x1F) {
    // This status is echoed in the entry for report 0x04.
    registered.device->featureFailures[0x04] = static_cast<ZeltoReturn>(0xE00002F0u);
    const PropertyValue reports = get("FirmwareDebugReports");
    EXPECT_EQ(reports.keys().size(), 10u);
    // The report ID is printed without padding and the status in lowercase hex, and the failed
    // entry still counts among the ten.
    EXPECT_EQ(reports.get("0x04").stringView(), "Failed to get report ID 0x4: 0xe00002f0");
    for (uint32_t id : {0x10u, 0x11u, 0x12u, 0x13u, 0x1Du, 0x32u, 0x3Bu, 0x3Cu, 0x3Fu}) {
        // These IDs get the device's default 8-byte answer, and each byte is printed as two hex
        // digits followed by a space.
        std::string hex;  // the device answers ID, ID+1, ... ID+7
        for (uint32_t i = 0; i < 8; ++i) hex += format("%02x ", id + i);
        // Keys are 0x plus two lowercase hex digits, e.g. 0x1D gives "0x1d".
        EXPECT_EQ(reports.get(format("0x%02jx", id)).stringView(), hex) << id;
    }
    registered.device->featureReports[0x1F] = {0x1F, 0x10, 0x27, 0x00, 0x00};
    // The four bytes after the ID, 0x10 0x27 0x00 0x00, read little-endian as 0x00002710, which is
    // 10000.
    EXPECT_TRUE(get("FactoryResetHoldDuration") == PropertyValue::fromUInt32(10000));
    EXPECT_EQ(get("FactoryResetHoldDuration").numberKind(), PropertyValue::NumberKind::UInt32);
    registered.device->featureReports[0x1F] = {0x1F, 0x10};
    // Only one byte follows the ID, too few for the 32-bit value.
    EXPECT_FALSE(get("FactoryResetHoldDuration").hasValue()) << "a report too short to parse";
    // The device checks failures before its report table, so this takes the refusal path even
    // though a 0x1F report is still set.
    registered.device->featureFailures[0x1F] = kZeltoNoResources;
    EXPECT_FALSE(get("FactoryResetHoldDuration").hasValue()) << "a refused report";
}

TEST_F(StartedService, OnlyStringKeysAndOnlyTheDottedPipelineDomainReachThePipelineTheRestIsTheDevices) {
    // The device holds its own values under "Pipeline" and "pipeline.DebugInfo", so the tests
    // below show which lookups bypass the pipeline.
    registered.device->properties = {{"Pipeline", PropertyValue::string("device's own")},
                                     {"pipeline.DebugInfo", PropertyValue::string("device's too")}};
    // A freshly started pipeline reports a reset count of 0.
    EXPECT_TRUE(get("Pipeline.DebugInfo").get("ResetCount") == PropertyValue::fromUInt32(0));
    EXPECT_TRUE(get("Pipeline.Algs.DebugInfo").isDictionary());
    // The pipeline is reached only through the exact prefix "Pipeline." with that case and the
    // dot.
    EXPECT_EQ(get("Pipeline").stringView(), "device's own");
    EXPECT_EQ(get("pipeline.DebugInfo").stringView(), "device's too");
    // A key the pipeline does not know yields no value, and the device has no entry for it either.
    EXPECT_FALSE(get("Pipeline.NoSuchKey").hasValue());
    EXPECT_FALSE(get("SomethingElse").hasValue());
    // Both an empty key and a non-string key are refused for reads and writes.
    for (const PropertyValue& key : {PropertyValue(), PropertyValue::fromInt32(1)}) {
        EXPECT_FALSE(service->getPropertyForKey(key).hasValue());
        EXPECT_FALSE(service->setProperty(PropertyValue::fromInt32(1), key));
    }

    // A write outside the pipeline domain goes to the device's setProperty.
    EXPECT_TRUE(set("Version", PropertyValue::fromInt32(3)));
    EXPECT_EQ(registered.device->properties["Version"].toUInt64(), 3u);
    registered.device->acceptsProperties = false;
    EXPECT_FALSE(set("Recording", PropertyValue::string("x")));
    // The lowercase domain is routed to the device, so the device's refusal is what fails this
    // write.
    EXPECT_FALSE(set("pipeline.Algs.HoldTimeoutMilliseconds", PropertyValue::fromUInt32(1)));
    // Neither refused write left a frame in the recording.
    EXPECT_TRUE(PipelineRecording(get("Recording")).frames().empty());
}

// Pipeline writes are recorded without the domain. Data and NaN have no JSON form: they still
// reach the pipeline, but only the frames that can be written make up the container.
TEST_F(StartedService, PipelineWritesReturnTrueAndTheRecordingHoldsThoseJSONCanHold) {
    EXPECT_TRUE(set("Pipeline.Algs.HoldTimeoutMilliseconds", PropertyValue::fromUInt32(650)));
    // An unknown pipeline key still reports success and is still recorded.
    EXPECT_TRUE(set("Pipeline.NoSuchKey", PropertyValue::fromInt32(1)));
    EXPECT_TRUE(set("Pipeline.Algs.Blob", PropertyValue::data(std::vector<uint8_t>{1, 2})));
    EXPECT_TRUE(set("Pipeline.Algs.ActivationThreshold", PropertyValue::fromDouble(std::nan(""))));
    EXPECT_TRUE(set("Pipeline.Algs.EnableTapSuppression", PropertyValue::fromBool(false)));
    EXPECT_EQ(get("Pipeline.Algs.HoldTimeoutMilliseconds").toUInt64(), 650u);

    const PropertyValue text = get("Recording");
    EXPECT_TRUE(text.isString());
    const PipelineRecording loaded(text);
    std::vector<std::string> keys;
    for (const PipelineRecording::Frame& frame : loaded.frames()) keys.push_back(frame.key);
    // The frames are in write order with the domain stripped; Blob and ActivationThreshold are
    // missing because they cannot be written as JSON.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"Algs.HoldTimeoutMilliseconds", "NoSuchKey", "Algs.EnableTapSuppression"}));
    const PipelineRecording::Frame& first = loaded.frames().front();
    EXPECT_EQ(first.type, PipelineRecording::Frame::Type::State);
    EXPECT_EQ(first.value.toUInt64(), 650u);
    EXPECT_GT(first.timestamp, 0u) << "stamped with the current mach time";
    // A single log line counts both omitted frames.
    EXPECT_EQ(logCapture().countContaining("Recording: left out 2 frames that JSON cannot represent"), 1u);
}

TEST_F(StartedService, VersionIsThreeSignedNumbersAndServicePluginDebugCombinesFiveKeysWithoutADeviceFour) {
    const PropertyValue version = get("Version");
    // Three Int32 numbers: 17, 0, 0.
    EXPECT_EQ(version, PropertyValue::array({PropertyValue::fromInt32(17), PropertyValue::fromInt32(0),
                                             PropertyValue::fromInt32(0)}));
    for (const PropertyValue& n : version.elements()) EXPECT_EQ(n.numberKind(), PropertyValue::NumberKind::Int32);
    const PropertyValue debug = get("ServicePluginDebug");
    // Five keys; FactoryResetHoldDuration is not among them.
    EXPECT_EQ(debug.keys(), (std::vector<std::string>{"FirmwareDebugReports", "Pipeline.Algs.DebugInfo",
                                                      "Pipeline.DebugInfo", "Recording", "Version"}));
    EXPECT_EQ(debug.get("Version"), version);
    EXPECT_EQ(debug.get("Pipeline.DebugInfo"), get("Pipeline.DebugInfo"));

    // After stop, values that need the device are no longer available.
    ASSERT_EQ(service->stop(), kZeltoSuccess);
    for (const char* key : {"FirmwareDebugReports", "FactoryResetHoldDuration", "Product"}) {
        EXPECT_FALSE(get(key).hasValue()) << key;
    }
    EXPECT_FALSE(set("Product", PropertyValue::string("x")));
    // FirmwareDebugReports is the only key dropped, because it needs the device; Version does not,
    // and stays.
    EXPECT_EQ(get("ServicePluginDebug").keys().size(), 4u) << "FirmwareDebugReports is left out";
    EXPECT_TRUE(get("Version").hasValue());
}

// Samples stamped from, from+1, ... go in; the timestamps of what was recorded come out.
struct AccelFeed {
    std::vector<uint64_t> feed(uint64_t from, uint64_t count) {
        for (uint64_t t = from; t < from + count; ++t) accel.handleSample({t, 0.1f, -0.2f, -0.98f}, recording);
        std::vector<uint64_t> timestamps;
        for (const PipelineRecording::Frame& frame : recording.frames()) timestamps.push_back(frame.timestamp);
        return timestamps;
    }

    AccelBookkeeping accel;
    PipelineRecording recording;  // the monotonic clock's mach time is in nanoseconds
};

TEST(AccelBookkeeping, BuffersTheLatestHundredUntilArmedThenFlushesThemAndForwardsAHundredFromTheLastArming) {
    AccelFeed f;
    EXPECT_TRUE(f.feed(1, 250).empty());
    f.accel.arm();
    std::vector<uint64_t> flushed(101);
    std::iota(flushed.begin(), flushed.end(), 151);
    EXPECT_EQ(f.feed(251, 1), flushed) << "the latest hundred, then the new one";
    // 251 was the first sample after arming, so 252 to 350 are recorded and 351 is dropped.
    EXPECT_EQ(f.feed(252, 100).size(), 200u) << "the hundredth sample after arming is the last recorded";
    f.accel.arm();
    // Sample 351, which arrived after forwarding ended, is flushed together with 352.
    EXPECT_EQ(f.feed(352, 1).size(), 202u) << "the history since the flush is that one sample";
    // Samples 353 to 450 are all recorded: with 352 they are the first 99 after the second arm.
    EXPECT_EQ(f.feed(353, 98).size(), 300u);
    f.accel.arm();
    // 300 plus 100 shows that nothing is flushed; 451 to 550 are recorded and 551 is dropped, so
    // the third arm restarted the count.
    EXPECT_EQ(f.feed(451, 101).size(), 400u) << "arming while forwarding starts the count again";

    const PipelineRecording::Frame& frame = f.recording.frames().front();
    EXPECT_EQ(frame.key, "Accel");
    EXPECT_EQ(frame.value.count(), 3u);
    for (const auto& [axis, expected] : {std::pair{"X", 0.1f}, {"Y", -0.2f}, {"Z", -0.98f}}) {
        EXPECT_EQ(frame.value.get(axis).numberKind(), PropertyValue::NumberKind::Float32) << axis;
        EXPECT_EQ(frame.value.get(axis).toFloat(), expected) << axis;
    }
}

TEST(AccelSystemConstruction, MissingArgumentsARateOfZeroNoEventSystemClientOrNoAccelerometerAreRefused) {
    const auto loop = Platform::RunLoop::current();
    const AccelSystem::Handler handler = [](const HIDEvent&) {};
    using Case = std::tuple<std::shared_ptr<Platform::RunLoop>, const char*, uint32_t, AccelSystem::Handler>;
    // Each case lacks one argument or has a rate of 0.
    const Case cases[] = {{nullptr, "mode", 100, handler}, {loop, "", 100, handler}, {loop, "mode", 100, nullptr},
                          {loop, "mode", 0, handler}};
    for (const auto& [runLoop, mode, rate, onEvent] : cases) {
        EXPECT_EQ(Testing::thrownMessage<std::invalid_argument>([&] { AccelSystem(runLoop, mode, rate, onEvent); }),
                  "nil argument");
    }
    const auto construct = [&] { AccelSystem(loop, "AccelTest", 100, handler); };
    Platform::EventServiceRegistry::shared().setClientCreationRefused(true);
    EXPECT_THROW(construct(), std::runtime_error);
    // Cleared before the next check, so the second throw comes only from the empty service
    // registry.
    Platform::EventServiceRegistry::shared().setClientCreationRefused(false);
    const ScopedNoEventServices none;
    EXPECT_THROW(construct(), std::runtime_error);
}

}  // namespace
}  // namespace ZeltoTouch::ServiceTest
