/*
 * Finds out which kinds of network link are up by reading sysfs, and uses a netlink socket only as
 * the signal to look again. A message wakes the notifier, drainAndReport() empties the socket, and
 * readInterfaceKinds() then scans every interface directory, with kindOf() sorting each one. No
 * link state is kept between scans, so an answer reflects sysfs at that moment. Change signals
 * need a running event loop in the thread that created the object.
 */
#include "platform/seams/connectivity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>

namespace nimbara {

QString connectivityKindName(ConnectivityKind kind) {
    switch (kind) {
        case ConnectivityKind::bluetooth: return QStringLiteral("Bluetooth");
        case ConnectivityKind::wifi: return QStringLiteral("WiFi");
        case ConnectivityKind::ethernet: return QStringLiteral("Ethernet");
        case ConnectivityKind::mobile: return QStringLiteral("Mobile Data");
        case ConnectivityKind::none: return QStringLiteral("None");
        case ConnectivityKind::vpn: return QStringLiteral("VPN");
        case ConnectivityKind::satellite: return QStringLiteral("Satellite");
        case ConnectivityKind::other: return QStringLiteral("Other");
    }
    return QStringLiteral("Other");
}

namespace {

// ARPHRD_* link types from <linux/if_arp.h>.
constexpr int kArpEther = 1;
constexpr int kArpPpp = 512;
constexpr int kArpRawIp = 519;
constexpr int kArpLoopback = 772;
constexpr int kArpNone = 65534;  // tun in L3 mode, WireGuard

// A missing file and an empty one both give an empty text. Trimming removes the newline that ends
// sysfs values, without which comparisons such as the one with "up" would fail.
QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The file holds KEY=value lines. Matching the "=" too keeps a key from matching a longer one: for
// DEVTYPE, "DEVTYPE=wlan" is cut after 7 + 1 characters and gives "wlan".
QString ueventValue(const QString& dir, const QString& key) {
    const QString text = readText(dir + QStringLiteral("/uevent"));
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(key + u'=')) return line.mid(key.size() + 1);
    }
    return {};
}

bool isActive(const QString& dir) {
    const QString state = readText(dir + QStringLiteral("/operstate"));
    if (state == QStringLiteral("up")) return true;
    // tun and WireGuard links report "unknown" while they carry traffic.
    if (state == QStringLiteral("unknown")) return readText(dir + QStringLiteral("/carrier")) == QStringLiteral("1");
    // Other states, such as "down", and an unreadable file count as inactive.
    return false;
}

// The order of the tests matters, since the first match wins. A Wi-Fi card and a tap device
// usually report link type 1 just like a wired card, so the specific tests must come before the
// Ethernet one.
std::optional<ConnectivityKind> kindOf(const QString& name, const QString& dir) {
    bool typeOk = false;
    // typeOk separates a real number from the 0 that toInt() returns for missing or malformed
    // text.
    const int type = readText(dir + QStringLiteral("/type")).toInt(&typeOk);
    if (name == QStringLiteral("lo") || (typeOk && type == kArpLoopback)) return std::nullopt;
    if (!isActive(dir)) return std::nullopt;

    static const std::array<QString, 5> vpnPrefixes{QStringLiteral("tun"), QStringLiteral("utun"), QStringLiteral("wg"),
                                                    QStringLiteral("ppp"), QStringLiteral("tap")};
    const bool vpnName = std::any_of(vpnPrefixes.begin(), vpnPrefixes.end(),
                                     [&](const QString& prefix) { return name.startsWith(prefix); });
    const QString devType = ueventValue(dir, QStringLiteral("DEVTYPE"));
    if (vpnName || QFileInfo::exists(dir + QStringLiteral("/tun_flags")) || devType == QStringLiteral("wireguard") ||
        (typeOk && (type == kArpPpp || type == kArpNone)))
        return ConnectivityKind::vpn;
    if (QFileInfo::exists(dir + QStringLiteral("/wireless")) || QFileInfo::exists(dir + QStringLiteral("/phy80211")) ||
        devType == QStringLiteral("wlan"))
        return ConnectivityKind::wifi;
    if (devType == QStringLiteral("bluetooth") || name.startsWith(QStringLiteral("bnep")))
        return ConnectivityKind::bluetooth;
    if (devType == QStringLiteral("wwan") || name.startsWith(QStringLiteral("wwan")) ||
        name.startsWith(QStringLiteral("rmnet")) || (typeOk && type == kArpRawIp))
        return ConnectivityKind::mobile;
    // Bridges, veth pairs, bonds and VLANs are Ethernet-type links: a container's
    // uplink is a veth, a hypervisor's often a bridge.
    if (typeOk && type == kArpEther) return ConnectivityKind::ethernet;
    return ConnectivityKind::other;
}

class LinuxConnectivity final : public Connectivity {
public:
    LinuxConnectivity() {
        fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd_ < 0) return;
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        // Address changes are subscribed to as well as link changes, so a report can follow
        // although the kinds are the same.
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            // Keeps the destructor from closing the descriptor twice. Without the socket
            // activeKinds() still works, but kindsChanged is not sent.
            fd_ = -1;
            return;
        }
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { drainAndReport(); });
    }
    ~LinuxConnectivity() override {
        // The notifier must go before its descriptor is closed. Left to QObject's child clean-up,
        // it would be deleted only after this destructor body has run.
        delete notifier_;
        if (fd_ >= 0) ::close(fd_);
    }

    std::optional<QList<ConnectivityKind>> activeKinds() override {
        return readInterfaceKinds(QStringLiteral("/sys/class/net"));
    }

private:
    void drainAndReport() {
        std::array<char, 8192> buffer{};
        // The messages' content is ignored. The socket is non-blocking, so recv() fails once the
        // queue is empty and ends the loop; a burst of queued messages thus leads to one scan.
        while (::recv(fd_, buffer.data(), buffer.size(), 0) > 0) {
        }
        if (auto kinds = activeKinds()) emit kindsChanged(*kinds);
    }

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace

std::optional<QList<ConnectivityKind>> readInterfaceKinds(const QString& sysClassNet) {
    QDir root(sysClassNet);
    if (!root.exists()) return std::nullopt;
    // The set removes duplicates and sorts by enum order: two wired cards and an active wg0 give
    // {ethernet, vpn}.
    std::set<ConnectivityKind> kinds;
    const QStringList names = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (auto kind = kindOf(name, root.filePath(name))) kinds.insert(*kind);
    }
    // A scan that found no active link is a valid answer, kept apart from the nullopt of a missing
    // directory.
    if (kinds.empty()) return QList<ConnectivityKind>{ConnectivityKind::none};
    return QList<ConnectivityKind>(kinds.begin(), kinds.end());
}

std::shared_ptr<Connectivity> Connectivity::createDefault() { return std::make_shared<LinuxConnectivity>(); }

}  // namespace nimbara
