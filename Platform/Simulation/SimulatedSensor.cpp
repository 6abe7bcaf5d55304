/*
 * Plays a gesture script as an HID touch sensor. Feature reports come from a fixed table.
 * Properties live in a map guarded by _lock, and that lock also guards the input-report
 * registration. scheduleWithRunLoop creates a timer that calls deliverFrame once per frame period.
 * Each tick copies the registration under the lock, sends every generator report due by the
 * playback clock, and then advances the clock. Reports flow only after open, a non-null callback
 * and scheduling have all happened; until then the playback clock stays still.
 */
#include "Platform/Simulation/SimulatedSensor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Platform/Simulation/SensorFeatureReports.h"
#include "Shared/Util/HostClock.h"

namespace ZeltoTouch::Platform {

namespace {

const std::array<std::string_view, 4> kReadOnlyProperties = {"Product", "VendorID", "ProductID", "SerialNumber"};

}  // namespace

SimulatedSensor::SimulatedSensor(GestureScript script, SensorReportGenerator::Options options)
    : _framePeriodMs(std::max(options.framePeriodMs, 1u)), _generator(std::move(script), options) {
    static_assert(kFactoryResetHoldDurationMs == 0x2710);
    _properties.emplace("Product", PropertyValue::string("ZeltoTouch Simulated Sensor"));
    _properties.emplace("VendorID", PropertyValue::fromUInt32(kSensorVendorID));
    _properties.emplace("ProductID", PropertyValue::fromUInt32(kSensorProductID));
    _properties.emplace("SerialNumber", PropertyValue::string("SIM-0001"));
    // An empty script counts as finished before the first tick.
    _playbackFinished = _generator.finished();
}

SimulatedSensor::~SimulatedSensor() = default;

ZeltoReturn SimulatedSensor::open(uint32_t) {
    _open = true;
    return kZeltoSuccess;
}

void SimulatedSensor::close(uint32_t) { _open = false; }

ZeltoReturn SimulatedSensor::getReport(HIDReportType type, uint32_t reportID, uint8_t* buffer, uint64_t& length) {
    // Only feature reports are answered; input and output report types are refused.
    if (type != kHIDReportTypeFeature) return kZeltoUnsupported;
    const SensorFeatureReport* report = sensorFeatureReport(reportID);
    if (report == nullptr) return kStatusNotFound;
    // The report ID byte comes first, then the payload. A 4-byte payload needs length >= 5, and on
    // success length is set to 5. On any failure length is left unchanged.
    const uint64_t size = 1 + report->payload.size();
    if (buffer == nullptr || length < size) return kStatusBadArgument;
    buffer[0] = report->reportID;
    std::memcpy(buffer + 1, report->payload.data(), report->payload.size());
    length = size;
    return kZeltoSuccess;
}

PropertyValue SimulatedSensor::copyProperty(std::string_view key) const {
    std::lock_guard lock(_lock);
    auto found = _properties.find(key);
    return found == _properties.end() ? PropertyValue() : found->second;
}

bool SimulatedSensor::setProperty(std::string_view key, const PropertyValue& value) {
    // The read-only names are rejected before the lock is taken. Every other key, known or not,
    // can be written.
    if (std::find(kReadOnlyProperties.begin(), kReadOnlyProperties.end(), key) != kReadOnlyProperties.end()) return false;
    std::lock_guard lock(_lock);
    // A PropertyValue holding no value deletes the key instead of storing an empty entry.
    if (value.hasValue()) {
        _properties.insert_or_assign(std::string(key), value);
    } else {
        _properties.erase(std::string(key));
    }
    return true;
}

void SimulatedSensor::registerInputReportCallback(uint8_t* buffer, uint64_t length, HIDInputReportCallback callback,
                                                  void* context) {
    std::lock_guard lock(_lock);
    // A null callback clears the buffer and context too, so deliverFrame sees no listener and the
    // script stops advancing.
    _registration = callback ? Registration{buffer, length, callback, context} : Registration{};
}

void SimulatedSensor::scheduleWithRunLoop(const std::shared_ptr<RunLoop>& runLoop, const std::string& mode) {
    // Calling this again replaces the timer; the old TimerSource is destroyed when the unique_ptr
    // takes the new one.
    _timer = std::make_unique<TimerSource>(std::chrono::milliseconds(_framePeriodMs), [this] { deliverFrame(); });
    _timer->attach(runLoop, mode);
    _runLoop = runLoop;
    _runLoopMode = mode;
}

void SimulatedSensor::unscheduleFromRunLoop(const std::shared_ptr<RunLoop>& runLoop, const std::string& mode) {
    // A call is ignored unless it names exactly the run loop and mode that were last scheduled.
    if (runLoop != _runLoop || mode != _runLoopMode) return;
    _timer.reset();
    _runLoop.reset();
    _runLoopMode.clear();
}

// One timer tick: the reports due by the new playback time, when someone is listening.
void SimulatedSensor::deliverFrame() {
    Registration registration;
    {
        std::lock_guard lock(_lock);
        // The registration is copied so that the callback runs without _lock held, while another
        // thread can still re-register.
        registration = _registration;
    }
    // Returning here, before the clock advances, keeps the script paused while the sensor is
    // closed or has no listener.
    if (!_open || registration.callback == nullptr) return;
    // Every report due at or before the current playback time is sent. With a 10 ms period, the
    // first tick sends reports due at 0 and the second those due by 10. The loop ends once the
    // generator has no next time.
    while (auto due = _generator.nextReportTimeMs()) {
        if (*due > _playbackTimeMs) break;
        deliver(*_generator.next(), registration);
    }
    _playbackTimeMs += _framePeriodMs;
    _playbackFinished = _generator.finished();
}

void SimulatedSensor::deliver(const SimulatedReport& report, const Registration& registration) {
    // At most the registered length is copied. A 20-byte report going into a 16-byte buffer sends
    // 16 bytes with kStatusOverrun. The report's first byte is passed as its report ID.
    const uint64_t length = std::min<uint64_t>(report.bytes.size(), registration.length);
    std::memcpy(registration.buffer, report.bytes.data(), length);
    const ZeltoReturn result = length < report.bytes.size() ? kStatusOverrun : kZeltoSuccess;
    registration.callback(registration.context, result, this, kHIDReportTypeInput, report.bytes[0], registration.buffer,
                          length, Util::hostClock().machTimeNow());
}

}  // namespace ZeltoTouch::Platform
