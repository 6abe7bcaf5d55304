/*
 * Drives a virtual HID device through a uhid character device. Each write carries one whole
 * uhid_event, and each read fills at most one. The constructor sends the create event, and the
 * destructor sends the destroy event and closes the descriptor. readRequest turns the kernel's
 * events into UhidRequest values. Replies to get and set report requests carry the request's id
 * back so the kernel can pair them.
 */
#include "Platform/Linux/UhidDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/uhid.h>
#include <unistd.h>

#include "Host/Format.h"

namespace ZeltoTouch::Platform {

struct UhidDevice::Event {
    // Value-initialized, so every field a sender leaves unset goes out as zero.
    uhid_event raw{};

    explicit Event(uint32_t type) { raw.type = type; }
};

namespace {

std::string openFailureMessage(const std::string& path, int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return format("%s does not exist: load the uhid kernel module (as root: modprobe uhid)", path);
    case EACCES:
    case EPERM:
        return format("Permission denied opening %s: making a virtual HID device needs root (run as root, e.g. "
                      "with sudo)",
                      path);
    default:
        return format("Cannot open %s: %s", path, std::strerror(error));
    }
}

// Copies text into a fixed field, always leaving it terminated.
template <size_t Size>
void copyText(uint8_t (&field)[Size], const std::string& text) {
    // Text longer than Size - 1 is cut, so the last byte is always the terminator.
    const size_t length = std::min(text.size(), Size - 1);
    std::memcpy(field, text.data(), length);
    field[length] = 0;
}

UhidRequest::Kind kindOf(uint32_t type) {
    switch (type) {
    case UHID_START: return UhidRequest::Kind::Start;
    case UHID_STOP: return UhidRequest::Kind::Stop;
    case UHID_OPEN: return UhidRequest::Kind::Open;
    case UHID_CLOSE: return UhidRequest::Kind::Close;
    case UHID_GET_REPORT: return UhidRequest::Kind::GetReport;
    case UHID_SET_REPORT: return UhidRequest::Kind::SetReport;
    case UHID_OUTPUT: return UhidRequest::Kind::Output;
    default: return UhidRequest::Kind::Other;
    }
}

}  // namespace

std::unique_ptr<UhidDevice> UhidDevice::open(const std::string& path, const UhidDeviceDescription& description) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw UhidError(openFailureMessage(path, errno));
    return std::make_unique<UhidDevice>(fd, description);
}

UhidDevice::UhidDevice(int fd, const UhidDeviceDescription& description) : _fd(fd) {
    const int flags = ::fcntl(_fd, F_GETFL);
    // Without O_NONBLOCK, readRequest would block when nothing is queued. If F_GETFL fails, the
    // descriptor keeps its flags.
    if (flags >= 0) ::fcntl(_fd, F_SETFL, flags | O_NONBLOCK);

    Event create(UHID_CREATE2);
    auto& request = create.raw.u.create2;
    // A throwing constructor never runs the destructor, so the descriptor is closed here before
    // throwing, and again below when the create event is refused.
    if (description.reportDescriptor.size() > sizeof request.rd_data) {
        ::close(_fd);
        throw UhidError(format("The report descriptor of %s has %zu bytes, more than uhid takes (%zu)", description.name,
                               description.reportDescriptor.size(), sizeof request.rd_data));
    }
    copyText(request.name, description.name);
    copyText(request.phys, description.physicalPath);
    copyText(request.uniq, description.uniqueID);
    request.rd_size = static_cast<uint16_t>(description.reportDescriptor.size());
    request.bus = description.busType;
    request.vendor = description.vendorID;
    request.product = description.productID;
    request.version = description.version;
    std::copy(description.reportDescriptor.begin(), description.reportDescriptor.end(), request.rd_data);
    try {
        write(create);
    } catch (...) {
        ::close(_fd);
        throw;
    }
}

