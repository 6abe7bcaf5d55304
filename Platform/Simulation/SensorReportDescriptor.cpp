#include "Platform/Simulation/SensorReportDescriptor.h"

#include <initializer_list>

#include "Platform/Simulation/SensorFeatureReports.h"
#include "Shared/Pipeline/InputReport.h"

namespace ZeltoTouch::Platform {

namespace {

// Short items of the HID report descriptor: the prefix byte (tag, type, size) and its data.
constexpr uint8_t kUsagePage16 = 0x06;
constexpr uint8_t kUsage = 0x09;
constexpr uint8_t kCollection = 0xA1;
constexpr uint8_t kEndCollection = 0xC0;
constexpr uint8_t kLogicalMinimum = 0x15;
constexpr uint8_t kLogicalMaximum16 = 0x26;
constexpr uint8_t kReportSize = 0x75;
constexpr uint8_t kReportID = 0x85;
constexpr uint8_t kReportCount = 0x95;
constexpr uint8_t kInput = 0x81;
constexpr uint8_t kFeature = 0xB1;

constexpr uint8_t kApplication = 0x01;
constexpr uint8_t kDataVariableAbsolute = 0x02;
constexpr uint16_t kVendorUsagePage = 0xFF00;

class DescriptorWriter {
public:
    void item(uint8_t prefix, std::initializer_list<uint8_t> data = {}) {
        _bytes.push_back(prefix);
        _bytes.insert(_bytes.end(), data);
    }
    // A report of `payloadSize` bytes after its ID; the usage repeats the ID so that every
    // report has a usage of its own.
    void report(uint8_t mainItem, uint8_t reportID, uint64_t payloadSize) {
        item(kReportID, {reportID});
        item(kUsage, {reportID});
        item(kReportCount, {static_cast<uint8_t>(payloadSize)});
        item(mainItem, {kDataVariableAbsolute});
    }
    std::vector<uint8_t> take() { return std::move(_bytes); }

private:
    std::vector<uint8_t> _bytes;
};

// One byte of Report Count carries at most 255 fields.
static_assert(InputReport::Image::kLength - 1 <= 0xFF && InputReport::FirmwareEvent::kLength - 1 <= 0xFF);

}  // namespace

std::vector<uint8_t> sensorReportDescriptor() {
    DescriptorWriter writer;
    writer.item(kUsagePage16, {kVendorUsagePage & 0xFF, kVendorUsagePage >> 8});
    writer.item(kUsage, {0x01});
    writer.item(kCollection, {kApplication});
    writer.item(kLogicalMinimum, {0x00});
    writer.item(kLogicalMaximum16, {0xFF, 0x00});
    writer.item(kReportSize, {8});
    writer.report(kInput, InputReport::Image::kReportID, InputReport::Image::kLength - 1);
    writer.report(kInput, InputReport::FirmwareEvent::kReportID, InputReport::FirmwareEvent::kLength - 1);
    for (const SensorFeatureReport& feature : sensorFeatureReports()) {
        writer.report(kFeature, feature.reportID, feature.payload.size());
    }
    writer.item(kEndCollection);
    return writer.take();
}

}  // namespace ZeltoTouch::Platform
