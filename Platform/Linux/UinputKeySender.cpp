/*
 * Creates a uinput virtual keyboard through libevdev that can emit only the key codes it was
 * given, and converts between key names and codes. The constructor opens the uinput node, builds a
 * temporary libevdev description with EV_KEY and each requested code enabled, and has libevdev
 * create the kernel device from it. tap writes events to that device. The destructor destroys the
 * keyboard before closing the descriptor it was made on.
 */
#include "Platform/Linux/UinputKeySender.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <memory>
#include <stdexcept>
#include <unistd.h>

#include "Host/Format.h"

namespace ZeltoTouch::Platform {

namespace {

// Turns the errno from open into advice: a missing node means the module is not loaded, a
// permission error explains why access is narrow, and anything else falls back to strerror.
std::string openFailureMessage(const std::string& path, int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
        return format("%s does not exist: media keys need the uinput kernel module (modprobe uinput)", path);
    case EACCES:
    case EPERM:
        // Never point at a group to join: a uinput keyboard types into every session, root's too.
        return format("%s is not writable: uinput access is as good as root, so only the zelto-touch service has "
                      "it; run as root, or grant it knowingly as the README's \"Permissions, udev and systemd\" "
                      "shows",
                      path);
    default:
        return format("Cannot open %s: %s", path, std::strerror(error));
    }
}

}  // namespace

UinputKeySender::UinputKeySender(std::span<const unsigned> keys, const std::string& uinputPath)
    : _fd(::open(uinputPath.c_str(), O_RDWR | O_CLOEXEC)) {
    if (_fd < 0) throw std::runtime_error(openFailureMessage(uinputPath, errno));

    const std::unique_ptr<libevdev, decltype(&libevdev_free)> device(libevdev_new(), &libevdev_free);
    libevdev_set_name(device.get(), std::string(kKeyboardName).c_str());
    libevdev_enable_event_type(device.get(), EV_KEY);
    // Only the codes enabled here become keys of the keyboard, so the caller must list every key
    // it will tap.
    for (const unsigned key : keys) libevdev_enable_event_code(device.get(), EV_KEY, key, nullptr);

    // The device description is copied into the kernel: it may go once the keyboard exists.
    const int result = libevdev_uinput_create_from_device(device.get(), _fd, &_keyboard);
    // libevdev reports failure as a negative errno, hence strerror(-result). The descriptor is
    // closed here because the destructor never runs for a constructor that throws.
    if (result < 0) {
        ::close(_fd);
        throw std::runtime_error(
            format("Cannot create a virtual keyboard through %s: %s", uinputPath, std::strerror(-result)));
    }
}

UinputKeySender::~UinputKeySender() {
    libevdev_uinput_destroy(_keyboard);
    ::close(_fd);
}

bool UinputKeySender::tap(unsigned key) {
    const int code = static_cast<int>(key);
    // The && stops at the first refused event. The SYN_REPORT after the press puts the press and
    // the release in separate reports, so readers see a key down and then a key up.
    return libevdev_uinput_write_event(_keyboard, EV_KEY, code, 1) == 0 &&
           libevdev_uinput_write_event(_keyboard, EV_SYN, SYN_REPORT, 0) == 0 &&
           libevdev_uinput_write_event(_keyboard, EV_KEY, code, 0) == 0 &&
           libevdev_uinput_write_event(_keyboard, EV_SYN, SYN_REPORT, 0) == 0;
}

std::optional<unsigned> keyCodeFromName(std::string_view name) {
    unsigned number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    // Text counts as a number only when from_chars consumes all of it. "30" yields 30, while
    // "KEY_A" or "30x" go on to the name lookup.
    if (error == std::errc() && end == name.data() + name.size()) {
        if (number == 0 || number > KEY_MAX) return std::nullopt;  // 0 is KEY_RESERVED
        return number;
    }
    const int code = libevdev_event_code_from_name_n(EV_KEY, name.data(), name.size());
    if (code < 0) return std::nullopt;
    return static_cast<unsigned>(code);
}

std::string keyName(unsigned code) {
    const char* name = libevdev_event_code_get_name(EV_KEY, code);
    // For a code libevdev cannot name, the result is the bare number, which keyCodeFromName
    // accepts when it is between 1 and KEY_MAX.
    return name ? std::string(name) : std::to_string(code);
}

}  // namespace ZeltoTouch::Platform