UhidDevice::~UhidDevice() {
    // Closing alone would remove the device as well; saying so keeps the kernel's log honest.
    const Event destroy(UHID_DESTROY);
    [[maybe_unused]] const auto written = ::write(_fd, &destroy.raw, sizeof destroy.raw);
    ::close(_fd);
}

void UhidDevice::write(const Event& event) {
    for (;;) {
        const ssize_t written = ::write(_fd, &event.raw, sizeof event.raw);
        if (written == static_cast<ssize_t>(sizeof event.raw)) return;
        // A write interrupted by a signal is retried. A short write has no errno of its own and is
        // reported as EIO.
        if (written < 0 && errno == EINTR) continue;
        const int error = written < 0 ? errno : EIO;
        throw UhidError(format("uhid refused event %u: %s", event.raw.type, std::strerror(error)));
    }
}

std::optional<UhidRequest> UhidDevice::readRequest() {
    Event event(0);
    ssize_t count;
    do {
        count = ::read(_fd, &event.raw, sizeof event.raw);
    } while (count < 0 && errno == EINTR);
    // The errno test uses the read's errno, since no call runs in between. EAGAIN means nothing is
    // queued on the non-blocking descriptor.
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    if (count < 0) throw UhidError(format("Cannot read from uhid: %s", std::strerror(errno)));
    // A read of 0 bytes, or too few to hold the type, is treated as the end of the device.
    if (count < static_cast<ssize_t>(sizeof event.raw.type)) throw UhidError("uhid ended the device");

    // Only GetReport and SetReport requests fill id, reportNumber and reportType. Other kinds,
    // including Other for unmapped types, return the kind alone.
    UhidRequest request;
    request.kind = kindOf(event.raw.type);
    if (request.kind == UhidRequest::Kind::GetReport) {
        request.id = event.raw.u.get_report.id;
        request.reportNumber = event.raw.u.get_report.rnum;
        request.reportType = static_cast<UhidRequest::ReportType>(event.raw.u.get_report.rtype);
    } else if (request.kind == UhidRequest::Kind::SetReport) {
        request.id = event.raw.u.set_report.id;
        request.reportNumber = event.raw.u.set_report.rnum;
        request.reportType = static_cast<UhidRequest::ReportType>(event.raw.u.set_report.rtype);
    }
    return request;
}

void UhidDevice::sendInputReport(std::span<const uint8_t> report) {
    Event input(UHID_INPUT2);
    if (report.size() > sizeof input.raw.u.input2.data) {
        throw UhidError(format("An input report of %zu bytes is more than uhid takes (%zu)", report.size(),
                               sizeof input.raw.u.input2.data));
    }
    input.raw.u.input2.size = static_cast<uint16_t>(report.size());
    std::copy(report.begin(), report.end(), input.raw.u.input2.data);
    write(input);
}

void UhidDevice::replyToGetReport(uint32_t requestID, std::span<const uint8_t> report) {
    Event reply(UHID_GET_REPORT_REPLY);
    auto& answer = reply.raw.u.get_report_reply;
    answer.id = requestID;
    // A report longer than the reply's data field is cut to fit rather than refused. err stays
    // zero from the zeroed event.
    answer.size = static_cast<uint16_t>(std::min(report.size(), sizeof answer.data));
    std::copy_n(report.begin(), answer.size, answer.data);
    write(reply);
}

void UhidDevice::refuseGetReport(uint32_t requestID, int error) {
    Event reply(UHID_GET_REPORT_REPLY);
    reply.raw.u.get_report_reply.id = requestID;
    // Only id and err are set; size stays zero. The error is cast to 16 bits.
    reply.raw.u.get_report_reply.err = static_cast<uint16_t>(error);
    write(reply);
}

void UhidDevice::answerSetReport(uint32_t requestID, int error) {
    Event reply(UHID_SET_REPORT_REPLY);
    reply.raw.u.set_report_reply.id = requestID;
    reply.raw.u.set_report_reply.err = static_cast<uint16_t>(error);
    write(reply);
}

}  // namespace ZeltoTouch::Platform
