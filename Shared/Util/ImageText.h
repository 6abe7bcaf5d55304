#pragma once

#include <cstddef>
#include <vector>

#include "Host/PropertyValue.h"
#include "Shared/Pipeline/InputReport.h"

namespace ZeltoTouch::Util {

// A text picture of one image: the fifteen pixel values at their places on the sensor, under
// a header with the frame number and time. Shows `unsignedPixels` when useUnsignedPixels is
// true, `signedPixels` otherwise.
PropertyValue stringFromImage(const InputReport::Image& image, bool useUnsignedPixels);

// The picture's layout is the sensor's: 13 rows of 36 characters in which a run of four equal
// letters marks where a channel's electrode sits (A to F at two places each, J and L twice in one
// row). The simulated sensor places its electrodes at the runs' middles.
struct SensorPictureRun {
    int channel;    // 0 (A) to 14 (O)
    size_t row;     // 0 at the top
    size_t column;  // of its first letter
    size_t length;
};
// Every run, top row first, left to right.
std::vector<SensorPictureRun> sensorPictureRuns();

}  // namespace ZeltoTouch::Util
