/*
 * Covers the latency tester from server entries to measured figures. Entries are built from
 * service nodes, interleaved by country and turned into host names; the tester then queues probes
 * on a scheduler that several testers may share. Most tests use a fake connector and a manual
 * clock, so latencies are exact sums of configured delays, and the last one opens real sockets to
 * a local simulator. Coroutines started by the fixture write into shared result objects, which the
 * tests read after advancing the clock.
 */
#include "app/connection/latency/latency_tester.h"

#include "app/backend/models/server_entry.h"
#include "app/connection/probing/probe_scheduler.h"
#include "app/connection/probing/socket_probe_connector.h"
#include "connection/support/fake_probe_connector.h"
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

using namespace nimbara;
using Json = ServerEntry::Json;

namespace {

Json server(const char* country, const char* zone, const char* addr = "") {
    return ServerEntry::fromServerNode({{"id", 1}, {"zone", zone}, {"addr", addr}, {"city", "City"}, {"country", country}});
}

QStringList zones(const Json& entries) {
    QStringList out;
    for (const Json& e : entries) out << QString::fromStdString(e["zone"].get<std::string>());
    return out;
}

// Saves and restores the build settings the tests point at loopback.
class SettingsScope {
public:
    SettingsScope() : saved_(BuildSettings::current()) {}
    // The destructor also runs when a failed ASSERT leaves a test early, so changed settings do
    // not leak into the next test.
    ~SettingsScope() { BuildSettings::current() = saved_; }

private:
    BuildSettings saved_;
};

}  // namespace

TEST(ServerEntryTest, EntriesFromTheServiceListAndTheHostTheyAreProbedAt) {
    SettingsScope scope;
    BuildSettings::current().nodeDomain = QStringLiteral("nodes.example.test");
    const Json entry = ServerEntry::fromServerNode(
        {{"id", 7}, {"zone", "DE"}, {"addr", "203.0.113.5"}, {"city", "Berlin"}, {"country", "Germany"}, {"premium", true}});
    // The zone replaces the numeric id, and the name is put together from city and country.
    EXPECT_EQ(entry, Json::parse(R"({"id":"DE","country":"Germany","city":"Berlin","zone":"DE","addr":"203.0.113.5",
                                     "premium":true,"name":"Berlin, Germany"})"));
    // A premium value that is not a boolean counts as false instead of raising an error.
    EXPECT_EQ(ServerEntry::fromServerNode({{"premium", "yes"}})["premium"], false);
    // The zone is lowercased and put before the node domain, and it wins over the address. The
    // address is used when the zone is empty, and with neither the host is empty.
    EXPECT_EQ(ServerEntry::probeHost(entry), QStringLiteral("de.nodes.example.test"));
    EXPECT_EQ(ServerEntry::probeHost(server("X", "", "198.51.100.1")), QStringLiteral("198.51.100.1"));
    EXPECT_EQ(ServerEntry::probeHost(server("X", "")), QString());
}

TEST(ServerEntryTest, CountriesAreInterleavedSoEveryCountryGetsAnEarlyFigure) {
    const Json list = Json::array({server("US", "us1"), server("US", "us2"), server("US", "us3"), server("DE", "de1"),
                                   server("JP", "jp1"), server("JP", "jp2")});
    // One server per country is taken in each round, with countries in the order first seen: us1,
    // de1, jp1, then us2, jp2, then us3.
    EXPECT_EQ(zones(ServerEntry::groupByCountry(list)), (QStringList{"us1", "de1", "jp1", "us2", "jp2", "us3"}));
    const Json one = Json::array({server("US", "b"), server("US", "a")});
    // A single country leaves nothing to interleave, and the list is not sorted: b stays ahead of
    // a.
    EXPECT_EQ(ServerEntry::groupByCountry(one), one);
}

