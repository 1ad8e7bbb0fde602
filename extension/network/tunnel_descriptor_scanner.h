#pragma once

#include <cstdint>
#include <string>

namespace nimbara {

// Finds the tunnel's descriptor among the process's open ones when the packet flow
// does not name it: the lowest descriptor that is a TUN device whose interface name
// starts with the prefix.
class TunnelDescriptorScanner {
public:
    static std::int32_t find(const std::string& namePrefix = "utun");
    // The interface name of a TUN descriptor, empty for any other descriptor.
    static std::string tunName(int fd);
};

}  // namespace nimbara
