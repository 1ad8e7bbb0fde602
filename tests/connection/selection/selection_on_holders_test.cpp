// The node selector attached to the real state holders, probing over real loopback
// sockets the simulator's probe targets that its engine configuration names, and
// the preparation of a start from that configuration.
#include "account/state/account_fixture.h"
#include "app/connection/config/engine_config_index.h"
#include "app/connection/config/validate_engine_config.h"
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

// Gives the same answer on each call and emits no change, so the network looks steady from attach
// to teardown.
class FixedConnectivity final : public Connectivity {
public:
    std::optional<QList<ConnectivityKind>> activeKinds() override { return QList<ConnectivityKind>{ConnectivityKind::wifi}; }
};

// The directory is taken by value because a coroutine keeps its parameters in its own frame; a
// reference could dangle once the calling lambda has returned.
QCoro::Task<std::optional<QString>> fixedDir(QString dir) { co_return dir; }

class SelectionOnHoldersTest : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        auto dns = std::make_shared<FakeDnsLookup>();
        // The lookup answers with loopback alone, so a host name resolved through it leads back to
        // this machine.
        dns->addresses = {QHostAddress(QHostAddress::LocalHost)};
        registerPlugin<DnsLookup>(dns);
        registerPlugin<Connectivity>(connectivity);
        // Each add returns the port its target listens on. The generated nodes get these ports,
        // and the first test later tells a failing node by comparing its port with bad.
        good = targets.add({sim::ProbeTargetBehaviour::accept, true});
        bad = targets.add({sim::ProbeTargetBehaviour::wrongCertificate, true});
        sim::EngineConfigOptions options;
        options.nodes = 12;
        options.countries = 4;
        options.nodeEndpoints = {{QStringLiteral("127.0.0.1"), good}, {QStringLiteral("127.0.0.1"), bad}};
        config = EngineConfigDocument::encode(sim::generateEngineConfig(options, sim::ruleSetBaseUrl(sim), 7));
    }
    void TearDown() override {
        // The selector goes first, while the plugins and the holders it was attached to still
        // exist. The reset does nothing if a test stopped before building one.
        selector.reset();
        PluginRegistry::clear();
        AccountFixture::TearDown();
    }

    std::shared_ptr<FixedConnectivity> connectivity = std::make_shared<FixedConnectivity>();
    // Before :: the compiler looks only for namespaces and types, so sim::ProbeTargets finds the
    // namespace, while the sim in braces is the simulator object.
    sim::ProbeTargets targets{sim};
    quint16 good = 0;
    quint16 bad = 0;
    QString config;
    // Declared before the selector, which gets it by reference, so that it is destroyed after it.
    ProbeScheduler scheduler;
    std::unique_ptr<NodeSelector> selector;
};

}  // namespace

TEST_F(SelectionOnHoldersTest, ProbesTheStoredConfigurationsNodesAndReordersTheStartWithWhatItFound) {
    ApiProvider& api = makeHolders();
    // Saved before the selector is attached, so the configuration is already stored when the
    // selector first looks for one.
    run(settings->saveEncodedConfig(config));
    NodeSelector::Collaborators collaborators = NodeSelector::Collaborators::defaults();
    // The trailing return type matters: without it the lambda would return a copy instead of the
    // fixture's scheduler.
    collaborators.scheduler = [this]() -> ProbeScheduler& { return scheduler; };
    selector = std::make_unique<NodeSelector>(collaborators);
    TunnelStatusListener* statusListener = listener.get();
    selector->attach(api, *settings, [statusListener] { return statusListener->getZizStatus(); }, *ziz);

    const auto index = EngineConfigIndex::fromBase64(config);
    ASSERT_TRUE(index);
    // Nodes that share a probe key fall into one entry, which is why the wait below compares the
    // number of results with this hash and not with the node count.
    QHash<QString, bool> expected;  // probe key -> reachable
    // The bad target still accepts the connection and fails only the certificate check. A node on
    // the bad port without a server name is therefore expected to be reachable, and one with a
    // server name is not.
    for (const OutboundNode& node : index->nodes())
        expected.insert(probeKey(node), !(node.sni && node.port == bad));
    // A full set of results is not enough on its own, as a probe could still be running; the wait
    // also asks that none is outstanding.
    ASSERT_TRUE(spinUntil([&] { return selector->results().size() == expected.size() && selector->outstandingProbes() == 0; }))
        << selector->results().size() << " of " << expected.size();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(selector->results().value(it.key()).reachability.reachable, it.value()) << it.key().toStdString();
    EXPECT_TRUE(logText.contains(QStringLiteral("NodeSelection: probing")));
    EXPECT_TRUE(spinUntil([&] { return targets.openConnections() == 0; })) << "every probe closed its connection";

    QTemporaryDir rules;
    const QString dir = rules.path();
    ConfigHelper helper(selector.get(), [dir] { return fixedDir(dir); });
    const QString prepared = run(helper.prepareConfig(config, false, QStringLiteral("GB")));
    EXPECT_TRUE(logText.contains(QStringLiteral("NodeSelection: connect: reordered=true reason=ok stage=0")));
    const auto document = EngineConfigDocument::decode(prepared);
    ASSERT_TRUE(document);
    // Without this flag the loop would pass silently if the prepared configuration had no GB group
    // at all.
    bool sawGroup = false;
    for (const auto& outbound : (*document.document)["outbounds"]) {
        if (outbound["tag"] == "Proxy") {
            EXPECT_EQ(outbound["default"], "GB");
        } else if (outbound["tag"] == "DomesticSplit") {
            // The chosen zone moves Proxy only; with GB selected, the domestic split still
            // defaults to the direct route.
            EXPECT_EQ(outbound["default"], "direct-out");
        }
        if (outbound["tag"] != "GB") continue;
        // GB-02 is a TLS node behind the wrong certificate: it goes last.
        EXPECT_EQ(outbound["outbounds"].back(), "GB-02");
        sawGroup = true;
    }
    EXPECT_TRUE(sawGroup);
    // The configuration was generated with a rule set URL on the simulator; preparation turns the
    // first rule set into a local one.
    EXPECT_EQ((*document.document)["route"]["rule_set"][0]["type"], "local");
    EXPECT_FALSE(logText.contains(QStringLiteral("nodes.nimbara.test"))) << "no configuration text in the log";
}