namespace {

class LatencyTesterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scope member saved the settings when the fixture was constructed, before SetUp runs,
        // so these changes are undone with it.
        BuildSettings::current().nodeDomain = QStringLiteral("nodes.test");
        BuildSettings::current().probePort = 443;
    }

    struct Reported {
        QStringList zones;
        QList<std::optional<int>> latencies;
        bool done = false;
    };
    std::shared_ptr<Reported> run(const Json& servers, AbortSignal signal) {
        // The report callback, the coroutine and the test share this object, so a report that
        // comes late still has somewhere valid to go.
        auto reported = std::make_shared<Reported>();
        // The lambda captures nothing and takes everything as parameters. Parameters are copied
        // into the coroutine frame, while captures would die with the temporary lambda at the
        // first suspension.
        [](LatencyTester* t, Json list, AbortSignal s, std::shared_ptr<Reported> r) -> QCoro::Task<> {
            LatencyTester::Report report = [r](const Json& entry, std::optional<int> ms) {
                r->zones << QString::fromStdString(entry["zone"].get<std::string>());
                r->latencies << ms;
            };
            QCoro::Task<> testing = t->testServers(std::move(list), std::move(s), std::move(report));
            co_await std::move(testing);
            r->done = true;
        }(&tester, servers, signal, reported);
        return reported;
    }

    struct Probed {
        std::optional<int> latency;
        bool done = false;
    };
    // The tester is a parameter because a test may probe through a second tester besides the
    // fixture's.
    static std::shared_ptr<Probed> probe(LatencyTester& t, QString host, AbortSignal signal) {
        auto probed = std::make_shared<Probed>();
        [](QCoro::Task<std::optional<int>> probing, std::shared_ptr<Probed> p) -> QCoro::Task<> {
            p->latency = co_await std::move(probing);
            p->done = true;
        }(t.probeHost(std::move(host), std::move(signal)), probed);
        return probed;
    }

    SettingsScope scope;
    ScopedManualClock time;
    // The tester keeps a pointer to the scheduler, so the scheduler is declared first and
    // destroyed after it.
    ProbeScheduler scheduler;
    std::shared_ptr<test::FakeProbeConnector> network = std::make_shared<test::FakeProbeConnector>();
    test::FakeProbeConnector& connector = *network;
    LatencyTester tester{&scheduler, network};
};

}  // namespace

TEST_F(LatencyTesterTest, EveryServerIsTriedInCountryOrderAndSharedHostsAreProbedOnce) {
    // Resolving counts towards the figure: 5 ms plus 20 ms give the 25 expected for us1 and us2.
    connector.fallback = {.resolveMs = 5, .connectMs = 20};
    connector.at(QStringLiteral("de1.nodes.test"), 443) = {.connectMs = 10, .refuse = true};
    connector.at(QStringLiteral("jp1.nodes.test"), 443) = {.neverConnects = true};
    Json list = Json::array({server("US", "us1"), server("US", "us1"), server("US", "us2"), server("DE", "de1"),
                             server("JP", "jp1"), server("XX", "")});
    auto reported = run(list, AbortSignal());
    EXPECT_EQ(connector.hosts, (QStringList{"us1.nodes.test:443", "de1.nodes.test:443", "jp1.nodes.test:443",
                                            "us2.nodes.test:443"}))
        << "interleaved, each host once";
    // This entry is reported before the clock has moved, because without a host there is nothing
    // to wait for.
    EXPECT_EQ(reported->zones, QStringList{QString()}) << "no zone, no address: reported without a probe";
    time.clock.advance(LatencyTester::kConnectTimeoutMs + 5);
    ASSERT_TRUE(reported->done);
    QHash<QString, std::optional<int>> byZone;
    // Reports arrive as probes finish, not in list order, so they are looked up by zone. The two
    // us1 reports fall on one key.
    for (qsizetype i = 0; i < reported->zones.size(); ++i) byZone.insert(reported->zones[i], reported->latencies[i]);
    // Six reports for four probes: the duplicate us1 gets its own report from the shared probe.
    // The count also matters because value() gives nullopt for a missing zone, which would look
    // like a failed probe.
    EXPECT_EQ(reported->zones.size(), 6);
    EXPECT_EQ(byZone.value(QStringLiteral("us1")), 25);
    EXPECT_EQ(byZone.value(QStringLiteral("us2")), 25);
    EXPECT_EQ(byZone.value(QStringLiteral("de1")), std::nullopt);
    EXPECT_EQ(byZone.value(QStringLiteral("jp1")), std::nullopt) << "no connection within 4 s";
    EXPECT_EQ(connector.open, 0);
}

TEST_F(LatencyTesterTest, AFiredSignalStopsTheReportsAndCancelsPendingAttempts) {
    connector.fallback = {.connectMs = 1000};
    Json list = Json::array();
    for (int i = 0; i < 8; ++i) list.push_back(server("US", ("us" + std::to_string(i)).c_str()));
    AbortSignal first;
    auto old = run(list, first);
    EXPECT_EQ(connector.begun, 6) << "six at a time";
    // The copy of the signal held by the running test shares its state, so firing this one ends it
    // at once and frees six slots for the fresh run.
    first.fire();  // a refresh starts a new test
    auto fresh = run(list, AbortSignal());
    // Eight probes of 1,000 ms over six slots take two rounds, six and then two, so 2,000 ms is
    // just enough.
    time.clock.advance(2000);
    EXPECT_TRUE(old->done);
    EXPECT_TRUE(old->zones.isEmpty());
    EXPECT_TRUE(fresh->done);
    EXPECT_EQ(fresh->zones.size(), 8);
    // These are the six attempts the old run had begun; its other two servers had not reached the
    // connector.
    EXPECT_EQ(connector.cancelled, 6);
    EXPECT_EQ(connector.open, 0);
}

