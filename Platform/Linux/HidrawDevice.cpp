/*
 * Drives a hidraw node as a HID device. openNode opens the node non-blocking, reads its identity
 * through ioctls and turns open failures into messages for the user. Feature reports are fetched
 * synchronously by ioctl. Input reports are read when the run-loop source made in
 * scheduleWithRunLoop finds the descriptor readable, and go to the callback set with
 * registerInputReportCallback. Any read error other than EINTR or EAGAIN disconnects the device:
 * it records the error, drops the source and calls the disconnect handler, after which open fails
 * with that error and scheduling makes no source. _lock guards the registration and the handler,
 * which are copied out so that callbacks run unlocked.
 */
#include "Platform/Linux/HidrawDevice.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "Host/Format.h"
#include "Shared/Util/HostClock.h"

namespace ZeltoTouch::Platform {

namespace {

// A string ioctl (name, physical path, unique ID): empty when the kernel has none.
constexpr size_t kStringIoctlSize = 256;
// The buffer is zeroed and one byte longer than the size the ioctl is given, so its last byte
// stays NUL even when the kernel fills all 256. A failed ioctl reads as an empty string, the same
// as a node without that string.
std::string readStringIoctl(int fd, unsigned long request) {
    std::array<char, kStringIoctlSize + 1> text{};  // one more than asked for: always terminated
    if (::ioctl(fd, request, text.data()) < 0) return {};
    return std::string(text.data(), ::strnlen(text.data(), kStringIoctlSize));
}

// Also used for identity failures other than ENOTTY and EINVAL. Errors without a hint of their own
// fall back to strerror.
std::string openFailureMessage(const std::string& path, int error) {
    switch (error) {
    case ENOENT:
        return format("%s does not exist: is the sensor plugged in? (`zelto-touch devices` lists the hidraw nodes)",
                      path);
    case EACCES:
    case EPERM:
        return format("Permission denied opening %s: install the udev rule 70-zelto-touch.rules (it gives the "
                      "sensor to the user at the seat), then plug the sensor in again, or run as root",
                      path);
    case ENODEV:
    case ENXIO:
        return format("%s has no device behind it: was the sensor unplugged?", path);
    default:
        return format("Cannot open %s: %s", path, std::strerror(error));
    }
}

// Nothing more to read for now.
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

std::string HidrawIdentity::transportName() const {
    switch (busType) {
    case BUS_USB: return "USB";
    case BUS_BLUETOOTH: return "Bluetooth";
    case BUS_I2C: return "I2C";
    case BUS_SPI: return "SPI";
    case BUS_VIRTUAL: return "Virtual";
    // Unknown bus types print in hex, e.g. 31 gives "0x001f".
    default: return format("0x%04x", busType);
    }
}

// Only a failed info ioctl fails the whole read, leaving errno for openNode to inspect; missing
// strings just stay empty. The casts keep the sixteen bits of the kernel's signed vendor and
// product fields.
std::optional<HidrawIdentity> readHidrawIdentity(int fd) {
    hidraw_devinfo info{};
    if (::ioctl(fd, HIDIOCGRAWINFO, &info) < 0) return std::nullopt;
    HidrawIdentity identity;
    identity.busType = info.bustype;
    identity.vendorID = static_cast<uint16_t>(info.vendor);
    identity.productID = static_cast<uint16_t>(info.product);
    identity.name = readStringIoctl(fd, HIDIOCGRAWNAME(kStringIoctlSize));
    identity.physicalPath = readStringIoctl(fd, HIDIOCGRAWPHYS(kStringIoctlSize));
    identity.uniqueID = readStringIoctl(fd, HIDIOCGRAWUNIQ(kStringIoctlSize));
    return identity;
}

std::shared_ptr<HidrawDevice> HidrawDevice::openNode(const std::string& path) {
    // Non-blocking, so that readReports gets EAGAIN instead of stalling the run loop.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw HidrawOpenError(openFailureMessage(path, errno));
    auto identity = readHidrawIdentity(fd);
    if (!identity) {
        // errno is saved before close can change it. ENOTTY or EINVAL from the info ioctl means
        // the file is not a hidraw node.
        const int error = errno;
        ::close(fd);
        if (error == ENOTTY || error == EINVAL) throw HidrawOpenError(format("%s is not a hidraw device", path));
        throw HidrawOpenError(openFailureMessage(path, error));
    }
    return std::make_shared<HidrawDevice>(fd, path, std::move(*identity));
}

HidrawDevice::HidrawDevice(int fd, std::string path, HidrawIdentity identity)
    : _fd(fd), _path(std::move(path)), _identity(std::move(identity)) {
    // Sets O_NONBLOCK again for a descriptor not opened by openNode; if F_GETFL fails the flags
    // are left as they are.
    const int flags = ::fcntl(_fd, F_GETFL);
    if (flags >= 0) ::fcntl(_fd, F_SETFL, flags | O_NONBLOCK);
}

HidrawDevice::~HidrawDevice() {
    _source.reset();  // stop waiting before the descriptor goes
    ::close(_fd);
}

void HidrawDevice::setDisconnectHandler(DisconnectHandler handler) {
    std::lock_guard lock(_lock);
    _disconnectHandler = std::move(handler);
}

ZeltoReturn HidrawDevice::open(uint32_t) {
    // Once the device is lost, open fails with the error that was recorded; the options are
    // ignored.
    if (const int error = _disconnectError.load()) return error;
    _open = true;
    return kZeltoSuccess;
}

void HidrawDevice::close(uint32_t) { _open = false; }

ZeltoReturn HidrawDevice::getReport(HIDReportType type, uint32_t reportID, uint8_t* buffer, uint64_t& length) {
    if (type != kHIDReportTypeFeature) return kZeltoUnsupported;
    // The report ID has to fit the first byte, which HIDIOCGFEATURE reads as the report number, so
    // 0x100 and above are refused.
    if (buffer == nullptr || length == 0 || reportID > 0xFF) {
        length = 0;
        return EINVAL;
    }
    const size_t size = std::min(length, kMaxFeatureReportSize);
    buffer[0] = static_cast<uint8_t>(reportID);
    const int result = ::ioctl(_fd, HIDIOCGFEATURE(size), buffer);
    if (result < 0) {
        // On failure length becomes 0 and the errno is returned, or EIO when errno is 0.
        const int error = errno != 0 ? errno : EIO;
        _log.debug("Feature report 0x%02x of %s failed: %s", reportID, _path, std::strerror(error));
        length = 0;
        return error;
    }
    length = std::min<uint64_t>(static_cast<uint64_t>(result), size);
    return kZeltoSuccess;
}

PropertyValue HidrawDevice::copyProperty(std::string_view key) const {
    // An empty string gives no value rather than an empty string; Transport always gives one, and
    // an unknown key gives none.
    const auto nonEmpty = [](const std::string& text) {
        return text.empty() ? PropertyValue() : PropertyValue::string(text);
    };
    if (key == "Product") return nonEmpty(_identity.name);
    if (key == "VendorID") return PropertyValue::fromUInt32(_identity.vendorID);
    if (key == "ProductID") return PropertyValue::fromUInt32(_identity.productID);
    if (key == "Transport") return PropertyValue::string(_identity.transportName());
    if (key == "PhysicalPath") return nonEmpty(_identity.physicalPath);
    if (key == "SerialNumber") return nonEmpty(_identity.uniqueID);
    if (key == "DevicePath") return nonEmpty(_path);
    return {};
}

bool HidrawDevice::setProperty(std::string_view, const PropertyValue&) { return false; }

void HidrawDevice::registerInputReportCallback(uint8_t* buffer, uint64_t length, HIDInputReportCallback callback,
                                               void* context) {
    std::lock_guard lock(_lock);
    // A null callback clears the registration. The buffer must stay valid until it is replaced,
    // because deliver copies every report into it.
    _registration = callback ? Registration{buffer, length, callback, context} : Registration{};
}

void HidrawDevice::scheduleWithRunLoop(const std::shared_ptr<RunLoop>& runLoop, const std::string& mode) {
    _runLoop = runLoop;
    _runLoopMode = mode;
    if (_disconnectError.load() != 0) return;  // nothing more will come
    _readBuffer.resize(kMaxReportSize);
    // The callback captures this, so the destructor resets the source before closing the
    // descriptor.
    _source = std::make_unique<FileDescriptorSource>(_fd, [this] { readReports(); });
    _source->attach(runLoop, mode);
}

void HidrawDevice::unscheduleFromRunLoop(const std::shared_ptr<RunLoop>& runLoop, const std::string& mode) {
    // A call for any other run loop or mode is ignored.
    if (runLoop != _runLoop || mode != _runLoopMode) return;
    _source.reset();
    _runLoop.reset();
    _runLoopMode.clear();
}

// Reads until the node has nothing more: one read, one report.
void HidrawDevice::readReports() {
    for (;;) {
        const ssize_t size = ::read(_fd, _readBuffer.data(), _readBuffer.size());
        if (size > 0) {
            deliver(static_cast<uint64_t>(size), Util::hostClock().machTimeNow());
            continue;
        }
        if (size < 0 && errno == EINTR) continue;
        // EAGAIN means the node is drained; reading resumes at the next readiness.
        if (size < 0 && wouldBlock(errno)) return;
        // Anything else ends the reading for good: the device went away (ENODEV, EIO), a
        // stand-in's peer closed the stream (a read of 0), or an error that would otherwise
        // fire the source forever.
        disconnect(size == 0 ? ENODEV : errno);
        return;
    }
}

void HidrawDevice::deliver(uint64_t size, uint64_t timestamp) {
    Registration registration;
    {
        std::lock_guard lock(_lock);
        // Copied under the lock, so the callback runs unlocked and may register again.
        registration = _registration;
    }
    if (!_open || registration.callback == nullptr) return;
    // A report is dropped while closed or without a callback. E.g. a 64-byte report into a 32-byte
    // buffer copies 32 bytes and reports EMSGSIZE; the first byte is passed as the report ID.
    const uint64_t length = std::min(size, registration.length);
    std::memcpy(registration.buffer, _readBuffer.data(), length);
    // A report longer than the caller's buffer arrives cut, and says so.
    const ZeltoReturn result = length < size ? EMSGSIZE : kZeltoSuccess;
    registration.callback(registration.context, result, this, kHIDReportTypeInput, _readBuffer[0], registration.buffer,
                          length, timestamp);
}

void HidrawDevice::disconnect(int error) {
    _log.error("Lost %s: %s; no more reports will be read", _path, std::strerror(error));
    // Stored before the source goes, so open and scheduleWithRunLoop see the loss; the handler is
    // copied under the lock and called without it.
    _disconnectError = error;
    _source.reset();  // allowed from within the source's own callback
    DisconnectHandler handler;
    {
        std::lock_guard lock(_lock);
        handler = _disconnectHandler;
    }
    if (handler) handler(error);
}

}  // namespace ZeltoTouch::Platform
