// Node probes over real loopback sockets against the simulator's probe targets. The
// probes' time-outs run on the manual clock; the sockets are real.
#include "app/connection/probing/socket_probe_connector.h"

#include "app/connection/probing/probe_node.h"
#include "connection/support/qt_printers.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/time_source.h"
#include "simulator/probe_targets.h"
#include "simulator/simulator.h"
#include "support/fakes_dns_lookup.h"
#include "support/test_support.h"

#include <QHostAddress>

#include <gtest/gtest.h>

#include <memory>

using namespace nimbara;
using sim::ProbeTargetBehaviour;
using sim::ProbeTargetSetup;

namespace {

struct Into {
    std::optional<ProbeResult> result;
};
QCoro::Task<> probeInto(std::shared_ptr<Into> into, ProbeConnector* connector, QString server, int port,
                        AbortSignal cancel, std::optional<QString> name) {
    QCoro::Task<ProbeResult> probe =
        probeNode(server, port, cancel, {QStringLiteral("h2"), QStringLiteral("http/1.1")}, name, connector);
    into->result = co_await std::move(probe);
}

class SocketProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim.start();
        savedCa = BuildSettings::current().extraCaFile;
        BuildSettings::current().extraCaFile = sim.caFile();
    }
    // The build settings and the plugin registry are shared beyond this fixture, so the saved CA
    // path is put back and a resolver registered by a test is dropped; otherwise later tests would
    // see them.
    void TearDown() override {
        BuildSettings::current().extraCaFile = savedCa;
        PluginRegistry::clear();
    }

    std::shared_ptr<Into> start(quint16 port, std::optional<QString> name, QString server = QStringLiteral("127.0.0.1")) {
        auto into = std::make_shared<Into>();
        probeInto(into, &connector, server, port, cancel, name);
        return into;
    }
    // Real time for the sockets, bounded; the manual clock stays where it is.
    ProbeResult wait(const std::shared_ptr<Into>& into) {
        EXPECT_TRUE(test::spinUntil([&] { return into->result.has_value(); }));
        // When the spin runs out, the check above fails and a default result is returned, so the
        // test goes on without reading an unset optional.
        return into->result.value_or(ProbeResult{});
    }
    bool targetsClosed() {
        // The peer notices a closed socket only when its events are handled, so the count is
        // polled rather than read once.
        return test::spinUntil([&] { return targets.openConnections() == 0; });
    }

    ScopedManualClock time;
    sim::Simulator sim;
    // Built from sim, so it has to be declared after it; members are destroyed in reverse order,
    // which ends the connector and the targets before the simulator.
    sim::ProbeTargets targets{sim};
    SocketProbeConnector connector;
    AbortSignal cancel;
    QString savedCa;
    const QString name = QStringLiteral("jp-01.nodes.nimbara.test");
};

}  // namespace

TEST_F(SocketProbeTest, ATcpNodeThatAcceptsIsReachableAndTheConnectionIsClosed) {
    const quint16 port = targets.add({ProbeTargetBehaviour::accept, false});
    const ProbeResult result = wait(start(port, std::nullopt));
    EXPECT_TRUE(result.reachable());
    EXPECT_TRUE(result.latencyMs);
    // Tests that tlsOk is empty, as no handshake was asked for; a stored false would fail this
    // check, since the optional itself is converted to bool.
    EXPECT_FALSE(result.tlsOk);
    EXPECT_EQ(targets.accepted(port), 1);
    EXPECT_TRUE(targetsClosed());
}

TEST_F(SocketProbeTest, ATlsNodeWithItsOwnNameCompletesTheHandshake) {
    const quint16 port = targets.add({ProbeTargetBehaviour::accept, true});
    const ProbeResult result = wait(start(port, name));
    EXPECT_EQ(result.tlsOk, true) << (result.error ? result.error->toStdString() : "");
    EXPECT_TRUE(result.reachable());
    EXPECT_TRUE(targetsClosed());
}

TEST_F(SocketProbeTest, ACertificateForAnotherNameIsATlsError) {
    const quint16 port = targets.add({ProbeTargetBehaviour::wrongCertificate, true});
    const ProbeResult result = wait(start(port, name));
    EXPECT_EQ(result.error, ProbeResult::kTlsError);
    EXPECT_EQ(result.tlsOk, false);
    EXPECT_TRUE(result.latencyMs);
    EXPECT_FALSE(result.reachable());
}

