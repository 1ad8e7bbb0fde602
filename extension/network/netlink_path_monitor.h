#pragma once

#include "extension/network/path_monitor.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nimbara {

// The default path from route netlink: satisfied while the main table has a default
// route through an interface that is up and is not a tunnel (the tunnel's own
// interface, tun/utun/wg/ppp/tap devices): following those would loop. Reports the
// path at start and whenever link or route events change it.
class NetlinkPathMonitor final : public PathMonitor {
public:
    explicit NetlinkPathMonitor(std::vector<std::string> ignoredInterfaces = {});
    ~NetlinkPathMonitor() override;

    void start(Handler handler) override;
    void cancel() override;

    static NetworkPath currentPath(const std::vector<std::string>& ignoredInterfaces);
    static bool isTunnel(const std::string& name, const std::string& kind);

private:
    struct Shared;
    std::vector<std::string> ignored_;
    std::mutex mutex_;  // start and cancel may come from different threads, cancel from a report
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace nimbara
