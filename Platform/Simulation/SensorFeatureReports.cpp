/*
 * Holds the fixed table of feature reports that the made-up sensors answer with. Callers can list
 * every report or look one up by ID. bytes() builds the form the device hands out, with the report
 * ID placed in front of the payload.
 */
#include "Platform/Simulation/SensorFeatureReports.h"

#include <algorithm>
#include <array>

#include "Shared/Pipeline/InputReport.h"

namespace ZeltoTouch::Platform {

namespace {

// The header promises ascending ID order, so a new row goes where its ID sorts, including the row
// whose ID comes from FactoryResetHoldDuration. IDs must stay unique, because the lookup returns
// the first match.
const std::array<SensorFeatureReport, 11> kFeatureReports = {{
    {0x04, {0x03, 0x0E, 0x02, 0x9A, 0x01, 0x00, 0x00}},                    // firmware 3.14.2 build 410
    {0x10, {0x0F, 0x0A, 0x00, 0xC8, 0x00, 0x4B, 0x00}},                    // 15 channels, 10 ms, 200, 75
    {0x11, {0xE0, 0x2E, 0xE5, 0x2E, 0xEA, 0x2E, 0xEF, 0x2E, 0xF4, 0x2E}},  // channel baselines
    {0x12, {0x00, 0x00, 0x00, 0x00, 0x01, 0x00}},                          // error counters
    {0x13, {0x5A, 0x54, 0x00, 0x01}},                                      // board id
    {0x1D, {0x02, 0x00, 0x00, 0x00}},                                      // last reset reason
    {ZeltoTouch::FeatureReport::FactoryResetHoldDuration::kReportID, {0x10, 0x27, 0x00, 0x00}},  // factory-reset hold: 10000 ms
    {0x32, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},              // self-test pattern
    {0x3B, {0x00, 0x64}},                                                  // scan rate 100 Hz
    {0x3C, {0x2A, 0x00, 0x00, 0x00}},                                      // uptime counter
    {0x3F, {0xFF}},                                                        // debug flags
}};

}  // namespace

std::vector<uint8_t> SensorFeatureReport::bytes() const {
    // The result is one byte longer than the payload. For example, a four-byte payload gives five
    // bytes with the ID first, and an empty payload gives just the ID.
    std::vector<uint8_t> report(1 + payload.size());
    report[0] = reportID;
    std::copy(payload.begin(), payload.end(), report.begin() + 1);
    return report;
}

std::span<const SensorFeatureReport> sensorFeatureReports() { return kFeatureReports; }

// The ID is compared as a 32-bit value and is never narrowed to a byte first, so 0x113 finds
// nothing instead of matching 0x13.
const SensorFeatureReport* sensorFeatureReport(uint32_t reportID) {
    const auto found = std::find_if(kFeatureReports.begin(), kFeatureReports.end(),
                                    [&](const SensorFeatureReport& report) { return report.reportID == reportID; });
    return found == kFeatureReports.end() ? nullptr : &*found;
}

}  // namespace ZeltoTouch::Platform
