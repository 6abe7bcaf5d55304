#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ZeltoTouch::Platform {

// A feature report as the sensor's firmware answers it.
struct SensorFeatureReport {
    uint8_t reportID = 0;
    std::vector<uint8_t> payload;  // after the report ID

    // The whole report as the device hands it out: report ID first.
    std::vector<uint8_t> bytes() const;
};

// Firmware version, configuration, calibration and diagnostic blocks, and the factory-reset
// hold duration (10000 ms): fixed plausible contents for the sensors we make up (simulated
// and emulated), in ascending report ID order.
std::span<const SensorFeatureReport> sensorFeatureReports();

// The report with this ID, or nullptr when the sensor has none.
const SensorFeatureReport* sensorFeatureReport(uint32_t reportID);

}  // namespace ZeltoTouch::Platform
