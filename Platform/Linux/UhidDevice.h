#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ZeltoTouch::Platform {

// Who a device made through uhid is, and what its reports look like.
struct UhidDeviceDescription {
    std::string name;
    std::string physicalPath;
    std::string uniqueID;
    uint16_t busType = 0;  // BUS_USB, BUS_VIRTUAL, ... from <linux/input.h>
    uint32_t vendorID = 0;
    uint32_t productID = 0;
    uint32_t version = 0;
    std::vector<uint8_t> reportDescriptor;
};

// Thrown when uhid cannot be opened or refuses the device; the message says what to do.
class UhidError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the kernel tells or asks a uhid device.
struct UhidRequest {
    enum class Kind : uint8_t {
        Start,      // a driver took the device
        Stop,       // the driver let it go
        Open,       // the first reader opened it (a hidraw node, an input device)
        Close,      // the last reader closed it
        GetReport,  // answer with replyToGetReport or refuseGetReport, within 5 s
        SetReport,  // answer with answerSetReport
        Output,     // an output report; nothing to answer
        Other,      // an event this side does not use
    };
    // Report types as uhid numbers them.
    enum class ReportType : uint8_t { Feature = 0, Output = 1, Input = 2 };

    Kind kind = Kind::Other;
    uint32_t id = 0;            // GetReport, SetReport: the request to answer
    uint8_t reportNumber = 0;   // GetReport, SetReport
    ReportType reportType = ReportType::Feature;
};

// A HID device made in the kernel through /dev/uhid (or any descriptor standing in for it that
// takes and yields one struct uhid_event per write and read).
//
// The device exists from construction to destruction: the constructor creates it, the
// destructor destroys it (UHID_DESTROY) and closes the descriptor. Not thread-safe.
class UhidDevice {
public:
    static constexpr std::string_view kDefaultPath = "/dev/uhid";

    // Opens path and creates the device. Throws UhidError naming what is missing and how to get
    // it when path does not exist or may not be opened.
    static std::unique_ptr<UhidDevice> open(const std::string& path, const UhidDeviceDescription& description);

    // Takes ownership of fd, made non-blocking, and creates the device on it. Throws UhidError
    // when the kernel refuses the device.
    UhidDevice(int fd, const UhidDeviceDescription& description);
    ~UhidDevice();

    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    // Readable when the kernel has something to tell: poll it, then call readRequest.
    int fd() const noexcept { return _fd; }

    // The next event from the kernel, or nothing when none is waiting. Throws UhidError when
    // the descriptor fails.
    std::optional<UhidRequest> readRequest();

    // One input report, report ID first. Throws UhidError when the kernel refuses it.
    void sendInputReport(std::span<const uint8_t> report);
    void replyToGetReport(uint32_t requestID, std::span<const uint8_t> report);
    // error: an errno value the reader of the report gets back.
    void refuseGetReport(uint32_t requestID, int error);
    void answerSetReport(uint32_t requestID, int error);

private:
    struct Event;
    void write(const Event& event);

    const int _fd;
};

}  // namespace ZeltoTouch::Platform
