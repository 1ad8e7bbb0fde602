/*
 * Recognises a TUN descriptor by its link in /proc and by the name the driver reports, then walks
 * the descriptor numbers upwards from 0 until a name starts with the prefix.
 */
#include "extension/network/tunnel_descriptor_scanner.h"

#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace nimbara {

std::string TunnelDescriptorScanner::tunName(int fd) {
    // Only ask descriptors that are the TUN device: the ioctl number means other
    // things to other drivers.
    char link[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // readlink writes no terminator, so one byte of the buffer is held back for the one set below.
    const auto n = ::readlink(self.c_str(), link, sizeof link - 1);
    if (n <= 0) return {};
    link[n] = '\0';
    if (std::strcmp(link, "/dev/net/tun") != 0) return {};
    ifreq request{};
    if (::ioctl(fd, TUNGETIFF, &request) != 0) return {};
    return std::string(request.ifr_name, ::strnlen(request.ifr_name, IFNAMSIZ));
}

std::int32_t TunnelDescriptorScanner::find(const std::string& namePrefix) {
    const int size = ::getdtablesize();
    // A number that is not open fails in readlink and gives an empty name, so gaps are passed
    // over.
    for (int fd = 0; fd < size; ++fd)
        if (const auto name = tunName(fd); !name.empty() && name.rfind(namePrefix, 0) == 0) return fd;
    return -1;
}

}  // namespace nimbara
