// The road over the real holders: the account holder against the simulator, the
// connection holder on a fake host, under the manual clock.
#include "app/connection/road/connect_road.h"
#include "app/connection/road/holder_ports.h"
#include "app/connection/road/membership_expiry_guard.h"

#include "account/state/account_fixture.h"
#include "connection/road/road_fakes.h"

namespace nimbara {
namespace {

const QString kRoadMember = QStringLiteral("member@nimbara.test");
const QString kRoadPassword = QStringLiteral("password123");

// Signs a member in against the simulator, then builds a ConnectRoad over the real holders. The
// fake host keeps its own idea of the tunnel: a start or stop is answered, the status that polling
// reads is changed, and the same status is sent as an event.
class RoadHoldersTest : public test::AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        host.answer(QStringLiteral("checkZizPermission"), true);
        // startsTo is read when the host is called, not when this answer is set up, so a test can
        // let the first start fall back and the second one hold by changing the field in between.
        host.answers[QStringLiteral("startZiz")] = [this](const MethodCall&, MethodReply reply) {
            reply.success(true);
            host.answer(QStringLiteral("getZizStatus"), startsTo);
            host.sendStatus(startsTo);
        };
        host.answers[QStringLiteral("stopZiz")] = [this](const MethodCall&, MethodReply reply) {
            reply.success(true);
            host.answer(QStringLiteral("getZizStatus"), QStringLiteral("STOPPED"));
            host.sendStatus(QStringLiteral("STOPPED"));
        };
        auto& api = makeHolders();
        EXPECT_TRUE(run(api.login(kRoadMember, kRoadPassword)));
        holders = std::make_unique<HolderPorts>(ziz.get(), holder.get(), settings.get(), [] { return nullptr; });
        road = std::make_unique<ConnectRoad>(ports());
    }
    void TearDown() override {
        // The road goes before the holders that gave it its ports, and the holders go before the
        // base teardown because they were built on raw pointers to ziz, holder and settings.
        road.reset();
        holders.reset();
        AccountFixture::TearDown();
    }
    // Each call hands out the same holders and the same view, so a guard built next to the road
    // reports to the view the test looks at.
    RoadPorts ports() { return RoadPorts{holders->tunnel(), holders->account(), holders->settings(), nullptr, &view}; }
    std::vector<QString> startConfigs() const {
        std::vector<QString> out;
        // A start whose config is missing or not a string still adds an empty entry, so the size
        // of the list is the number of starts the host saw.
        for (const MethodCall& call : host.calls)
            if (call.method == QLatin1String("startZiz")) out.push_back(call.arguments.at(QStringLiteral("config")).asString().value_or(QString()));
        return out;
    }

    QString startsTo = QStringLiteral("STARTED");
    test::FakeView view;
    std::unique_ptr<HolderPorts> holders;
    std::unique_ptr<ConnectRoad> road;
};

TEST_F(RoadHoldersTest, ConnectStartsThroughTheHostAndThePressAfterStopsIt) {
    run(road->onConnectPressed(false));
    ASSERT_TRUE(test::spinUntil([&] { return ziz->status() == QLatin1String("STARTED"); }));
    EXPECT_EQ(startConfigs().size(), 1u);
    ASSERT_TRUE(road->lastConfig().has_value());
    // The road keeps its configuration in Base64 while the host receives the decoded text, so one
    // side is decoded before the two are compared.
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(road->lastConfig()->toLatin1())), startConfigs().front());
    // The check of a start waits on the manual clock. Until it is moved by the whole watchdog
    // time, startAwaitingCheck stays true, whatever the status says.
    time.clock.advance(ConnectRoad::kWatchdogMs);
    ASSERT_TRUE(test::spinUntil([&] { return !road->startAwaitingCheck(); }));
    // A start that passed its check leaves its configuration in the settings, in the same encoded
    // form that lastConfig has.
    EXPECT_EQ(settings->encodedConfig(), road->lastConfig());
    EXPECT_TRUE(view.errors.isEmpty());

    run(road->onConnectPressed(true));
    ASSERT_TRUE(test::spinUntil([&] { return ziz->status() == QLatin1String("STOPPED"); }));
    EXPECT_EQ(host.callsOf(QStringLiteral("stopZiz")), 1);
}

TEST_F(RoadHoldersTest, AStartThatFallsBackIsRetriedOnceWithAFreshConfiguration) {
    startsTo = QStringLiteral("STOPPED");
    run(road->onConnectPressed(false));
    ASSERT_EQ(startConfigs().size(), 1u);
    // This has to change before the clock moves, since the watchdog's retry calls the host again
    // and reads the new value.
    startsTo = QStringLiteral("STARTED");
    time.clock.advance(ConnectRoad::kWatchdogMs);
    ASSERT_TRUE(test::spinUntil([&] { return startConfigs().size() == 2u; }));
    ASSERT_TRUE(test::spinUntil([&] { return ziz->status() == QLatin1String("STARTED"); }));
    // The retry's configuration is held only until the retry has had its own check; the second
    // watchdog below finds the tunnel up and clears it.
    EXPECT_TRUE(road->retryConfig().has_value());
    time.clock.advance(ConnectRoad::kWatchdogMs);
    ASSERT_TRUE(test::spinUntil([&] { return !road->startAwaitingCheck(); }));
    EXPECT_FALSE(road->retryConfig().has_value());
    EXPECT_TRUE(view.errors.isEmpty());
    // Still two: the second watchdog must not lead to a third start.
    EXPECT_EQ(startConfigs().size(), 2u);
}

TEST_F(RoadHoldersTest, LapsedMembershipStopsTheRunningTunnel) {
    run(road->onConnectPressed(false));
    ASSERT_TRUE(test::spinUntil([&] { return ziz->status() == QLatin1String("STARTED"); }));
    MembershipExpiryGuard guard(ports());
    // The service says the membership ended an hour ago.
    serviceState().findByEmail(kRoadMember)->expiresAt =
        QDateTime::fromMSecsSinceEpoch(time.clock.wallMs() - 3'600'000, Qt::UTC);
    // The new expiry exists only in the simulator until this refresh brings it to the account
    // holder, so the guard has to be asked afterwards.
    run(holder->refreshMembership());
    guard.checkMembershipExpiry();
    ASSERT_TRUE(test::spinUntil([&] { return ziz->status() == QLatin1String("STOPPED"); }));
    time.clock.advance(100);  // the stop is confirmed at the next 100 ms look
    ASSERT_TRUE(test::spinUntil([&] { return !view.rootWarnings.isEmpty(); }));
    EXPECT_EQ(view.rootWarnings, QStringList{MembershipExpiryGuard::kNotice});
    // The refresh after the stop runs on; the holders must outlive it.
    EXPECT_TRUE(holder->membershipLoading());
    ASSERT_TRUE(test::spinUntil([&] { return !holder->membershipLoading(); }));
}

}  // namespace
}  // namespace nimbara
