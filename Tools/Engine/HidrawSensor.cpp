/*
 * Opens the touch sensor's hidraw device. openHidrawSensor tries three things in order: an
 * inherited descriptor, then an explicit node path checked against the requested IDs, then the
 * first listed node that matches the IDs. SensorWait::open looks for a match at once. When there
 * is none, it runs the current run loop on udev announcements and signals until a matching device
 * arrives or a stop signal ends the wait.
 */
#include "Tools/Engine/HidrawSensor.h"

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <utility>

#include "Host/Format.h"
#include "Platform/Runtime/Execution/FileDescriptorSource.h"
#include "Platform/Runtime/Execution/RunLoop.h"
#include "Tools/CommandLine/CommandSupport.h"

namespace ZeltoTouch::Tools {

using namespace Platform;

std::shared_ptr<HidrawDevice> openHidrawSensor(const SensorRequest& request, int standInFd) {
    if (standInFd >= 0) {
        // F_GETFD fails on a closed descriptor, so a wrong number is reported here instead of on
        // the first read.
        if (::fcntl(standInFd, F_GETFD) < 0) throw std::runtime_error(format("Descriptor %d is not open", standInFd));
        HidrawIdentity identity;
        identity.name = "stand-in";
        return std::make_shared<HidrawDevice>(standInFd, format("descriptor %d", standInFd), identity);
    }
    if (!request.devicePath.empty()) {
        auto device = HidrawDevice::openNode(request.devicePath);
        // A node named by path must still carry the requested vendor and product IDs.
        checkDeviceIDs(request, {device->identity().vendorID, device->identity().productID});
        return device;
    }
    const auto node = findSensor(listHidrawNodes(), request.ids());
    if (!node) throw std::runtime_error(noSensorMessage(request.ids()));
    return HidrawDevice::openNode(node->devicePath);
}

std::shared_ptr<HidrawDevice> SensorWait::open(VendorProduct ids) {
    // Draining first means the monitor afterwards reports only changes made after the listing
    // below.
    _monitor.takeChanges();  // what came and went before is in the list below
    auto node = findSensor(listHidrawNodes(), ids);
    if (!node) {
        printText(stderr, "Waiting for a hidraw device that matches %s to appear\n", formatVendorProduct(ids));
        node = waitForAnnouncement(ids);
        // nullptr here means a stop signal ended the wait.
        if (!node) return nullptr;
    }
    printText(stderr, "Found the sensor at %s\n", node->devicePath);
    return HidrawDevice::openNode(node->devicePath);
}

std::optional<HidrawNode> SensorWait::waitForAnnouncement(VendorProduct ids) {
    static constexpr const char* kMode = "SensorWait";
    // Both sources run in a mode of their own, so only they are served while the loop waits.
    const auto runLoop = RunLoop::current();
    std::optional<HidrawNode> arrived;
    bool stopped = false;
    FileDescriptorSource announcements(_monitor.fd(), [&] {
        for (auto& change : _monitor.takeChanges()) {
            const bool added = change.action == HidrawMonitor::Change::Action::Added;
            // Within one batch, a matching node that was added and then removed under the same
            // name is forgotten again.
            if (added && change.node.ids() == ids) arrived = std::move(change.node);
            else if (!added && arrived && arrived->name == change.node.name) arrived.reset();  // gone again
        }
        // The loop is stopped only when a matching device is still present after the whole batch.
        if (arrived) runLoop->stop();
    });
    FileDescriptorSource stopSignals(_signals.signalDescriptor(), [&] {
        while (const int signal = _signals.takeSignal()) stopped = stopped || signal != SIGUSR1;
        if (stopped) runLoop->stop();
    });
    announcements.attach(runLoop, kMode);
    stopSignals.attach(runLoop, kMode);
    runLoop->runInMode(kMode);
    // A stop signal wins even if a device arrived in the same turn of the loop.
    if (stopped) return std::nullopt;
    return arrived;
}

}  // namespace ZeltoTouch::Tools
