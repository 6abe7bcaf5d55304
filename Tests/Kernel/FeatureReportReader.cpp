// zelto-feature-report NODE ID: reads feature report ID (decimal or 0x hex) from the hidraw node
// NODE, as the service does, and prints its bytes in hex, report ID first ("1f 10 27 00 00").
//
// It knows nothing of zelto-touch: it asks the kernel what any program would.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s NODE ID\n", argv[0]);
        return 2;
    }
    const int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::array<unsigned char, 256> report{};
    report[0] = static_cast<unsigned char>(std::strtoul(argv[2], nullptr, 0));
    const int length = ::ioctl(fd, HIDIOCGFEATURE(report.size()), report.data());
    if (length < 0) {
        std::fprintf(stderr, "cannot read feature report %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    for (int i = 0; i < length; ++i) std::printf("%02x%s", report[i], i + 1 < length ? " " : "\n");
    return 0;
}
