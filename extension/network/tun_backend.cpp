/*
 * Runs the tunnel on a TUN device and steers traffic into it by policy routing. The first apply()
 * opens the device; each apply() then sets the MTU, clears old addresses, routes and rules, adds
 * the new ones per address family and hands DNS servers to systemd-resolved. Routes go into a
 * table of their own, which has no effect until a rule points to it. The table number and rule
 * priority from the options identify what belongs to this backend, both when replacing settings
 * and in release(). One mutex covers these steps.
 */
#include "extension/network/tun_backend.h"

#include "extension/network/rt_netlink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fib_rules.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace nimbara {

namespace {

// Bytes are in network order, as inet_pton writes them and netlink expects them; IPv4 uses the
// first four.
struct Address {
    int family = AF_UNSPEC;
    std::array<unsigned char, 16> bytes{};
    std::size_t size() const { return family == AF_INET ? 4 : 16; }
};

std::optional<Address> parseAddress(const std::string& text, int family) {
    Address a;
    a.family = family;
    if (::inet_pton(family, text.c_str(), a.bytes.data()) != 1) return std::nullopt;
    return a;
}

std::optional<int> prefixOfMask(const std::string& mask) {
    const auto a = parseAddress(mask, AF_INET);
    if (!a) return std::nullopt;
    const std::uint32_t m = (std::uint32_t{a->bytes[0]} << 24) | (std::uint32_t{a->bytes[1]} << 16) |
                            (std::uint32_t{a->bytes[2]} << 8) | a->bytes[3];
    const int prefix = m == 0 ? 0 : 32 - __builtin_ctz(m);
    const std::uint32_t rebuilt = prefix == 0 ? 0 : static_cast<std::uint32_t>(0xFFFFFFFFull << (32 - prefix));
    if (rebuilt != m) return std::nullopt;
    return prefix;
}

// Clears the host bits: the kernel refuses a route whose destination has them.
Address network(Address a, int prefix) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int bits = prefix - static_cast<int>(i) * 8;
        if (bits >= 8) continue;
        a.bytes[i] &= bits <= 0 ? 0 : static_cast<unsigned char>(0xFF << (8 - bits));
    }
    return a;
}

std::string failure(const std::string& what, int error) { return what + ": " + RtNetlink::errorText(error); }

std::optional<std::string> addAddress(RtNetlink& nl, int index, const Address& a, int prefix) {
    RtNetlink::Message m(RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE);
    auto* h = m.header<ifaddrmsg>();
    h->ifa_family = static_cast<unsigned char>(a.family);
    h->ifa_prefixlen = static_cast<unsigned char>(prefix);
    h->ifa_scope = RT_SCOPE_UNIVERSE;
    h->ifa_index = static_cast<unsigned>(index);
    // Skips duplicate address detection, during which the address would be tentative and not yet
    // usable as a source.
    if (a.family == AF_INET6) h->ifa_flags = IFA_F_NODAD;
    // On a point-to-point device IFA_ADDRESS names the peer; giving both the same value means
    // there is no separate peer.
    m.attribute(IFA_LOCAL, a.bytes.data(), a.size());
    m.attribute(IFA_ADDRESS, a.bytes.data(), a.size());
    if (const int e = nl.request(m)) return failure("add address", e);
    return std::nullopt;
}

// An included route sends packets straight out of the device, without a gateway. An excluded one
// is a throw route: the lookup leaves this table and goes on with the next rule, so the packet
// takes the route it would have without the tunnel.
std::optional<std::string> addRoute(RtNetlink& nl, std::uint32_t table, int index, const Address& dst, int prefix, bool exclude) {
    RtNetlink::Message m(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_REPLACE);
    auto* r = m.header<rtmsg>();
    r->rtm_family = static_cast<unsigned char>(dst.family);
    r->rtm_dst_len = static_cast<unsigned char>(prefix);
    // The 8-bit header field is left unspecified and the full table number goes into RTA_TABLE.
    r->rtm_table = RT_TABLE_UNSPEC;
    r->rtm_protocol = RTPROT_STATIC;
    r->rtm_scope = exclude ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK;
    r->rtm_type = exclude ? RTN_THROW : RTN_UNICAST;
    const Address net = network(dst, prefix);
    // A default route is expressed by prefix length 0 and needs no destination attribute.
    if (prefix > 0) m.attribute(RTA_DST, net.bytes.data(), net.size());
    if (!exclude) m.attributeU32(RTA_OIF, static_cast<std::uint32_t>(index));
    m.attributeU32(RTA_TABLE, table);
    if (const int e = nl.request(m)) return failure(exclude ? "add excluded route" : "add route", e);
    return std::nullopt;
}

