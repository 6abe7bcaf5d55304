#pragma once

#include <cstdint>
#include <vector>

namespace ZeltoTouch::Platform {

// The sensor's HID report descriptor: one vendor-defined application collection with the two
// input reports the plug-in reads (the image, ID 1, and the firmware event, ID 2) and every
// feature report of sensorFeatureReports(), each an array of bytes of the report's size.
//
// Vendor-defined usages map to no input event, so the kernel's generic HID driver makes only a
// hidraw node for it and passes every report through unchanged, report ID first.
std::vector<uint8_t> sensorReportDescriptor();

}  // namespace ZeltoTouch::Platform
