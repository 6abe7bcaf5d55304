/*
 * Simulates an accelerometer service whose readings show a device lying flat, with a little noise.
 * The constructor fills a locked property store with the matching keys, a product name and the
 * default report interval. setProperty lets only "ReportInterval" change, and only to a positive
 * number. openStream reads the interval at that moment and builds a stream with its own timer on
 * the caller's run loop and mode. On each tick the timer samples noisy x, y and z values and
 * passes the event to the handler; each stream gets a different noise seed.
 */
#include "Platform/Simulation/SimulatedAccelerometer.h"

#include "Platform/Runtime/Execution/TimerSource.h"
#include "Platform/Simulation/FingerModel.h"
#include "Shared/Util/HostClock.h"

namespace ZeltoTouch::Platform {

namespace {

constexpr std::string_view kReportInterval = "ReportInterval";
constexpr double kNoiseG = 0.004;

class AccelerometerStream final : public EventStream {
public:
    AccelerometerStream(const std::shared_ptr<RunLoop>& runLoop, const std::string& mode, double intervalMicroseconds,
                        HIDEventHandler handler, uint64_t seed)
        : _handler(std::move(handler)),
          _noise(seed),
          _timer(std::chrono::nanoseconds(static_cast<int64_t>(intervalMicroseconds * 1000.0)), [this] { sample(); }) {
        _timer.attach(runLoop, mode);
    }

private:
    void sample() {
        // Each axis is a fixed offset plus kNoiseG times one noise draw, so z stays near -1 g,
        // which is gravity on -Z.
        const double x = 0.01 + kNoiseG * _noise.next();
        const double y = -0.02 + kNoiseG * _noise.next();
        const double z = -1.0 + kNoiseG * _noise.next();
        // If no event is created, nothing is sent and the tick is simply lost.
        if (HIDEventRef event = HIDEvent::createAccelerometerEvent(Util::hostClock().machTimeNow(), x, y, z, 0)) {
            _handler(event);
        }
    }

    // The timer's callback captures this and reads _handler and _noise, so both must outlive it.
    HIDEventHandler _handler;
    NoiseSource _noise;
    TimerSource _timer;  // last: detached before the rest goes
};

}  // namespace

SimulatedAccelerometer::SimulatedAccelerometer() {
    _properties.emplace("PrimaryUsagePage", PropertyValue::fromUInt32(kHIDUsagePageHostMotion));
    _properties.emplace("PrimaryUsage", PropertyValue::fromUInt32(kHIDUsageHostAccelerometer));
    _properties.emplace("Product", PropertyValue::string("ZeltoTouch Simulated Accelerometer"));
    _properties.emplace(kReportInterval, PropertyValue::fromDouble(kDefaultReportIntervalMicroseconds));
}

PropertyValue SimulatedAccelerometer::copyProperty(std::string_view key) const {
    std::lock_guard lock(_lock);
    auto found = _properties.find(key);
    return found == _properties.end() ? PropertyValue() : found->second;
}

bool SimulatedAccelerometer::setProperty(std::string_view key, const PropertyValue& value) {
    // The checks run before the lock is taken. Writing !(x > 0) rejects zero, negative numbers and
    // NaN as well.
    if (key != kReportInterval || !value.isNumber() || !(value.toDouble() > 0)) return false;
    std::lock_guard lock(_lock);
    _properties.insert_or_assign(std::string(kReportInterval), PropertyValue::fromDouble(value.toDouble()));
    return true;
}

std::unique_ptr<EventStream> SimulatedAccelerometer::openStream(const std::shared_ptr<RunLoop>& runLoop,
                                                                const std::string& mode, HIDEventHandler handler) {
    // copyProperty takes the lock. A stream that is already open keeps its interval when the
    // property changes later.
    const double interval = copyProperty(kReportInterval).toDouble();
    // The increment is atomic, so the first stream gets seed 1, the second seed 2, and no two
    // streams share a noise sequence.
    return std::make_unique<AccelerometerStream>(runLoop, mode, interval, std::move(handler), ++_streamCount);
}

}  // namespace ZeltoTouch::Platform
