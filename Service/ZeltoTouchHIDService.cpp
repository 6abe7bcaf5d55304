/*
 * Runs the lifecycle of the touch service. The constructor makes sure a log and a clock exist,
 * builds the pipeline and points the recording stage at it. startWithService makes a device for
 * the host's service handle; stop and dealloc drop it, and open and close reach the device only
 * while it exists. Probing always succeeds, while event copying and output events are not served.
 */
#include "Service/ZeltoTouchHIDService.h"

#include "Platform/Runtime/Diagnostics/StderrLogSink.h"
#include "Platform/Runtime/Execution/DispatchQueue.h"
#include "Platform/Runtime/Execution/MonotonicClock.h"
#include "Platform/Runtime/Execution/RunLoop.h"
#include "Platform/Runtime/Execution/Semaphore.h"
#include "Platform/Runtime/HostServices/DeviceRegistry.h"
#include "Platform/Runtime/HostServices/HIDDevice.h"

namespace ZeltoTouch {

namespace {

// A host normally installs its clock and log before it loads a service; a host that did not
// gets the platform's, and one that did keeps its own.
void ensureHostFacilities() {
    if (Log::sink() == nullptr) Platform::installDefaultLogging();
    if (!Util::isHostClockInstalled()) Platform::installMonotonicClock();
}

}  // namespace

// The comma operator runs ensureHostFacilities before _log is built, so the log is made only after
// a sink exists.
ZeltoTouchHIDService::ZeltoTouchHIDService() : _log((ensureHostFacilities(), "HIDService")) {
    _pipeline = std::make_shared<Pipeline>();
    // The recording shares the pipeline it feeds, resolves state keys through
    // Pipeline::stateTargetOf, and keeps at most 4350 frames.
    _recording.pipeline = _pipeline;
    _recording.setStateTargetOf(&Pipeline::stateTargetOf);
    _recording.setMaxFrameCount(kMaxRecordedFrames);
}

void ZeltoTouchHIDService::dealloc() {
    _log.debug("%@", "dealloc");
    // The run loop and the device are released before the base class's dealloc runs.
    _inputReportRunLoop = nullptr;
    _zeltoDevice = nullptr;
    ZeltoHIDService::dealloc();
}

ZeltoReturn ZeltoTouchHIDService::probeWithService(uint32_t, const PropertyValue&, int32_t*) {
    _log.debug("%@", "probeWithService:properties:outScore:");
    return kZeltoSuccess;  // the host keeps its own score
}

ZeltoReturn ZeltoTouchHIDService::startWithService(uint32_t service, const PropertyValue&) {
    _log.debug("%@", "startWithService:properties:");
    _zeltoDevice = Platform::DeviceRegistry::shared().createDevice(service);
    // When the registry makes no device, start fails with kZeltoNoResources, and a later open
    // returns false.
    return _zeltoDevice ? kZeltoSuccess : kZeltoNoResources;
}

ZeltoReturn ZeltoTouchHIDService::stop() {
    _log.debug("%@", "stop");
    _zeltoDevice = nullptr;
    return kZeltoSuccess;
}

bool ZeltoTouchHIDService::openWithOptions(uint32_t options) {
    _log.debug("openWithOptions:%jx", options);
    // Without a started device this returns false rather than calling through a null pointer.
    return _zeltoDevice && _zeltoDevice->open(options) == kZeltoSuccess;
}

void ZeltoTouchHIDService::closeWithOptions(uint32_t options) {
    _log.debug("closeWithOptions:%jx", options);
    if (_zeltoDevice) _zeltoDevice->close(options);
}

HIDEventRef ZeltoTouchHIDService::copyEventWithType(uint32_t, const HIDEvent*, uint32_t) {
    _log.debug("%@", "copyEventWithType:matching:options:");
    // Always null: no event is supplied on request.
    return nullptr;
}

ZeltoReturn ZeltoTouchHIDService::setOutputEvent(const HIDEvent*) {
    _log.debug("%@", "setOutputEvent:");
    // Output events are refused for every input.
    return kZeltoUnsupported;
}

}  // namespace ZeltoTouch
