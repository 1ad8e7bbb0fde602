/*
 * Drives the network watcher with fake connectivity, lifecycle and tunnel status on a manual
 * clock, and counts how often it renews the shared HTTP client. All three sources lead to the same
 * renewal, which is limited to one per second. The fakes notify synchronously, so a test can read
 * the count right after an event. Most tests read it through renewed(), which also moves the clock
 * past the limit for the next event.
 */
#include "app/backend/transport/instrumented_http_client.h"
#include "app/backend/transport/network_watcher.h"
#include "app/shell/settings/change_notifier.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/time_source.h"

#include <gtest/gtest.h>

namespace nimbara {
namespace {

using K = ConnectivityKind;

class FakeConnectivity final : public Connectivity {
public:
    std::optional<QList<ConnectivityKind>> activeKinds() override { return kinds; }
    // Stores the set before emitting, so a listener that queries activeKinds from its handler sees
    // the same links as the signal carries.
    void push(const QList<ConnectivityKind>& now) {
        kinds = now;
        emit kindsChanged(now);
    }
    QList<ConnectivityKind> kinds{K::wifi};
};

class FakeLifecycle final : public AppLifecycle {
public:
    void push(AppLifecycleState state) { emit stateChanged(state); }
};

// Acts as status source and as its own notifier. It notifies even when the status is unchanged,
// which lets a test send STARTED twice.
class FakeHolder final : public ChangeNotifier, public ConnectionStateSource {
public:
    QString tunnelStatus() const override { return status; }
    ChangeNotifier* statusNotifier() override { return this; }
    void set(const QString& now) {
        status = now;
        notifyListeners();
    }
    QString status = QStringLiteral("STOPPED");
};

class NetworkWatcherTest : public ::testing::Test {
protected:
    // Both fakes are registered before attach, so the watcher is connected to them from the start.
    void SetUp() override {
        registerPlugin<Connectivity>(connectivity);
        registerPlugin<AppLifecycle>(lifecycle);
        watcher.attach(&holder);
    }
    void TearDown() override {
        // Detaching comes first, while the fakes and the holder still exist.
        watcher.detach();
        PluginRegistry::clear();
    }
    // Each renewal replaces the shared client; the clock moves on so the next
    // trigger is not throttled.
    int renewed() {
        // The clock moves after the event under test has been handled, so it affects only the next
        // one.
        clock.clock.advance(2'000);
        return watcher.renewals();
    }

    // Members are destroyed in reverse order: the watcher goes first, while the holder it was
    // attached to and the manual clock still exist.
    ScopedManualClock clock;
    std::shared_ptr<FakeConnectivity> connectivity = std::make_shared<FakeConnectivity>();
    std::shared_ptr<FakeLifecycle> lifecycle = std::make_shared<FakeLifecycle>();
    FakeHolder holder;
    NetworkWatcher watcher;
};

TEST_F(NetworkWatcherTest, RenewsAtMostOnceASecond) {
    const auto first = sharedHttpClient();
    watcher.handleNetworkEvent(QStringLiteral("test"));
    EXPECT_NE(sharedHttpClient(), first);
    const auto second = sharedHttpClient();
    // At 0.3 s the event is dropped. It must not restart the interval either: the next event comes
    // 0.9 s after this one but 1.2 s after the renewal, and it has to renew.
    clock.clock.advance(300);
    watcher.handleNetworkEvent(QStringLiteral("test"));
    EXPECT_EQ(sharedHttpClient(), second);
    EXPECT_EQ(watcher.renewals(), 1);

    clock.clock.advance(900);  // 1.2 s after the renewal
    watcher.handleNetworkEvent(QStringLiteral("test"));
    EXPECT_EQ(watcher.renewals(), 2);

    // A renewal time in the future (the wall clock went back) does not block.
    clock.clock.setWallMs(clock.clock.wallMs() - 60'000);
    // The elapsed time is now about minus 59 s or less. A plain "less than one second" check would
    // block renewals until the clock had caught up.
    watcher.handleNetworkEvent(QStringLiteral("test"));
    EXPECT_EQ(watcher.renewals(), 3);
}

// VPN links are removed and order is ignored before comparing, so {wifi}, {wifi, vpn} and {vpn,
// wifi} are all the same set. Gaining a link counts even if the old one remains, and so does
// losing the last one.
TEST_F(NetworkWatcherTest, RenewsWhenTheSetOfNonVpnLinksChanges) {
    connectivity->push({K::wifi});
    EXPECT_EQ(renewed(), 0);  // the first event only records
    connectivity->push({K::wifi, K::vpn});
    EXPECT_EQ(renewed(), 0);
    connectivity->push({K::vpn, K::wifi});
    EXPECT_EQ(renewed(), 0);
    connectivity->push({K::ethernet});
    EXPECT_EQ(renewed(), 1);
    EXPECT_EQ(watcher.lastRenewalReason(), QStringLiteral("network-changed"));
    connectivity->push({K::ethernet, K::wifi});
    EXPECT_EQ(renewed(), 2);
    connectivity->push({K::none});
    EXPECT_EQ(renewed(), 3);
}

// Only settled states matter: STOPPING and STARTING pass without a renewal, and a repeated STARTED
// is no change. INVALID after STARTED counts as the tunnel going down.
TEST_F(NetworkWatcherTest, RenewsOnTunnelStartsAndStopsButNotOnTheFirstStart) {
    holder.set(QStringLiteral("STARTED"));  // already running when App came up
    EXPECT_EQ(renewed(), 0);
    holder.set(QStringLiteral("STARTED"));
    EXPECT_EQ(renewed(), 0);
    holder.set(QStringLiteral("STOPPING"));
    EXPECT_EQ(renewed(), 0);
    holder.set(QStringLiteral("STOPPED"));
    EXPECT_EQ(renewed(), 1);
    EXPECT_EQ(watcher.lastRenewalReason(), QStringLiteral("tunnel-STOPPED"));
    holder.set(QStringLiteral("STARTING"));
    EXPECT_EQ(renewed(), 1);
    holder.set(QStringLiteral("STARTED"));
    EXPECT_EQ(renewed(), 2);
    holder.set(QStringLiteral("INVALID"));
    EXPECT_EQ(renewed(), 3);
}

// The exemption covers only the very first change. STARTING uses it up, so the STARTED that
// follows is a real start and renews.
TEST_F(NetworkWatcherTest, AFirstChangeThatIsNotAStartCounts) {
    holder.set(QStringLiteral("STARTING"));
    EXPECT_EQ(renewed(), 0);
    holder.set(QStringLiteral("STARTED"));
    EXPECT_EQ(renewed(), 1);
    EXPECT_EQ(watcher.lastRenewalReason(), QStringLiteral("tunnel-STARTED"));
}

TEST_F(NetworkWatcherTest, RenewsOnResumeOnlyAfterBeingInTheBackground) {
    lifecycle->push(AppLifecycleState::inactive);
    lifecycle->push(AppLifecycleState::resumed);
    EXPECT_EQ(renewed(), 0);
    for (auto away : {AppLifecycleState::paused, AppLifecycleState::hidden, AppLifecycleState::detached}) {
        // The count carries over between rounds, so each round is measured against its own
        // starting value.
        const int before = watcher.renewals();
        lifecycle->push(away);
        // Passing through inactive on the way back must not erase the memory of having been in the
        // background. The first resume does consume it, so the second one below adds nothing.
        lifecycle->push(AppLifecycleState::inactive);
        lifecycle->push(AppLifecycleState::resumed);
        EXPECT_EQ(renewed(), before + 1);
        EXPECT_EQ(watcher.lastRenewalReason(), QStringLiteral("app-resumed"));
        lifecycle->push(AppLifecycleState::resumed);
        EXPECT_EQ(renewed(), before + 1);
    }
}

TEST_F(NetworkWatcherTest, DetachAndReattach) {
    watcher.attach(&holder);  // again: detaches first, no double listening
    holder.set(QStringLiteral("STARTING"));
    holder.set(QStringLiteral("STOPPED"));
    EXPECT_EQ(renewed(), 1);

    watcher.detach();
    holder.set(QStringLiteral("STARTED"));
    // Two pushes are needed because a watcher may merely record the first set it sees; the second
    // would renew if it were still listening.
    connectivity->push({K::ethernet});
    connectivity->push({K::wifi});
    lifecycle->push(AppLifecycleState::paused);
    lifecycle->push(AppLifecycleState::resumed);
    EXPECT_EQ(renewed(), 1);
}

}  // namespace
}  // namespace nimbara