// The home screen and the server picker each own a tester over the one scheduler.
// The picker queues a host, the home screen joins it, the picker closes: the shared
// probe starts later and must need nothing of the picker's tester.
TEST_F(LatencyTesterTest, AJoinedProbeOutlivesTheTesterThatQueuedIt) {
    connector.fallback = {.connectMs = 1000};
    // 30 ms differs from the 1,000 ms of the others, so the answer checked at the end can only
    // come from this host.
    connector.at(QStringLiteral("shared.nodes.test"), 443) = {.connectMs = 30};
    Json busy = Json::array();
    // Filling exactly the limit leaves no free slot and no queue, so the shared host has to wait.
    for (int i = 0; i < ProbeScheduler::kLimit; ++i) busy.push_back(server("US", ("us" + std::to_string(i)).c_str()));
    auto home = run(busy, AbortSignal());
    ASSERT_EQ(scheduler.waitingNormal(), 0);
    ASSERT_EQ(scheduler.running(), ProbeScheduler::kLimit) << "the home screen holds every slot";

    auto picker = std::make_unique<LatencyTester>(&scheduler, network);
    AbortSignal pickerOpen;
    auto pickerAnswer = probe(*picker, QStringLiteral("shared.nodes.test"), pickerOpen);
    ASSERT_EQ(scheduler.waitingNormal(), 1);
    auto homeAnswer = probe(tester, QStringLiteral("shared.nodes.test"), AbortSignal());
    ASSERT_EQ(scheduler.waitingNormal(), 1) << "the home screen joined the queued probe";

    pickerOpen.fire();  // the picker closes
    picker.reset();
    EXPECT_TRUE(pickerAnswer->done);
    EXPECT_EQ(pickerAnswer->latency, std::nullopt);

    // The slots free up after 1,000 ms, then the queued probe starts and needs its own 30 ms.
    time.clock.advance(1000 + 30);
    ASSERT_TRUE(homeAnswer->done);
    EXPECT_EQ(homeAnswer->latency, 30) << "measured for the home screen after the picker went away";
    EXPECT_TRUE(home->done);
    EXPECT_EQ(connector.open, 0);
}

TEST(LatencyTesterSocketTest, MeasuresARealConnectionToTheProbePortOfTheZoneHost) {
    SettingsScope scope;
    sim::Simulator sim;
    sim.start();
    sim::ProbeTargets targets(sim);
    auto dns = std::make_shared<test::FakeDnsLookup>();
    // Every name resolves to loopback, so the zone host is asked for by name but the connection
    // stays on this machine.
    dns->addresses = {QHostAddress(QHostAddress::LocalHost)};
    registerPlugin<DnsLookup>(dns);
    ProbeScheduler scheduler;
    LatencyTester tester(&scheduler, std::make_shared<SocketProbeConnector>());
    BuildSettings::current().nodeDomain = QStringLiteral("nodes.nimbara.test");

    // The port is set after the tester is built, which works because it is read when a probe runs.
    BuildSettings::current().probePort = targets.add({sim::ProbeTargetBehaviour::accept, false});
    const std::optional<int> latency = test::await(tester.probeHost(QStringLiteral("de.nodes.nimbara.test"), AbortSignal()));
    // Real time is not predictable, so the test checks that there is a figure, not which one.
    EXPECT_TRUE(latency);
    EXPECT_EQ(dns->hostsAsked, QStringList{QStringLiteral("de.nodes.nimbara.test")});
    // The target learns of the close through its own socket events, hence the spin instead of a
    // direct check.
    EXPECT_TRUE(test::spinUntil([&] { return targets.openConnections() == 0; }));

    BuildSettings::current().probePort = targets.add({sim::ProbeTargetBehaviour::refuse, false});
    EXPECT_EQ(test::await(tester.probeHost(QStringLiteral("de.nodes.nimbara.test"), AbortSignal())), std::nullopt);
    // The registry is global, and the fake lookup would otherwise stay registered for later tests.
    PluginRegistry::clear();
}
