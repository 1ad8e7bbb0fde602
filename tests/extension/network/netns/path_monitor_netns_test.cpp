/*
 * Drives the netlink path monitor with real link and route changes made through the ip tool, and
 * checks the sequence of paths it reports. The monitor's handler queues reports under a mutex, and
 * the tests take them out in order, so a stray report shows up later as a wrong next value. The
 * fixture gives each of its tests a fresh veth pair with an address on both ends and removes it
 * afterwards. The check of tunnel names at the end touches no interface and needs no namespace.
 */
#include "extension/network/netlink_path_monitor.h"

#include "extension/network/netns/netns_support.h"

#include <net/if.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

using test::run;
using Status = NetworkPath::Status;

class Reports {
public:
    // The lambda holds a plain pointer to this object, so the object must outlive the monitor that
    // calls it; the test declares it before the monitor for that reason.
    PathMonitor::Handler handler() {
        return [this](const NetworkPath& path) {
            std::lock_guard lock(mutex_);
            paths_.push_back(path);
            cv_.notify_all();
        };
    }
    // The next report; fails the test after 10 s of real time (a safety net only).
    NetworkPath next() {
        std::unique_lock lock(mutex_);
        // The predicate looks at the queue and not at the wakeup, so a report that came before
        // this call is returned at once.
        const bool got = cv_.wait_for(lock, std::chrono::seconds(10), [&] { return taken_ < paths_.size(); });
        EXPECT_TRUE(got) << "no path report";
        return got ? paths_[taken_++] : NetworkPath{};
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return paths_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<NetworkPath> paths_;
    // Index of the first report not yet handed out. paths_ never shrinks, so count() includes the
    // reports already taken.
    std::size_t taken_ = 0;
};

class PathMonitorNetnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBARA_REQUIRE_PRIVATE_NETNS();
        ASSERT_EQ(run("ip link add hgv0 type veth peer name hgv1").status, 0) << "veth";
        ASSERT_EQ(run("ip link set hgv0 up && ip link set hgv1 up && ip addr add 192.0.2.2/24 dev hgv0 && "
                      "ip addr add 198.51.100.2/24 dev hgv1")
                      .status,
                  0);
        index_ = static_cast<std::int32_t>(::if_nametoindex("hgv0"));
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp skipped the test.
        if (!test::g_namespaceUnavailable.empty()) return;  // never touch the machine's own interfaces
        // Deleting one end of a veth pair removes the other too, along with the addresses and
        // routes on both.
        run("ip link del hgv0");
        // Only one test makes utun7, so this command may fail and its status is ignored.
        run("ip link del utun7");
    }
    std::int32_t index_ = 0;
};

TEST_F(PathMonitorNetnsTest, FollowsDefaultRoutesAndIgnoresTunnelsAndItsOwnInterface) {
    Reports reports;
    NetlinkPathMonitor monitor({"hgv1"});
    monitor.start(reports.handler());
    // Starting alone yields a report. It is taken here so that the next one belongs to the route
    // added below.
    EXPECT_EQ(reports.next().status, Status::Unsatisfied);

    ASSERT_EQ(run("ip route add default via 192.0.2.1 dev hgv0 metric 10").status, 0);
    auto path = reports.next();
    EXPECT_EQ(path.status, Status::Satisfied);
    EXPECT_EQ(path.availableInterfaces, (std::vector<NetworkPath::Interface>{{"hgv0", index_}}));

    // A tunnel's default route and one through the ignored interface, both preferred
    // by metric, change nothing.
    ASSERT_EQ(run("ip tuntap add utun7 mode tun && ip link set utun7 up && ip route add default dev utun7 metric 1").status, 0);
    ASSERT_EQ(run("ip route add default via 198.51.100.1 dev hgv1 metric 2").status, 0);
    // These steps take no report: a stray Satisfied one would stay queued and fail the Unsatisfied
    // check below.
    ASSERT_EQ(run("ip route del default dev utun7 metric 1").status, 0);
    ASSERT_EQ(run("ip route del default via 198.51.100.1 dev hgv1 metric 2").status, 0);

    ASSERT_EQ(run("ip route del default via 192.0.2.1 dev hgv0 metric 10").status, 0);
    path = reports.next();  // the first report after the tunnel's comings and goings
    EXPECT_EQ(path.status, Status::Unsatisfied);
    EXPECT_TRUE(path.availableInterfaces.empty());

    ASSERT_EQ(run("ip route add default via 192.0.2.1 dev hgv0").status, 0);
    EXPECT_EQ(reports.next().status, Status::Satisfied);
    ASSERT_EQ(run("ip link set hgv0 down").status, 0);  // the kernel drops the route
    EXPECT_EQ(reports.next().status, Status::Unsatisfied);

    monitor.cancel();
    // Counted after the cancel, so reports delivered earlier are part of the baseline.
    const auto seen = reports.count();
    ASSERT_EQ(run("ip link set hgv0 up && ip route add default via 192.0.2.1 dev hgv0").status, 0);
    // A direct query with nothing ignored proves that the new route exists, so the unchanged count
    // below is not due to a change that never happened.
    EXPECT_EQ(NetlinkPathMonitor::currentPath({}).status, Status::Satisfied);
    EXPECT_EQ(reports.count(), seen);
}

TEST_F(PathMonitorNetnsTest, CancelFromInsideAReportEndsTheMonitor) {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    NetlinkPathMonitor monitor;
    monitor.start([&](const NetworkPath&) {
        // A cancel that waited here for the running report to end would never reach the increment,
        // and the wait below would time out.
        monitor.cancel();
        std::lock_guard lock(m);
        ++calls;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls == 1; }));
    // Unlocked so that a late report could still get in and be counted.
    lock.unlock();
    run("ip route add default via 192.0.2.1 dev hgv0");
    // A second cancel, now from the test's own thread, must be accepted. calls is then read
    // without the lock, which relies on no report running any more.
    monitor.cancel();
    EXPECT_EQ(calls, 1);
}

// Either sign is enough: "corp" counts through its kind alone, "tun0" through its name with no
// kind given. "br0" has neither, since "bridge" is not a tunnel kind.
TEST(NetlinkPathMonitorTest, TunnelsAreToldByNameOrKind) {
    for (const char* name : {"tun0", "utun3", "wg0", "ppp0", "tap1"}) EXPECT_TRUE(NetlinkPathMonitor::isTunnel(name, "")) << name;
    EXPECT_TRUE(NetlinkPathMonitor::isTunnel("corp", "wireguard"));
    EXPECT_TRUE(NetlinkPathMonitor::isTunnel("vpn0", "tun"));
    for (const char* name : {"eth0", "wlan0", "veth1", "br0", "enp3s0"}) EXPECT_FALSE(NetlinkPathMonitor::isTunnel(name, "")) << name;
    EXPECT_FALSE(NetlinkPathMonitor::isTunnel("br0", "bridge"));
}

}  // namespace
}  // namespace nimbara