// Returns the plain errno because callers read meaning into it: a failed delete ends the removal
// loop, and EEXIST on add counts as success. Priority and table are both sent, so a delete matches
// only rules that have both.
int changeRule(RtNetlink& nl, bool add, int family, std::uint32_t table, std::uint32_t priority) {
    RtNetlink::Message m(add ? RTM_NEWRULE : RTM_DELRULE, add ? (NLM_F_CREATE | NLM_F_EXCL) : 0);
    auto* h = m.header<fib_rule_hdr>();
    h->family = static_cast<unsigned char>(family);
    h->action = FR_ACT_TO_TBL;
    h->table = RT_TABLE_UNSPEC;
    m.attributeU32(FRA_PRIORITY, priority);
    m.attributeU32(FRA_TABLE, table);
    return nl.request(m);
}

std::uint32_t routeTable(const nlmsghdr* h) {
    const auto* r = static_cast<const rtmsg*>(NLMSG_DATA(h));
    std::uint32_t table = r->rtm_table;
    for (const auto* a : RtNetlink::attributes(h, sizeof(rtmsg)))
        if (a->rta_type == RTA_TABLE && RTA_PAYLOAD(a) >= sizeof(std::uint32_t))
            std::memcpy(&table, RTA_DATA(a), sizeof table);
    return table;
}

// Runs a system tool by its absolute path with an environment of its own: nothing of
// the provider's environment (a library preload, a PATH) reaches it.
bool runTool(const std::vector<std::string>& args) {
    // The pointers refer to the strings in args, which outlive the spawn. No shell is involved, so
    // each element reaches the tool as exactly one argument.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char locale[] = "LC_ALL=C";
    char* clean[] = {path, locale, nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), clean) != 0) return false;
    int status = 0;
    // Waits for the tool to end, so apply() blocks that long with its mutex held. A signal that
    // interrupts the wait must not be taken for the tool's end.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A tool killed by a signal counts as failed, just like one with a nonzero exit status.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TunBackend::TunBackend(Options options) : options_(std::move(options)) {
    // Probes supplied in the options are kept; only the ones left empty get these defaults.
    if (!options_.resolvedRunning)
        options_.resolvedRunning = [] {
            struct stat st {};
            return ::stat("/run/systemd/resolve/io.systemd.Resolve", &st) == 0;
        };
    if (!options_.resolvedSharesNamespace)
        options_.resolvedSharesNamespace = [] {
            // Unreadable (another user's pid 1, a user namespace) counts as another namespace.
            struct stat own {}, first {};
            // Two namespace entries are the same namespace when both device and inode number
            // agree.
            return ::stat("/proc/self/ns/net", &own) == 0 && ::stat("/proc/1/ns/net", &first) == 0 &&
                   own.st_dev == first.st_dev && own.st_ino == first.st_ino;
        };
}

TunBackend::~TunBackend() { release(); }

void TunBackend::release() {
    std::lock_guard lock(mutex_);
    // With no device open there is nothing to take back, so a release() followed by the destructor
    // cleans up once.
    if (fd_ < 0) return;
    // Rules and throw routes are not tied to the device and would outlive it, so closing the
    // descriptor alone is not enough.
    removeRulesAndRoutes();
    ::close(fd_);  // the device and what hangs on it go with the descriptor
    fd_ = -1;
}

std::string TunBackend::interfaceName() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void TunBackend::note(const std::string& line) const {
    if (options_.log) options_.log(line);
}

std::optional<std::string> TunBackend::openDevice() {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::string("open /dev/net/tun: ") + std::strerror(errno);
    ifreq request{};
    // IFF_NO_PI makes each read and write a bare IP packet, without the 4-byte packet information
    // in front.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    // The request was zeroed and at most 15 characters are copied, so the name stays terminated; a
    // longer pattern is cut.
    std::strncpy(request.ifr_name, options_.namePattern.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &request) != 0) {
        // Saved first because close() may change errno.
        const int e = errno;
        ::close(fd);
        return std::string("create tunnel device: ") + std::strerror(e);
    }
    // The kernel writes the final name back into the request: a pattern such as "tun%d" becomes,
    // for instance, "tun0". Later steps use this name and its index.
    name_ = request.ifr_name;
    index_ = static_cast<int>(::if_nametoindex(name_.c_str()));
    fd_ = fd;
    return std::nullopt;
}

