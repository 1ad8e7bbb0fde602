/*
 * Lays out network interface folders in a temporary directory and checks which connection kinds
 * readInterfaceKinds derives from them. Each table row gets a FakeSysNet of its own, so links do
 * not carry over, and its files are written before the reader is given the path. The other tests
 * cover the display names and the default monitor, which reads the real machine.
 */
#include "platform/seams/connectivity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

using K = ConnectivityKind;

// A directory laid out like /sys/class/net.
class FakeSysNet {
public:
    // The table below fills this by position, so the order of the fields matters; the defaults
    // describe a link with carrier and no marker.
    struct Link {
        const char* name;
        int type;
        const char* operstate;
        const char* carrier = "1";
        const char* marker = nullptr;  // extra file or directory ("wireless", "bridge", "tun_flags")
        const char* uevent = "";
    };
    void add(const Link& link) {
        QDir root(dir.path());
        root.mkdir(QString::fromLatin1(link.name));
        const QString base = root.filePath(QString::fromLatin1(link.name));
        write(base + "/type", QByteArray::number(link.type));
        write(base + "/operstate", link.operstate);
        write(base + "/carrier", link.carrier);
        write(base + "/uevent", link.uevent);
        // Made as an empty directory even for tun_flags, so the reader can go only by whether it
        // exists.
        if (link.marker) QDir(base).mkdir(QString::fromLatin1(link.marker));
    }
    QString path() const { return dir.path(); }

private:
    // Returns void because ASSERT_TRUE requires it; a failure leaves this helper only, and add()
    // goes on.
    static void write(const QString& file, const QByteArray& text) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text + "\n");
    }
    QTemporaryDir dir;
};

TEST(Connectivity, KindsOfTheActiveLinks) {
    struct Case {
        const char* name;
        std::vector<FakeSysNet::Link> links;
        QList<ConnectivityKind> expected;
    };
    // Expected lists are compared in order, which is not that of the links: wwan0 comes before
    // bnep0, yet bluetooth precedes mobile. A kind is listed once, so five tunnels give one vpn.
    // With operstate "unknown", tun0 counts while its carrier is 1 but not when it is 0.
    const std::vector<Case> cases{
        {"loopback only", {{"lo", 772, "unknown"}}, {K::none}},
        {"links down", {{"eth0", 1, "down", "0"}, {"wlan0", 1, "dormant", "0", "wireless"}}, {K::none}},
        {"wired and wireless", {{"eth0", 1, "up"}, {"wlp3s0", 1, "up", "1", "wireless"}}, {K::wifi, K::ethernet}},
        {"VPN links",
         {{"tun0", 65534, "unknown"},
          {"wg0", 65534, "unknown", "1", nullptr, "DEVTYPE=wireguard"},
          {"ppp0", 512, "unknown"},
          {"tap0", 1, "unknown", "1", "tun_flags"},
          {"utun3", 65534, "up"}},
         {K::vpn}},
        {"a tun device that is down", {{"tun0", 65534, "unknown", "0"}, {"eth0", 1, "up"}}, {K::ethernet}},
        {"bridges and veth pairs are not VPN", {{"br0", 1, "up", "1", "bridge"}, {"veth1a2b", 1, "up"}}, {K::ethernet}},
        {"mobile and bluetooth",
         {{"wwan0", 519, "up", "1", nullptr, "DEVTYPE=wwan"}, {"bnep0", 1, "up", "1", nullptr, "DEVTYPE=bluetooth"}},
         {K::bluetooth, K::mobile}},
        {"something else", {{"ib0", 32, "up"}}, {K::other}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSysNet net;
        for (const auto& link : c.links) net.add(link);
        EXPECT_EQ(readInterfaceKinds(net.path()), c.expected);
    }
    // A missing folder gives no list at all, distinct from the list holding none that a folder
    // without active links gives.
    EXPECT_EQ(readInterfaceKinds(QStringLiteral("/nonexistent/sys/class/net")), std::nullopt);
}

TEST(Connectivity, KindNames) {
    const std::vector<std::pair<ConnectivityKind, const char*>> names{
        {K::bluetooth, "Bluetooth"}, {K::wifi, "WiFi"}, {K::ethernet, "Ethernet"}, {K::mobile, "Mobile Data"},
        {K::none, "None"},           {K::vpn, "VPN"},   {K::satellite, "Satellite"}, {K::other, "Other"},
    };
    for (const auto& [kind, name] : names) EXPECT_EQ(connectivityKindName(kind), QString::fromLatin1(name));
}

TEST(Connectivity, TheDefaultMonitorReadsThisMachine) {
    const auto monitor = Connectivity::createDefault();
    const auto kinds = monitor->activeKinds();
    ASSERT_TRUE(kinds);  // /sys/class/net exists on Linux
    // Holds on a machine without a connection too, since the list then contains none.
    EXPECT_FALSE(kinds->isEmpty());
}

}  // namespace
}  // namespace nimbara