TEST_F(SocketProbeTest, TheExtraCaIsTrustedForLoopbackPeersOnlyAndNeverReplacesVerification) {
    // Asking for roots with false yields none, even though the extra CA file is set at this point.
    EXPECT_TRUE(SocketProbeConnector::trustedRoots(false).isEmpty());
    const QList<QSslCertificate> loopbackRoots = SocketProbeConnector::trustedRoots(true);
    EXPECT_TRUE(loopbackRoots.contains(QSslCertificate::fromPath(sim.caFile()).value(0)));

    // Without the extra CA the simulator's certificate is not trusted at all.
    BuildSettings::current().extraCaFile.clear();
    const quint16 port = targets.add({ProbeTargetBehaviour::accept, true});
    // The same kind of target passes in the handshake test above, so the missing CA is what makes
    // this one fail. TearDown() restores the setting.
    const ProbeResult result = wait(start(port, name));
    EXPECT_EQ(result.error, ProbeResult::kTlsError);
}

TEST_F(SocketProbeTest, ARefusedConnectionIsATcpError) {
    const quint16 port = targets.add({ProbeTargetBehaviour::refuse, false});
    const ProbeResult result = wait(start(port, std::nullopt));
    EXPECT_EQ(result, ProbeResult::failure(ProbeResult::kTcpError));
}

TEST_F(SocketProbeTest, AConnectionThatNeverCompletesTimesOutAfterThreeSeconds) {
    const quint16 port = targets.add({ProbeTargetBehaviour::neverAnswers, false});
    auto into = start(port, std::nullopt);
    // The condition is never true, so this only lets the event loop run for 100 ms of real time.
    // The manual clock has not moved, so no limit can have expired.
    test::spinUntil([] { return false; }, 100);
    ASSERT_FALSE(into->result);
    time.clock.advance(kTcpConnectTimeoutMs);
    EXPECT_EQ(wait(into), ProbeResult::failure(ProbeResult::kTcpTimeout));
}

TEST_F(SocketProbeTest, ASilentTlsNodeTimesOutAfterFourSecondsAndADelayedOneAnswers) {
    const quint16 silent = targets.add({ProbeTargetBehaviour::silent, true});
    auto into = start(silent, name);
    // The clock may move only once the connection stands: a jump of 4 s while still connecting
    // would hit the 3 s connect limit and give the wrong time-out. The further 50 ms let the
    // probe's own side notice the connection.
    ASSERT_TRUE(test::spinUntil([&] { return targets.accepted(silent) == 1; }));
    test::spinUntil([] { return false; }, 50);
    ASSERT_FALSE(into->result);
    time.clock.advance(kTlsHandshakeTimeoutMs);
    const ProbeResult result = wait(into);
    EXPECT_EQ(result.error, ProbeResult::kTlsTimeout);
    EXPECT_TRUE(result.latencyMs);
    EXPECT_TRUE(targetsClosed());

    const quint16 delayed = targets.add({ProbeTargetBehaviour::delayedHandshake, true, 80});
    // The clock is not moved during this probe, so the handshake limit cannot cut off the delayed
    // answer.
    const ProbeResult late = wait(start(delayed, name));
    EXPECT_EQ(late.tlsOk, true);
}

TEST_F(SocketProbeTest, FiringTheSignalMidHandshakeClosesTheConnection) {
    const quint16 port = targets.add({ProbeTargetBehaviour::silent, true});
    auto into = start(port, name);
    ASSERT_TRUE(test::spinUntil([&] { return targets.openConnections() == 1; }));
    cancel.fire();
    EXPECT_EQ(wait(into).error, ProbeResult::kAborted);
    EXPECT_TRUE(targetsClosed());
}

TEST_F(SocketProbeTest, HostNamesGoThroughTheResolverAndAFailedLookupIsATcpError) {
    auto dns = std::make_shared<test::FakeDnsLookup>();
    dns->addresses = {QHostAddress(QHostAddress::LocalHost)};
    registerPlugin<DnsLookup>(dns);
    const quint16 port = targets.add({ProbeTargetBehaviour::accept, true});
    // The resolver maps the host to loopback, where the target listens. The handshake still uses
    // name, so the certificate does not have to match the host that was looked up.
    const ProbeResult result = wait(start(port, name, QStringLiteral("hk.nodes.nimbara.test")));
    EXPECT_EQ(result.tlsOk, true);
    EXPECT_EQ(dns->hostsAsked, QStringList{QStringLiteral("hk.nodes.nimbara.test")});

    // The registry was given this same shared object, so setting the failure here affects the next
    // lookup.
    dns->failure = QStringLiteral("no such name");
    EXPECT_EQ(wait(start(port, std::nullopt, QStringLiteral("gone.nodes.nimbara.test"))),
              ProbeResult::failure(ProbeResult::kTcpError));
}
