// zelto-key-events NAME [SECONDS]: waits up to SECONDS (default 30) for the input device called
// NAME to appear under /dev/input, then prints every key press and release it sends, one line
// each: "<CLOCK_MONOTONIC nanoseconds> <key name> <value>", until the device goes away or the
// reader is sent SIGTERM. "ready" goes to stderr once the device is open.
//
// It knows nothing of zelto-touch: it reads back, through evdev, what a desktop would see.
#include <libevdev/libevdev.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Device = libevdev*;

// The event device called name, opened, or nullptr when there is none yet.
Device findDevice(const std::string& name) {
    DIR* folder = ::opendir("/dev/input");
    if (folder == nullptr) return nullptr;
    Device found = nullptr;
    while (const dirent* entry = ::readdir(folder)) {
        if (std::strncmp(entry->d_name, "event", 5) != 0) continue;
        const std::string path = std::string("/dev/input/") + entry->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        Device device = nullptr;
        if (libevdev_new_from_fd(fd, &device) == 0 && name == libevdev_get_name(device)) {
            found = device;
            break;
        }
        if (device) libevdev_free(device);
        ::close(fd);
    }
    ::closedir(folder);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s NAME [SECONDS]\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(argc == 3 ? std::atoi(argv[2]) : 30);

    Device device = nullptr;
    while ((device = findDevice(name)) == nullptr) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "no input device called \"%s\" appeared\n", name.c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Event times on the same clock as the times zelto-touch prints.
    if (libevdev_set_clock_id(device, CLOCK_MONOTONIC) != 0) {
        std::fprintf(stderr, "cannot read event times on the monotonic clock\n");
        return 1;
    }
    std::fprintf(stderr, "ready\n");

    for (;;) {
        input_event event{};
        const int status = libevdev_next_event(device, LIBEVDEV_READ_FLAG_NORMAL | LIBEVDEV_READ_FLAG_BLOCKING, &event);
        if (status == -EAGAIN || status == LIBEVDEV_READ_STATUS_SYNC) continue;
        if (status < 0) return status == -ENODEV ? 0 : 1;  // the keyboard was removed: done
        if (event.type != EV_KEY) continue;
        const unsigned long long ns =
            static_cast<unsigned long long>(event.input_event_sec) * 1000000000ull + event.input_event_usec * 1000ull;
        const char* key = libevdev_event_code_get_name(EV_KEY, event.code);
        std::printf("%llu %s %d\n", ns, key ? key : "?", event.value);
        std::fflush(stdout);
    }
}
