/*
 * Shared fixtures for the recording tests. A fake host clock is installed for the whole process
 * while static variables are initialised. One describe function turns both downstream calls and
 * recorded frames into the same one-line text, so a CallLog and a frame list can be compared
 * directly. Small builders make State, Metadata and report frames.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Host/PropertyValue.h"
#include "Shared/Pipeline/PipelineInput.h"
#include "Shared/Recording/PipelineRecording.h"
#include "Shared/Util/Hex.h"
#include "Shared/Util/HostClock.h"
#include "Shared/Util/MachTime.h"
#include "Tests/Support/ThrownMessage.h"

namespace ZeltoTouch::RecordingTest {

using Frame = PipelineRecording::Frame;
using Type = Frame::Type;
using Bytes = std::vector<uint8_t>;
using Testing::thrownMessage;

// A clock whose time the test sets and whose sleeps are only written down. Its timebase of
// 125/3 makes every conversion visible.
class FakeClock final : public Util::HostClock {
public:
    // With this timebase, 3 mach units are 125 ns and 30 are 1250 ns, so a converted timestamp
    // never looks like the raw one it came from.
    Util::Timebase timebase() const noexcept override { return {125, 3}; }
    uint64_t machTimeNow() const noexcept override { return now; }
    void sleepMicroseconds(uint64_t microseconds) const noexcept override { sleeps.push_back(microseconds); }

    uint64_t now = 0;
    // This is mutable because sleepMicroseconds is a const override. It lists the requested
    // durations in order instead of waiting.
    mutable std::vector<uint64_t> sleeps;
};

// Installed before any test runs, so the process-wide timebase is the fake's.
inline FakeClock& fakeClock() {
    // A function-local static, so the clock exists the first time it is asked for, even from
    // another static initialiser such as the one below.
    static FakeClock clock;
    return clock;
}
// An inline variable is initialised once at program start, which puts the fake clock in place
// before any test body runs. Its value is true only if 3 mach units convert to 125 ns, that is,
// only if the fake timebase is the one in effect.
inline const bool kFakeClockInstalled = [] {
    Util::setHostClock(&fakeClock());
    return Util::nanosecondsFromMachTime(3) == 125;
}();

// A call or frame as one line: "State 30 Key=value", "InputReport 60 01 02 ", "Metadata 90 Key=value".
inline std::string describe(Type type, uint64_t timestamp, const std::string& key, const PropertyValue& value,
                            std::span<const uint8_t> bytes) {
    // A report line ends with a space after each hex byte. An empty or null report leaves only
    // "InputReport <time> ", with the trailing space.
    if (type == Type::InputReport) {
        std::string text = "InputReport " + std::to_string(timestamp) + " ";
        Util::appendHexText(text, bytes);
        return text;
    }
    // State and Metadata lines share the form "Key=value" and differ only in their first word.
    return (type == Type::State ? "State " : "Metadata ") + std::to_string(timestamp) + " " + key + "=" +
           value.description();
}

inline std::vector<std::string> describe(const PipelineRecording::FrameList& frames) {
    std::vector<std::string> lines;
    for (const Frame& f : frames) lines.push_back(describe(f.type, f.timestamp, f.key, f.value, f.data.span()));
    return lines;
}

// A downstream stage that writes down every call it receives.
class CallLog final : public PipelineInput {
public:
    void setState(uint64_t timestampMach, const std::string& key, const PropertyValue& value) override {
        // Reports no bytes, so the line has the same form as a recorded State frame's line.
        calls.push_back(describe(Type::State, timestampMach, key, value, {}));
    }
    void handleInputReport(uint64_t timestampMach, const uint8_t* bytes, uint64_t length) override {
        // A null pointer with length 0 gives an empty span, so a zero-length report logs as no
        // bytes.
        calls.push_back(describe(Type::InputReport, timestampMach, {}, {}, {bytes, length}));
    }
    void handleMetadata(uint64_t timestampMach, const std::string& key, const PropertyValue& value) override {
        calls.push_back(describe(Type::Metadata, timestampMach, key, value, {}));
    }

    std::vector<std::string> calls;
};

inline Frame stateFrame(uint64_t timestamp, std::string key, PropertyValue value) {
    return {Type::State, timestamp, std::move(key), std::move(value), {}};
}
inline Frame metadataFrame(uint64_t timestamp, std::string key, PropertyValue value) {
    return {Type::Metadata, timestamp, std::move(key), std::move(value), {}};
}
inline Frame reportFrame(uint64_t timestamp, const Bytes& bytes) {
    // A report frame has an empty key and no value; its bytes are copied into ReportBytes.
    return {Type::InputReport, timestamp, {}, {}, ReportBytes(bytes)};
}

}  // namespace ZeltoTouch::RecordingTest