void TunBackend::removeRulesAndRoutes() {
    RtNetlink nl;
    if (!nl.valid()) return;
    // Each request deletes one matching rule, so the loop repeats until the kernel reports an
    // error, normally that none is left.
    for (const int family : {AF_INET, AF_INET6})
        while (changeRule(nl, false, family, options_.table, options_.rulePriority) == 0) {
        }
    // Routes are collected first and deleted after the dump has ended, because a request sent from
    // inside the callback would read from the same socket as the unfinished dump.
    std::vector<RtNetlink::Message> stale;
    RtNetlink::Message query(RTM_GETROUTE, 0);
    query.header<rtmsg>()->rtm_family = AF_UNSPEC;
    nl.dump(query, [&](const nlmsghdr* h) {
        if (h->nlmsg_type == RTM_NEWROUTE && routeTable(h) == options_.table)
            stale.push_back(RtNetlink::Message::copyOf(h, RTM_DELROUTE, 0));
    });
    for (auto& m : stale) nl.request(m);
}

// Returns at the first failure without undoing earlier steps. The device stays open, and the next
// apply() or release() removes the partial addresses, routes and rules or the device carrying
// them.
std::optional<std::string> TunBackend::apply(const TunnelNetworkSettings& settings) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) {
        if (auto e = openDevice()) return e;
        // A run that ended without its release (a crash, a kill) left its rules and its
        // table behind: they go before anything of this run is added.
        removeRulesAndRoutes();
    }
    RtNetlink nl;
    if (!nl.valid()) return std::string("route netlink: ") + std::strerror(errno);

    // 68 is the smallest MTU that IPv4 permits.
    if (settings.mtu < 68 || settings.mtu > 65535) return "invalid MTU " + std::to_string(settings.mtu);
    {
        RtNetlink::Message m(RTM_NEWLINK, 0);
        auto* link = m.header<ifinfomsg>();
        link->ifi_family = AF_UNSPEC;
        link->ifi_index = index_;
        link->ifi_flags = IFF_UP;
        // The change mask limits the request to the up flag; the device's other flags stay as they
        // are.
        link->ifi_change = IFF_UP;
        m.attributeU32(IFLA_MTU, static_cast<std::uint32_t>(settings.mtu));
        if (const int e = nl.request(m)) return failure("set MTU and bring " + name_ + " up", e);
    }

    // Settings replace what an earlier attempt left: the device's addresses, the table, the rules.
    std::vector<RtNetlink::Message> oldAddresses;
    RtNetlink::Message query(RTM_GETADDR, 0);
    query.header<ifaddrmsg>()->ifa_family = AF_UNSPEC;
    nl.dump(query, [&](const nlmsghdr* h) {
        const auto* a = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
        // Link-scope addresses are kept, among them the fe80:: address that the kernel assigns for
        // IPv6.
        if (h->nlmsg_type == RTM_NEWADDR && static_cast<int>(a->ifa_index) == index_ && a->ifa_scope != RT_SCOPE_LINK)
            oldAddresses.push_back(RtNetlink::Message::copyOf(h, RTM_DELADDR, 0));
    });
    for (auto& m : oldAddresses) nl.request(m);
    removeRulesAndRoutes();

    if (const auto& v4 = settings.ipv4Settings) {
        for (std::size_t i = 0; i < v4->addresses.size(); ++i) {
            const auto a = parseAddress(v4->addresses[i], AF_INET);
            // An address without a mask at the same position gets no prefix and is refused below;
            // no default is assumed.
            const auto prefix = i < v4->subnetMasks.size() ? prefixOfMask(v4->subnetMasks[i]) : std::nullopt;
            if (!a) return "invalid IPv4 address " + v4->addresses[i];
            if (!prefix) return "invalid IPv4 subnet mask for " + v4->addresses[i];
            if (auto e = addAddress(nl, index_, *a, *prefix)) return e;
        }
        for (const bool exclude : {false, true})
            for (const auto& r : exclude ? v4->excludedRoutes : v4->includedRoutes) {
                const auto dst = parseAddress(r.destinationAddress, AF_INET);
                const auto prefix = prefixOfMask(r.destinationSubnetMask);
                if (!dst || !prefix) return "invalid IPv4 route " + r.destinationAddress + "/" + r.destinationSubnetMask;
                if (auto e = addRoute(nl, options_.table, index_, *dst, *prefix, exclude)) return e;
            }
        // The rule comes after the routes, so no IPv4 lookup is sent to a table that is still
        // being filled.
        if (const int e = changeRule(nl, true, AF_INET, options_.table, options_.rulePriority); e && e != EEXIST)
            return failure("add IPv4 routing rule", e);
    }
    // Without IPv6 settings no rule is added for that family, and IPv6 traffic keeps the machine's
    // own routing.
    if (const auto& v6 = settings.ipv6Settings) {
        for (std::size_t i = 0; i < v6->addresses.size(); ++i) {
            const auto a = parseAddress(v6->addresses[i], AF_INET6);
            // A missing prefix length becomes -1, which the range check below rejects.
            const auto prefix = i < v6->networkPrefixLengths.size() ? v6->networkPrefixLengths[i] : -1;
            if (!a) return "invalid IPv6 address " + v6->addresses[i];
            if (prefix < 0 || prefix > 128) return "invalid IPv6 prefix length for " + v6->addresses[i];
            if (auto e = addAddress(nl, index_, *a, static_cast<int>(prefix))) return e;
        }
        for (const bool exclude : {false, true})
            for (const auto& r : exclude ? v6->excludedRoutes : v6->includedRoutes) {
                const auto dst = parseAddress(r.destinationAddress, AF_INET6);
                if (!dst || r.destinationNetworkPrefixLength < 0 || r.destinationNetworkPrefixLength > 128)
                    return "invalid IPv6 route " + r.destinationAddress + "/" + std::to_string(r.destinationNetworkPrefixLength);
                if (auto e = addRoute(nl, options_.table, index_, *dst, static_cast<int>(r.destinationNetworkPrefixLength), exclude))
                    return e;
            }
        if (const int e = changeRule(nl, true, AF_INET6, options_.table, options_.rulePriority); e && e != EEXIST)
            return failure("add IPv6 routing rule", e);
    }
    if (auto e = applyDns(settings)) return e;
    if (settings.proxySettings) note("network: HTTP proxy settings have no system-wide counterpart here; not applied");
    return std::nullopt;
}

