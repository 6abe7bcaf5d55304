#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Runtime/HostServices/HIDDevice.h"

namespace ZeltoTouch::Tools {

// A device seen through a tap: every call goes to the device unchanged, and each input report the
// service is given is also told to observers, on the report thread: its arrival (with the time
// the sensor gives it) right before the service has it, the report itself right after. The
// observers must return quickly: they hold up the next report.
class ReportTap final : public Platform::HIDDevice {
public:
    using Arriving = std::function<void(uint64_t timestampMach)>;
    using Observer = std::function<void(const uint8_t* bytes, uint64_t length, uint64_t timestampMach)>;

    ReportTap(std::shared_ptr<Platform::HIDDevice> device, Arriving arriving, Observer observer)
        : _device(std::move(device)), _arriving(std::move(arriving)), _observer(std::move(observer)) {}

    ZeltoReturn open(uint32_t options) override { return _device->open(options); }
    void close(uint32_t options) override { _device->close(options); }
    ZeltoReturn getReport(Platform::HIDReportType type, uint32_t reportID, uint8_t* buffer, uint64_t& length) override {
        return _device->getReport(type, reportID, buffer, length);
    }
    PropertyValue copyProperty(std::string_view key) const override { return _device->copyProperty(key); }
    bool setProperty(std::string_view key, const PropertyValue& value) override {
        return _device->setProperty(key, value);
    }
    void registerInputReportCallback(uint8_t* buffer, uint64_t length, Platform::HIDInputReportCallback callback,
                                     void* context) override {
        // Kept after an unregistration: a report already on its way may still be delivered.
        if (callback) {
            _callback = callback;
            _context = context;
        }
        _device->registerInputReportCallback(buffer, length, callback ? &ReportTap::deliver : nullptr, this);
    }
    void scheduleWithRunLoop(const std::shared_ptr<Platform::RunLoop>& runLoop, const std::string& mode) override {
        _device->scheduleWithRunLoop(runLoop, mode);
    }
    void unscheduleFromRunLoop(const std::shared_ptr<Platform::RunLoop>& runLoop, const std::string& mode) override {
        _device->unscheduleFromRunLoop(runLoop, mode);
    }

private:
    static void deliver(void* context, ZeltoReturn result, void* sender, uint32_t reportType, uint32_t reportID,
                        uint8_t* report, uint64_t reportLength, uint64_t timestampMach) {
        auto& tap = *static_cast<ReportTap*>(context);
        const bool input = result == kZeltoSuccess && reportType == Platform::kHIDReportTypeInput;
        if (input) tap._arriving(timestampMach);
        tap._callback(tap._context, result, sender, reportType, reportID, report, reportLength, timestampMach);
        if (input) tap._observer(report, reportLength, timestampMach);
    }

    std::shared_ptr<Platform::HIDDevice> _device;
    Arriving _arriving;
    Observer _observer;
    Platform::HIDInputReportCallback _callback = nullptr;
    void* _context = nullptr;
};

}  // namespace ZeltoTouch::Tools
