#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nimbara {

// What a path monitor reports: whether the machine has a usable network, and the
// interfaces that carry it, preferred first.
struct NetworkPath {
    enum class Status { Satisfied, Unsatisfied, RequiresConnection };
    struct Interface {
        std::string name;
        std::int32_t index = 0;
        bool operator==(const Interface&) const = default;
    };
    Status status = Status::Unsatisfied;
    std::vector<Interface> availableInterfaces;
    bool isExpensive = false;
    bool isConstrained = false;
    bool operator==(const NetworkPath&) const = default;
};

}  // namespace nimbara
