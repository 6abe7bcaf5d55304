/*
 * Derives every channel's electrode positions from the sensor picture and maps regions to touch
 * points. The picture's runs are converted into surface points once, on first use, and cached in a
 * function-local static, so every later call returns a view into that same storage.
 */
#include "Platform/Simulation/SensorLayout.h"

#include <vector>

#include "Shared/Util/ImageText.h"

namespace ZeltoTouch::Platform {

namespace {

// Each run's middle, in the picture's units: one per row, one per two columns.
std::array<std::vector<SurfacePoint>, kPixelCount> electrodesFromPicture() {
    std::array<std::vector<SurfacePoint>, kPixelCount> electrodes;
    for (const Util::SensorPictureRun& run : Util::sensorPictureRuns()) {
        // This is the middle of the run in columns, halved into surface units. A run at column 4
        // with length 3 has its middle at 5, so x is 2.5. at() throws if a run names a channel
        // outside the array.
        const float middle = static_cast<float>(run.column) + static_cast<float>(run.length - 1) / 2;
        electrodes.at(static_cast<size_t>(run.channel)).push_back({middle / 2, static_cast<float>(run.row)});
    }
    return electrodes;
}

}  // namespace

std::span<const SurfacePoint> electrodesOfChannel(int channel) {
    static const std::array<std::vector<SurfacePoint>, kPixelCount> electrodes = electrodesFromPicture();
    if (channel < 0 || channel >= kPixelCount) return {};
    return electrodes[static_cast<size_t>(channel)];
}

SurfacePoint centreOfRegion(PixelRegion region) {
    switch (region) {
        case PixelRegion::VolumeUp: return {8.75f, 1.5f};
        case PixelRegion::VolumeDown: return {8.75f, 10.5f};
        case PixelRegion::PlayPause:
        case PixelRegion::None: break;
    }
    return kSurfaceCentre;
}

}  // namespace ZeltoTouch::Platform
