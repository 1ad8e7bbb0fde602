// The node selector attached to the real state holders, probing over real loopback
// sockets the simulator's probe targets that its engine configuration names, and
// the preparation of a start from that configuration.
#include "account/state/account_fixture.h"
#include "app/connection/config/engine_config_index.h"
#include "app/connection/prepare/config_helper.h"
#include "app/connection/probing/probe_keys.h"
#include "app/connection/probing/probe_scheduler.h"
#include "app/connection/selection/node_selector.h"
#include "simulator/engine_config_generator.h"
#include "simulator/probe_targets.h"
#include "simulator/rule_set_routes.h"
#include "support/fakes_dns_lookup.h"

#include <QHostAddress>

using namespace nimbara;
using namespace nimbara::test;

namespace {

class FixedConnectivity final : public Connectivity {
public:
    std::optional<QList<ConnectivityKind>> activeKinds() override { return QList<ConnectivityKind>{ConnectivityKind::wifi}; }
};

QCoro::Task<std::optional<QString>> fixedDir(QString dir) { co_return dir; }

class SelectionOnHoldersTest : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        auto dns = std::make_shared<FakeDnsLookup>();
        dns->addresses = {QHostAddress(QHostAddress::LocalHost)};
        registerPlugin<DnsLookup>(dns);
        registerPlugin<Connectivity>(connectivity);
        good = targets.add({sim::ProbeTargetBehaviour::accept, true});
        bad = targets.add({sim::ProbeTargetBehaviour::wrongCertificate, true});
        sim::EngineConfigOptions options;
        options.nodes = 12;
        options.countries = 4;
        options.nodeEndpoints = {{QStringLiteral("127.0.0.1"), good}, {QStringLiteral("127.0.0.1"), bad}};
        config = EngineConfigDocument::encode(sim::generateEngineConfig(options, sim::ruleSetBaseUrl(sim), 7));
    }
    void TearDown() override {
        selector.reset();
        PluginRegistry::clear();
        AccountFixture::TearDown();
    }

    std::shared_ptr<FixedConnectivity> connectivity = std::make_shared<FixedConnectivity>();
    sim::ProbeTargets targets{sim};
    quint16 good = 0;
    quint16 bad = 0;
    QString config;
    ProbeScheduler scheduler;
    std::unique_ptr<NodeSelector> selector;
};

}  // namespace

TEST_F(SelectionOnHoldersTest, ProbesTheStoredConfigurationsNodesAndReordersTheStartWithWhatItFound) {
    ApiProvider& api = makeHolders();
    run(settings->saveEncodedConfig(config));
    NodeSelector::Collaborators collaborators = NodeSelector::Collaborators::defaults();
    collaborators.scheduler = [this]() -> ProbeScheduler& { return scheduler; };
    selector = std::make_unique<NodeSelector>(collaborators);
    TunnelStatusListener* statusListener = listener.get();
    selector->attach(api, *settings, [statusListener] { return statusListener->getZizStatus(); }, *ziz);

    const auto index = EngineConfigIndex::fromBase64(config);
    ASSERT_TRUE(index);
    QHash<QString, bool> expected;  // probe key -> reachable
    for (const OutboundNode& node : index->nodes())
        expected.insert(probeKey(node), !(node.sni && node.port == bad));
    ASSERT_TRUE(spinUntil([&] { return selector->results().size() == expected.size() && selector->outstandingProbes() == 0; }))
        << selector->results().size() << " of " << expected.size();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(selector->results().value(it.key()).reachability.reachable, it.value()) << it.key().toStdString();
    EXPECT_TRUE(logText.contains(QStringLiteral("NodeSelection: probing")));
    EXPECT_TRUE(spinUntil([&] { return targets.openConnections() == 0; })) << "every probe closed its connection";

    QTemporaryDir rules;
    const QString dir = rules.path();
    ConfigHelper helper(selector.get(), [dir] { return fixedDir(dir); });
    const QString prepared = run(helper.prepareConfig(config, false, QStringLiteral("HK_Auto")));
    EXPECT_TRUE(logText.contains(QStringLiteral("NodeSelection: connect: reordered=true reason=ok stage=0")));
    const auto document = EngineConfigDocument::decode(prepared);
    ASSERT_TRUE(document);
    bool sawGroup = false;
    for (const auto& outbound : (*document.document)["outbounds"]) {
        if (outbound["tag"] == "Proxy") {
            EXPECT_EQ(outbound["default"], "HK_Auto");
        } else if (outbound["tag"] == "DomesticSplit") {
            EXPECT_EQ(outbound["default"], "direct-out");
        }
        if (outbound["tag"] != "HK_Auto") continue;
        // HK-02 is a TLS node behind the wrong certificate: it goes last.
        EXPECT_EQ(outbound["outbounds"].back(), "HK-02");
        sawGroup = true;
    }
    EXPECT_TRUE(sawGroup);
    EXPECT_EQ((*document.document)["route"]["rule_set"][0]["type"], "local");
    EXPECT_FALSE(logText.contains(QStringLiteral("nodes.nimbara.test"))) << "no configuration text in the log";
}
