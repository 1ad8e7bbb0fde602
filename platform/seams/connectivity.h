#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace nimbara {

// The kinds of network link the connectivity monitor reports, in this order.
enum class ConnectivityKind { bluetooth, wifi, ethernet, mobile, none, vpn, satellite, other };

// "Bluetooth", "WiFi", "Ethernet", "Mobile Data", "None", "VPN", "Satellite", "Other".
QString connectivityKindName(ConnectivityKind kind);

// The platform's connectivity monitor: which kinds of link are active now, and a
// signal after the set of links changed. Tests register a fake with
// registerPlugin<Connectivity>() and emit kindsChanged themselves.
class Connectivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Connectivity() override = default;

    // The kinds of the active links, each once, in enum order; {none} when no link
    // is up; nothing when the monitor cannot tell.
    virtual std::optional<QList<ConnectivityKind>> activeKinds() = 0;

    // Linux: interfaces under /sys/class/net, change events from a netlink socket.
    static std::shared_ptr<Connectivity> createDefault();

signals:
    // Sent after the links changed; equal lists may come twice in a row.
    void kindsChanged(const QList<ConnectivityKind>& kinds);
};

// The kinds of the active interfaces described under `sysClassNet` (a directory laid
// out like /sys/class/net). Loopback and interfaces that are down do not count;
// tun/utun/wg/ppp/tap links are VPN; bridges, veth pairs and other Ethernet-type
// links are Ethernet. Nothing when the directory cannot be read.
std::optional<QList<ConnectivityKind>> readInterfaceKinds(const QString& sysClassNet);

}  // namespace nimbara
