#pragma once

#include "extension/network/network_path.h"

#include <functional>
#include <memory>

namespace nimbara {

// Watches the machine's default network path. start() reports the current path soon
// after, then every change, on a thread of the monitor's own. After cancel() returns
// no report is running or will start (unless cancel() runs inside a report).
class PathMonitor {
public:
    using Handler = std::function<void(const NetworkPath&)>;
    virtual ~PathMonitor() = default;
    virtual void start(Handler handler) = 0;
    virtual void cancel() = 0;
};

using PathMonitorFactory = std::function<std::unique_ptr<PathMonitor>()>;

}  // namespace nimbara
