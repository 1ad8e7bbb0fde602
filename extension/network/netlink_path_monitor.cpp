/*
 * Works out which interfaces carry the machine's default route and tells a handler when that
 * answer changes. currentPath() takes a fresh snapshot over a short-lived netlink socket: it dumps
 * links and default routes, joins them by interface index, then filters and orders the result.
 * start() launches one thread that reports a first snapshot and then sleeps in poll() on a
 * multicast socket and an eventfd. Events are only a hint to take another snapshot; their content
 * is not parsed. cancel() sets a flag, wakes the thread through the eventfd and joins it.
 */
#include "extension/network/netlink_path_monitor.h"

#include "extension/network/rt_netlink.h"

#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>

namespace nimbara {

// Owned jointly by the monitor and its thread, so a thread that cancel() detached can still finish
// its loop after the monitor is gone. The last owner closes the eventfd.
struct NetlinkPathMonitor::Shared {
    std::vector<std::string> ignored;
    Handler handler;
    std::atomic<bool> cancelled{false};
    int wakeFd = -1;
    std::unique_ptr<RtNetlink> events;
    ~Shared() {
        if (wakeFd >= 0) ::close(wakeFd);
    }
};

namespace {

// The monitor whose report thread this is, if any.
thread_local const void* tlsReporting = nullptr;

struct Link {
    std::string name;
    std::string kind;
    unsigned flags = 0;
};

// Keyed by kernel index because routes name their interface only by that number.
std::map<int, Link> links(RtNetlink& nl) {
    std::map<int, Link> out;
    RtNetlink::Message query(RTM_GETLINK, 0);
    query.header<ifinfomsg>()->ifi_family = AF_UNSPEC;
    nl.dump(query, [&](const nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWLINK) return;
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
        Link link;
        link.flags = info->ifi_flags;
        for (const auto* a : RtNetlink::attributes(h, sizeof(ifinfomsg))) {
            if (a->rta_type == IFLA_IFNAME)
                link.name.assign(static_cast<const char*>(RTA_DATA(a)), ::strnlen(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)));
            if (a->rta_type == IFLA_LINKINFO) {
                for (const auto* n : RtNetlink::nested(a))
                    if (n->rta_type == IFLA_INFO_KIND)
                        link.kind.assign(static_cast<const char*>(RTA_DATA(n)),
                                         ::strnlen(static_cast<const char*>(RTA_DATA(n)), RTA_PAYLOAD(n)));
            }
        }
        out[info->ifi_index] = link;
    });
    return out;
}

struct DefaultRoute {
    std::uint32_t metric = 0;
    int family = 0;
    int index = 0;
};

std::vector<DefaultRoute> defaultRoutes(RtNetlink& nl) {
    std::vector<DefaultRoute> out;
    RtNetlink::Message query(RTM_GETROUTE, 0);
    query.header<rtmsg>()->rtm_family = AF_UNSPEC;
    nl.dump(query, [&](const nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWROUTE) return;
        const auto* r = static_cast<const rtmsg*>(NLMSG_DATA(h));
        // A destination length of 0 is what makes a route a default one. Blackhole, unreachable
        // and similar types fail the unicast test, and a next hop without carrier is passed over.
        if (r->rtm_dst_len != 0 || r->rtm_type != RTN_UNICAST || (r->rtm_flags & RTNH_F_LINKDOWN)) return;
        // The header field has 8 bits; a table number above 255 arrives whole only in RTA_TABLE,
        // which therefore overrides it.
        std::uint32_t table = r->rtm_table;
        DefaultRoute route{0, r->rtm_family, 0};
        for (const auto* a : RtNetlink::attributes(h, sizeof(rtmsg))) {
            if (a->rta_type == RTA_TABLE) std::memcpy(&table, RTA_DATA(a), sizeof table);
            if (a->rta_type == RTA_OIF) std::memcpy(&route.index, RTA_DATA(a), sizeof route.index);
            if (a->rta_type == RTA_PRIORITY) std::memcpy(&route.metric, RTA_DATA(a), sizeof route.metric);
            // A multipath route lists its interfaces as next hops instead of in RTA_OIF; the first
            // next hop stands for the whole route.
            if (a->rta_type == RTA_MULTIPATH && RTA_PAYLOAD(a) >= sizeof(rtnexthop) && route.index == 0)
                route.index = static_cast<const rtnexthop*>(RTA_DATA(a))->rtnh_ifindex;
        }
        if (table == RT_TABLE_MAIN && route.index > 0) out.push_back(route);
    });
    return out;
}

}  // namespace

