// The daily rule-set refresh as the root view wires it: a connection comes up, 600 s
// pass, and the rule sets of the configuration prepared for it are downloaded again
// from the simulator (real TLS sockets) into the host's rule-set directory.
#include "app/connection/config/rule_set_cache.h"
#include "app/connection/prepare/config_helper.h"
#include "app/connection/rules/rule_set_file.h"
#include "app/shell/settings/preference_keys.h"
#include "platform/seams/build_settings.h"
#include "simulator/engine_config_generator.h"
#include "simulator/rule_set_routes.h"
#include "simulator/simulator.h"

#include <QFile>

#include "connection/state/fake_host.h"
#include "root_fixture.h"

using namespace nimbara;
using namespace nimbara::test;

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class RuleSetRefreshWiringTest : public RootFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(rules.isValid());
        // The host answers before App's first call to it.
        host.answer(QStringLiteral("getRuleSetDir"), rules.path());
        host.answer(QStringLiteral("getZizStatus"), QStringLiteral("STOPPED"));
        host.serveCore();
        host.serveStatus();
        TunnelStatusListener::resetRuleSetDirMemoForTesting();
        RuleSetCache::replace({});
        RootFixture::SetUp();
        sim.start();
        saved = BuildSettings::current();
        BuildSettings::current().extraCaFile = sim.caFile();
    }
    void TearDown() override {
        RootFixture::TearDown();
        BuildSettings::current() = saved;
    }

    // The root as App's entry point builds it: over the process's status listener,
    // the one the rule-set directory is asked through.
    void buildAppRoot() {
        router = std::make_unique<AppRouter>();
        router->go(QStringLiteral("/dashboard"));
        root = std::make_unique<AppRoot>(*service, TunnelStatusListener::instance(), &engine.appMessenger(), *router);
        root->resize(1440, 900);
        root->show();
        settle(time.clock);
    }

    int downloads() const {
        int n = 0;
        for (const QString& name : sim::generatedRuleSetNames()) n += sim.hits(QStringLiteral("GET"), sim::ruleSetPath(name));
        return n;
    }
    void pass(qint64 ms) {
        for (; ms > 0; ms -= 10'000) {
            time.clock.advance(std::min<qint64>(ms, 10'000));
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        }
    }

    FakeHost host{engine};
    QTemporaryDir rules;
    sim::Simulator sim;
    BuildSettings saved;
};

}  // namespace

TEST_F(RuleSetRefreshWiringTest, SixHundredSecondsIntoAConnectionTheRuleSetsAreDownloadedAgain) {
    buildAppRoot();
    ZizProvider* ziz = root->madeZizProvider();
    ASSERT_TRUE(ziz);

    // The connect's preparation: the configuration's rule sets point at the
    // simulator; the files App carries are seeded into the rule-set directory.
    const sim::Json config = sim::generateEngineConfig({}, sim::ruleSetBaseUrl(sim), 1);
    ConfigHelper preparation;
    test::await(preparation.applyLocalRuleSets(EngineConfigDocument::encode(config)));
    ASSERT_EQ(RuleSetCache::current().size(), sim::generatedRuleSetNames().size());

    host.sendStatus(QStringLiteral("STARTED"));
    settle(time.clock);
    ASSERT_EQ(ziz->status(), QStringLiteral("STARTED"));
    pass(ZizProvider::kConnectedRefreshMs - 1'000);
    EXPECT_EQ(downloads(), 0) << "not before 600 s";

    pass(1'000);
    ASSERT_TRUE(spinUntil([&] { return downloads() == sim::generatedRuleSetNames().size(); }));
    ASSERT_TRUE(spinUntil([&] { return prefs->getInt(QString(prefkeys::rulesetLastRefreshMs)).has_value(); }));
    EXPECT_EQ(prefs->getInt(QString(prefkeys::rulesetLastRefreshMs)), time.clock.wallMs());
    for (const QString& name : sim::generatedRuleSetNames())
        EXPECT_EQ(readFile(rules.filePath(name)), sim::ruleSetBytes(name, 1)) << name.toStdString();
    EXPECT_TRUE(ziz->ruleSetRefreshDone());
}