// The road of a country choice, against the simulator: every country of its server
// list, chosen in the picker (the bare code), is the zone the start is prepared
// with; the prepared configuration is valid, the node selector reorders that
// country's group, and what goes to the extension routes "Proxy" through it.
TEST_F(SelectionOnHoldersTest, EachCountryOfTheServerListIsAZoneTheStartSelects) {
    ApiProvider& api = makeHolders();
    // Set before the configuration is fetched. The accepting target is then the only endpoint on
    // offer, so no certificate failure plays a part in this test.
    sim.state<sim::EngineConfigOptions>().nodeEndpoints = {{QStringLiteral("127.0.0.1"), good}};
    ASSERT_TRUE(run(api.login(kMember, kMemberPassword)));
    run(api.loadServers());
    QStringList countries;
    for (const auto& server : api.servers()) countries << QString::fromStdString(server.value("country", std::string()));
    // Several servers may share a country. The first occurrence of each stays in place, so the
    // expected order is that of first appearance in the server list.
    countries.removeDuplicates();
    ASSERT_EQ(countries, (QStringList{"JP", "US", "DE", "GB"}));
    const std::optional<QString> fetched = run(api.fetchEngineConfig());
    ASSERT_TRUE(fetched);
    // The holder may receive the fetched text later than the call returns it. Waiting here makes
    // sure the selector works on the same configuration that the test parses below.
    ASSERT_TRUE(spinUntil([&] { return settings->encodedConfig() == fetched; }));

    NodeSelector::Collaborators collaborators = NodeSelector::Collaborators::defaults();
    collaborators.scheduler = [this]() -> ProbeScheduler& { return scheduler; };
    selector = std::make_unique<NodeSelector>(collaborators);
    TunnelStatusListener* statusListener = listener.get();
    selector->attach(api, *settings, [statusListener] { return statusListener->getZizStatus(); }, *ziz);
    const auto index = EngineConfigIndex::fromBase64(*fetched);
    ASSERT_TRUE(index);
    QSet<QString> keys;
    for (const OutboundNode& node : index->nodes()) keys.insert(probeKey(node));
    ASSERT_TRUE(spinUntil([&] { return selector->results().size() == keys.size() && selector->outstandingProbes() == 0; }));

    QTemporaryDir rules;
    const QString dir = rules.path();
    ConfigHelper helper(selector.get(), [dir] { return fixedDir(dir); });
    for (const QString& country : countries) {
        SCOPED_TRACE(country.toStdString());
        // Cleared for each country, so that the reordering line of an earlier round cannot satisfy
        // the check below.
        logText.clear();
        api.selectZone(country);  // the picker's choice
        // The choice reaches the settings holder with a delay, and the preparation below reads the
        // zone from there.
        ASSERT_TRUE(spinUntil([&] { return settings->selectedZone() == std::optional<QString>(country); }));
        const QString prepared = run(helper.prepareConfig(*fetched, false, settings->selectedZone()));
        EXPECT_TRUE(logText.contains(QStringLiteral("NodeSelection: connect: reordered=true reason=ok")))
            << logText.toStdString();
        const auto document = EngineConfigDocument::decode(prepared);
        ASSERT_TRUE(document);
        const auto& json = *document.document;
        EXPECT_EQ(validateEngineConfig(json), QStringList());
        bool sawGroup = false;
        for (const auto& outbound : json["outbounds"]) {
            if (outbound["tag"] == "Proxy") {
                EXPECT_EQ(outbound["default"], country.toStdString());
            }
            if (outbound["tag"] != country.toStdString()) continue;
            sawGroup = true;
            EXPECT_EQ(outbound["type"], "urltest");
            // An empty group would let the member loop below pass without checking anything.
            EXPECT_FALSE(outbound["outbounds"].empty());
            // The hyphen belongs to the prefix: for GB, a member GB-02 passes and US-01 does not.
            for (const auto& member : outbound["outbounds"])
                EXPECT_TRUE(QString::fromStdString(member.get<std::string>()).startsWith(country + u'-')) << member;
        }
        EXPECT_TRUE(sawGroup);
    }
}