bool NetlinkPathMonitor::isTunnel(const std::string& name, const std::string& kind) {
    // A prefix match on the name takes in "wg0" as well as "tun-office"; the link kind then
    // catches tunnel devices that were given another name.
    for (const char* prefix : {"tun", "utun", "wg", "ppp", "tap"})
        if (name.rfind(prefix, 0) == 0) return true;
    return kind == "tun" || kind == "wireguard" || kind == "ppp";
}

NetworkPath NetlinkPathMonitor::currentPath(const std::vector<std::string>& ignoredInterfaces) {
    NetworkPath path;
    RtNetlink nl;
    if (!nl.valid()) return path;
    const auto known = links(nl);
    auto routes = defaultRoutes(nl);
    // The lowest metric comes first, and a route without RTA_PRIORITY counts as 0. At equal metric
    // IPv4 (AF_INET, 2) precedes IPv6 (AF_INET6, 10). With eth0 at 100 and wlan0 at 600, eth0 is
    // listed first.
    std::stable_sort(routes.begin(), routes.end(), [](const DefaultRoute& a, const DefaultRoute& b) {
        return std::tie(a.metric, a.family) < std::tie(b.metric, b.family);
    });
    for (const auto& route : routes) {
        const auto it = known.find(route.index);
        if (it == known.end() || !(it->second.flags & IFF_UP) || (it->second.flags & IFF_LOOPBACK)) continue;
        const auto& link = it->second;
        if (isTunnel(link.name, link.kind) ||
            std::find(ignoredInterfaces.begin(), ignoredInterfaces.end(), link.name) != ignoredInterfaces.end())
            continue;
        const NetworkPath::Interface entry{link.name, route.index};
        // An interface with both an IPv4 and an IPv6 default route is listed once, at its better
        // position.
        if (std::find(path.availableInterfaces.begin(), path.availableInterfaces.end(), entry) == path.availableInterfaces.end())
            path.availableInterfaces.push_back(entry);
    }
    path.status = path.availableInterfaces.empty() ? NetworkPath::Status::Unsatisfied : NetworkPath::Status::Satisfied;
    return path;
}

NetlinkPathMonitor::NetlinkPathMonitor(std::vector<std::string> ignoredInterfaces) : ignored_(std::move(ignoredInterfaces)) {}

NetlinkPathMonitor::~NetlinkPathMonitor() { cancel(); }

// Works once per monitor: cancel() leaves shared_ set, so a later start() returns without doing
// anything.
void NetlinkPathMonitor::start(Handler handler) {
    std::lock_guard lock(mutex_);
    if (shared_) return;
    auto shared = std::make_shared<Shared>();
    shared->ignored = ignored_;
    shared->handler = std::move(handler);
    shared->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Joined before the first look, so no change between the look and the watch is missed.
    shared->events = std::make_unique<RtNetlink>(RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE);
    shared_ = shared;
    // Captures the shared state and not the monitor itself, which may be destroyed while a
    // detached thread is still running.
    thread_ = std::thread([shared] {
        tlsReporting = shared.get();
        std::optional<NetworkPath> last;
        auto report = [&] {
            auto path = currentPath(shared->ignored);
            // Many link and route events leave the default path as it was; comparing whole paths
            // keeps those from reaching the handler.
            if (last && *last == path) return;
            last = path;
            if (!shared->cancelled.load()) shared->handler(path);
        };
        report();
        const int eventsFd = shared->events->valid() ? shared->events->descriptor() : -1;
        std::vector<char> buffer(1 << 16);
        while (!shared->cancelled.load()) {
            pollfd fds[2] = {{shared->wakeFd, POLLIN, 0}, {eventsFd, POLLIN, 0}};
            const int n = ::poll(fds, eventsFd >= 0 ? 2 : 1, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || (fds[0].revents & POLLIN) || shared->cancelled.load()) break;
            if (fds[1].revents & (POLLIN | POLLERR)) {
                // Empties the queue so that a burst of events costs one snapshot. ENOBUFS means
                // the kernel dropped events, which does no harm here because the snapshot rereads
                // everything.
                while (::recv(eventsFd, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0 || errno == ENOBUFS) {
                }
                report();
            }
        }
    });
}

void NetlinkPathMonitor::cancel() {
    // The thread is moved out under the lock but joined after it is released; otherwise a handler
    // that calls cancel() meanwhile would wait for the mutex while this call waits for the
    // handler.
    std::thread running;
    {
        std::lock_guard lock(mutex_);
        if (!shared_) return;
        shared_->cancelled.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto w = ::write(shared_->wakeFd, &one, sizeof one);
        if (!thread_.joinable()) return;
        if (tlsReporting == shared_.get()) {
            thread_.detach();  // cancelled from its own report: it ends when that returns
            return;
        }
        running = std::move(thread_);
    }
    running.join();
}

}  // namespace nimbara