// Where resolved cannot be used, the reason is logged and the tunnel comes up without its DNS
// servers. A malformed server address or a failing resolvectl makes the whole apply() fail.
std::optional<std::string> TunBackend::applyDns(const TunnelNetworkSettings& settings) {
    if (!settings.dnsSettings || settings.dnsSettings->servers.empty()) return std::nullopt;
    if (!options_.resolvedRunning()) {
        note("network: systemd-resolved is not running; DNS servers not applied");
        return std::nullopt;
    }
    // resolved names links of its own namespace: in another one, this device's name
    // could be a link of the machine's.
    if (!options_.resolvedSharesNamespace()) {
        note("network: systemd-resolved serves another network namespace; DNS servers not applied");
        return std::nullopt;
    }
    if (options_.resolvectl.empty() || options_.resolvectl.front() != '/') {
        note("network: resolvectl is not given by an absolute path; DNS servers not applied");
        return std::nullopt;
    }
    std::vector<std::string> dns = {options_.resolvectl, "dns", name_};
    for (const auto& server : settings.dnsSettings->servers) {
        // Only numeric addresses of either family pass, and all are checked before the tool runs,
        // so one bad entry leaves resolved unchanged.
        if (!parseAddress(server, AF_INET) && !parseAddress(server, AF_INET6)) return "invalid DNS server " + server;
        dns.push_back(server);
    }
    if (!runTool(dns)) return "resolvectl dns " + name_ + " failed";
    // An empty match domain sends every lookup to these servers.
    std::vector<std::string> domains = {options_.resolvectl, "domain", name_};
    // The "~" marks a domain used only for choosing servers, not as a search suffix:
    // "corp.example" becomes "~corp.example", and an empty entry becomes "~.", the root that
    // covers all names.
    for (const auto& d : settings.dnsSettings->matchDomains) domains.push_back(d.empty() ? "~." : "~" + d);
    if (!runTool(domains)) return "resolvectl domain " + name_ + " failed";
    return std::nullopt;
}

}  // namespace nimbara
