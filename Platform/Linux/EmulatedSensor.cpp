/*
 * Describes the emulated sensor to uhid and answers the kernel's requests for it.
 * deviceDescription gives the sensor's vendor and product IDs, a USB bus and the report
 * descriptor. answerRequests drains every waiting request through answer, which tracks whether the
 * device is open, replies to feature report reads from sensorFeatureReport and refuses every other
 * read and every write with EIO.
 */
#include "Platform/Linux/EmulatedSensor.h"

#include <cerrno>
#include <linux/input.h>

#include "Platform/Linux/HidrawDiscovery.h"
#include "Platform/Simulation/SensorFeatureReports.h"
#include "Platform/Simulation/SensorReportDescriptor.h"

namespace ZeltoTouch::Platform {

UhidDeviceDescription EmulatedSensor::deviceDescription() {
    UhidDeviceDescription description;
    description.name = kName;
    description.physicalPath = "zelto-touch-emulate";
    description.uniqueID = "EMU-0001";
    // USB like the real sensor, so that everything keyed to its bus treats both alike.
    description.busType = BUS_USB;
    description.vendorID = kZeltoSensorID.vendorID;
    description.productID = kZeltoSensorID.productID;
    description.reportDescriptor = sensorReportDescriptor();
    return description;
}

void EmulatedSensor::answerRequests() {
    while (const auto request = _device->readRequest()) answer(*request);
}

void EmulatedSensor::answer(const UhidRequest& request) {
    using Kind = UhidRequest::Kind;
    switch (request.kind) {
    case Kind::Open: _open = true; break;
    case Kind::Close: _open = false; break;
    case Kind::GetReport: {
        // Only a feature report with a known number gets a reply; input or output report reads and
        // unknown numbers fall to the refusal.
        const SensorFeatureReport* report = request.reportType == UhidRequest::ReportType::Feature
                                                ? sensorFeatureReport(request.reportNumber)
                                                : nullptr;
        if (report) {
            _device->replyToGetReport(request.id, report->bytes());
        } else {
            _device->refuseGetReport(request.id, EIO);
        }
        break;
    }
    case Kind::SetReport: _device->answerSetReport(request.id, EIO); break;  // the sensor takes no writes
    // These change no state and get no answer.
    case Kind::Start:
    case Kind::Stop:
    case Kind::Output:
    case Kind::Other: break;
    }
}

}  // namespace ZeltoTouch::Platform
