#pragma once

#include "app/backend/envelope/json.h"
#include "app/backend/models/device.h"

#include <optional>
#include <vector>

namespace nimbara {

// Answer of POST /device: a bare array of devices, or {"devices", "device_limit"}.
struct DeviceList {
    std::vector<Device> devices;
    std::optional<qint64> deviceLimit;  // none, or a limit of at least 1

    static DeviceList parse(const Json& data);

    // "device_limit" as the service may send it: a number (truncated) or a text
    // holding a decimal integer; below 1 or unreadable is no limit.
    static std::optional<qint64> readLimit(const Json& value);
};

}  // namespace nimbara
