// The probe targets' control calls of the child process, answered in-process.
#include "simulator/engine_config_generator.h"
#include "simulator/simulator.h"
#include "support/test_support.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

namespace nimbara::sim {
namespace {

// Builds a POST by hand and passes it to the simulator's internal entry, so control commands are
// tested without HTTP or TLS. The test makes probe targets this way, compares the returned ports
// with the node endpoints kept in EngineConfigOptions, connects to them and then clears them.
SimResponse control(Simulator& sim, const QString& path, const QByteArray& body) {
    SimRequest request;
    request.method = QStringLiteral("POST");
    request.path = path;
    request.target = path;
    request.body = body;
    return sim.answerInternally(request);
}

TEST(ProbeTargetControl, MakesTargetsThatTheConfigurationsNodesPointAt) {
    Simulator sim;
    sim.start();
    const SimResponse made = control(sim, QStringLiteral("/_sim/probe-targets"),
                                     R"({"targets":[{"behaviour":"accept","tls":false},{"behaviour":"refuse"}]})");
    ASSERT_EQ(made.status, 200);
    const Json answer = Json::parse(made.body.toStdString());
    ASSERT_EQ(answer["ports"].size(), 2u);
    const auto& endpoints = sim.state<EngineConfigOptions>().nodeEndpoints;
    ASSERT_EQ(endpoints.size(), 2u);
    // Ports are answered in the order of the targets, and the node endpoints follow the same
    // order.
    EXPECT_EQ(endpoints[0].second, answer["ports"][0].get<int>());

    QTcpSocket open, refused;
    open.connectToHost(QHostAddress::LocalHost, answer["ports"][0].get<quint16>());
    // A refusing target still gets a port number, but connecting to it must fail with a refusal
    // and not a time-out.
    refused.connectToHost(QHostAddress::LocalHost, answer["ports"][1].get<quint16>());
    EXPECT_TRUE(test::spinUntil([&] { return open.state() == QAbstractSocket::ConnectedState; }));
    EXPECT_TRUE(test::spinUntil([&] { return refused.error() == QAbstractSocket::ConnectionRefusedError; }));

    // An unknown behaviour is answered with 400.
    EXPECT_EQ(control(sim, QStringLiteral("/_sim/probe-targets"), R"({"targets":[{"behaviour":"bouncy"}]})").status, 400);
    EXPECT_EQ(control(sim, QStringLiteral("/_sim/probe-targets/clear"), "").status, 200);
    EXPECT_TRUE(sim.state<EngineConfigOptions>().nodeEndpoints.empty());
}

}  // namespace
}  // namespace nimbara::sim
