#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "Platform/Linux/UhidDevice.h"

namespace ZeltoTouch::Platform {

// The sensor made in the kernel through uhid, for trying the whole stack without hardware: it
// has the sensor's IDs (5a54:0001) and report descriptor, so the kernel gives it a hidraw node
// that `run`, the udev rule and the service take for the real one. It answers feature report
// requests from sensorFeatureReports() and refuses every other request; input reports go out
// as they are given.
class EmulatedSensor {
public:
    static constexpr std::string_view kName = "ZeltoTouch Emulated Sensor";

    static UhidDeviceDescription deviceDescription();

    explicit EmulatedSensor(std::unique_ptr<UhidDevice> device) : _device(std::move(device)) {}

    // Readable when the kernel has a request: poll it, then call answerRequests.
    int fd() const noexcept { return _device->fd(); }

    // Answers every request waiting, without blocking. Throws UhidError when uhid fails.
    void answerRequests();
    // Whether a program has the sensor open (as of the requests answered so far).
    bool isOpen() const noexcept { return _open; }

    // One input report, report ID first. Throws UhidError when uhid refuses it.
    void sendInputReport(std::span<const uint8_t> report) { _device->sendInputReport(report); }

private:
    void answer(const UhidRequest& request);

    std::unique_ptr<UhidDevice> _device;
    bool _open = false;
};

}  // namespace ZeltoTouch::Platform
