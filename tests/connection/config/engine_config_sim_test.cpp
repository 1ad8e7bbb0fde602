// The simulator's member configuration, read back through App's document, index
// and validation.
#include "app/connection/config/engine_config_document.h"
#include "app/connection/config/engine_config_index.h"
#include "app/connection/config/validate_engine_config.h"
#include "app/connection/rules/rule_set_file.h"
#include "connection/support/qt_printers.h"
#include "simulator/engine_config_generator.h"
#include "simulator/simulator.h"
#include "support/test_support.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

using namespace nimbara;
using namespace nimbara::sim;
using Json = EngineConfigDocument::Json;

namespace {

// Holds the rule address and the last argument fixed, so the configurations of these tests differ
// only by their options.
Json generated(EngineConfigOptions options) {
    return generateEngineConfig(options, QStringLiteral("https://127.0.0.1:1/rules"), 42);
}

// Sends one POST at a time to the simulator and waits for the answer. It keeps a reference, so the
// simulator must outlive it.
class SimulatorExchange {
public:
    explicit SimulatorExchange(Simulator& sim) : sim_(sim) {
        tls_ = QSslConfiguration::defaultConfiguration();
        // Replaces the default certificate authorities with the simulator's own, since its HTTPS
        // certificate would not be accepted through the usual ones.
        tls_.setCaCertificates(QSslCertificate::fromPath(sim.caFile(), QSsl::Pem));
    }
    // Returns the HTTP status and the body. When no HTTP response arrived, the status attribute is
    // unset and reads as 0, so a failed connection shows up in the callers' status checks.
    std::pair<int, QByteArray> post(const QString& path, const QByteArray& body) {
        QNetworkRequest request(QUrl(sim_.baseUrl() + path));
        request.setSslConfiguration(tls_);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setRawHeader("Authorization", "Bearer any-demo-session");
        QNetworkReply* reply = manager_.post(request, body);
        // The simulator answers in this process: a large configuration under a sanitizer
        // on a loaded machine takes its time, and the answer is what the test is about.
        test::spinUntil([&] { return reply->isFinished(); }, 120'000);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->readAll();
        // The caller of post() on the manager owns the reply. Status and body are read first, and
        // the deletion waits for the event loop.
        reply->deleteLater();
        return {status, answer};
    }

private:
    Simulator& sim_;
    QSslConfiguration tls_;
    QNetworkAccessManager manager_;
};

}  // namespace

TEST(SimulatorEngineConfig, NormalConfigurationIsCleanAndComplete) {
    // 14 nodes make two full rounds of seven, and one node in each round stays out of the index:
    // 14 - 14 / 7 = 12.
    const Json config = generated({.nodes = 14, .countries = 3});
    EXPECT_TRUE(validateEngineConfig(config).isEmpty()) << validateEngineConfig(config).join(' ').toStdString();
    const auto index = EngineConfigIndex::parse(config);
    ASSERT_TRUE(index);
    // Two of every seven node kinds are not probe-able (one kind the probes do not reach).
    EXPECT_EQ(index->nodes().size(), 12u);
    for (const char* group : {"Proxy", "DomesticSplit", "auto", "JP", "US", "DE"})
        EXPECT_NE(index->group(QString::fromLatin1(group)), nullptr) << group;
    EXPECT_EQ(index->nodesReachableFrom("JP").size(), 4u);  // JP-01..05 minus one the probes skip
    EXPECT_EQ(index->node("JP-01")->sni, QStringLiteral("jp-01.nodes.nimbara.test"));
    EXPECT_EQ(index->node("DE-01")->sni, QStringLiteral("localhost"));  // TLS, no server name
    EXPECT_EQ(index->node("US-01")->sni, std::nullopt);                 // reality
    EXPECT_EQ(index->node("JP-02")->sni, std::nullopt);                 // no TLS
    EXPECT_EQ(config["experimental"]["cache_file"]["enabled"], true);
    for (const Json& ruleSet : config["route"]["rule_set"]) {
        EXPECT_EQ(ruleSet["type"], "remote");
        EXPECT_TRUE(ruleSetFileName(ruleSet));
    }
}

TEST(SimulatorEngineConfig, BrokenReferencesAreFound) {
    // The list is compared as a whole, so the order counts too: faults of groups and detours
    // first, then the cycle, then dangling references from route and dns. A cycle is named by one
    // of its groups, here loop-a.
    const QStringList problems = validateEngineConfig(generated({.nodes = 5, .countries = 2, .brokenReferences = true}));
    EXPECT_EQ(problems, (QStringList{"missing-member:Proxy->XX", "default-not-a-member:DomesticSplit->nowhere",
                                     "missing-detour:direct-out->gone-hop", "cycle:loop-a", "dangling:route.final->Gone",
                                     "dangling:route.rules.outbound->missing-out",
                                     "dangling:route.rule_set.download_detour->nope",
                                     "dangling:dns.servers.detour->gone-dns"}));
}

// The control path changes what the simulator serves, and the member path then returns it, so each
// control request must come before the member request that checks it.
TEST(SimulatorEngineConfig, MemberAnswerAndControlOverHttps) {
    Simulator sim;
    sim.start();
    SimulatorExchange http(sim);

    auto [status, body] = http.post(QStringLiteral("/_sim/engine-config"), R"({"nodes":5000,"countries":50})");
    ASSERT_EQ(status, 200) << body.toStdString();
    // 5000 nodes are accepted and 5001 are refused. The refused request must leave the earlier
    // setting in place, because the counts below still expect 5000 nodes and 50 countries.
    EXPECT_EQ(http.post(QStringLiteral("/_sim/engine-config"), R"({"nodes":5001})").first, 400);

    std::tie(status, body) = http.post(Simulator::api(QStringLiteral("/member")), "{}");
    ASSERT_EQ(status, 200);
    // The configuration is wrapped twice: the answer is a JSON envelope, and its data.config is a
    // text holding the Base64 of the inner document.
    const Json envelope = Json::parse(body.toStdString());
    ASSERT_EQ(envelope["code"], 0);
    const auto decoded = EngineConfigDocument::decode(QString::fromStdString(envelope["data"]["config"].get<std::string>()));
    ASSERT_TRUE(decoded) << decoded.error.toStdString();
    const auto index = EngineConfigIndex::parse(*decoded.document);
    ASSERT_TRUE(index);
    // Proxy and DomesticSplit, then auto, then one group for each of the 50 countries: 53 in all.
    EXPECT_EQ(index->groups().size(), 2u + 1u + 50u);
    // Integer division drops one node per full round of seven: 5000 / 7 is 714, so 4286 remain,
    // and the two nodes after the last full round both count.
    EXPECT_EQ(index->nodesReachableFrom("Proxy").size(), 5000u - 5000u / 7u);  // minus the kind the probes skip
    EXPECT_TRUE(validateEngineConfig(*decoded.document).isEmpty());
    // Rule sets point at this simulator.
    const std::string url = (*decoded.document)["route"]["rule_set"][0]["url"].get<std::string>();
    EXPECT_EQ(QString::fromStdString(url), sim.baseUrl() + QStringLiteral("/rules/ads-block.srs"));

    // The same simulator now switches to a broken configuration. It must still decode, since its
    // faults lie in the references between entries and not in the JSON.
    ASSERT_EQ(http.post(QStringLiteral("/_sim/engine-config"), R"({"broken":true,"nodes":3})").first, 200);
    std::tie(status, body) = http.post(Simulator::api(QStringLiteral("/member")), "{}");
    const auto broken = EngineConfigDocument::decode(
        QString::fromStdString(Json::parse(body.toStdString())["data"]["config"].get<std::string>()));
    ASSERT_TRUE(broken);
    EXPECT_FALSE(validateEngineConfig(*broken.document).isEmpty());
}
