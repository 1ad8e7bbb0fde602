// App's entry point with the network down: the root view comes without waiting for
// the network, and the start-up sequence fails in the background.
#include "app/backend/api/api_service.h"
#include "app/backend/discovery/endpoint_store.h"
#include "app/backend/startup/startup_sequence.h"
#include "app/root/view/app_main.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/preference_keys.h"
#include "app/shell/settings/startup_trace.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/connectivity.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/preferences.h"
#include "platform/seams/time_source.h"
#include "platform/toolkit/engine.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace nimbara;

namespace {

class NoNetworkLinks final : public Connectivity {
public:
    std::optional<QList<ConnectivityKind>> activeKinds() override { return QList<ConnectivityKind>{ConnectivityKind::none}; }
};

}  // namespace

TEST(StartupEntry, RootViewComesFirstWhenTheNetworkIsDown) {
    ScopedManualClock time;
    QTemporaryDir prefsDir;
    Preferences::resetForTesting(prefsDir.path());
    registerPlugin<Connectivity>(std::make_shared<NoNetworkLinks>());

    // Every address the app knows is a black hole: connections open, nothing answers.
    QTcpServer hole;
    ASSERT_TRUE(hole.listen(QHostAddress::LocalHost));
    const QString blackHole = QStringLiteral("https://127.0.0.1:%1").arg(hole.serverPort());
    BuildSettings& s = BuildSettings::current();
    s.apiEndpointOverride.clear();
    s.seedUrlTemplate = blackHole + QStringLiteral("/{label}");
    s.initialEndpoint = blackHole + QStringLiteral("/v1");
    s.traceUrl = blackHole + QStringLiteral("/trace");
    s.shortLinkUrl = blackHole + QStringLiteral("/short");
    s.codeHostRawUrl = blackHole + QStringLiteral("/raw");
    s.jsDelivrUrl = blackHole + QStringLiteral("/jsdelivr");
    for (QString& mirror : s.proxyMirrors) mirror = blackHole + QStringLiteral("/mirror");
    s.fallbackSeeds = {QString::fromLatin1(QByteArray("fallback").toBase64())};
    {
        // A remembered endpoint, past the first launches.
        Preferences* prefs = test::await(Preferences::open());
        prefs->setString(prefkeys::apiEndpointEncoded, QString::fromLatin1(QByteArray("v1").toBase64()));
        prefs->setInt(prefkeys::appOpenCount, 40);
    }
    QStringList errors;
    const int sink = addDevLogSink([&errors](const DevLogLine& line) {
        if (line.message.startsWith(QStringLiteral("[ApiService] Start-up sequence error"))) errors << line.message;
    });

    Engine engine;
    test::await(appMain(engine));

    // The root view is up and no time has passed: nothing waited for the network.
    ASSERT_TRUE(engine.rootView());
    EXPECT_EQ(time.clock.monotonicMs(), 0);
    // The stored session is restored once the first frame is out (at once here).
    ASSERT_TRUE(test::spinUntil([] { return StartupTrace::markedAt(QStringLiteral("storage ready")).has_value(); }));
    EXPECT_EQ(time.clock.monotonicMs(), 0);
    // The sequence is queued for after the first frame: it begins on the event loop,
    // once appMain has returned. Wait for its begin mark, not for an amount of time.
    ASSERT_TRUE(test::spinUntil([] { return StartupTrace::markedAt(StartupSequence::kBeginMark).has_value(); }));
    EXPECT_EQ(time.clock.monotonicMs(), 0);
    ApiService& service = ApiService::instance();
    EXPECT_TRUE(service.startupRunning());
    EXPECT_FALSE(StartupTrace::markedAt(StartupSequence::kSettledMark));
    // Storage restored the endpoint and set up the client.
    EXPECT_EQ(service.client().roomId(), s.roomId);
    EXPECT_EQ(service.endpointStore(), EndpointStore::shared());

    // The sequence gives up in the background. Each step lets the loop run until the
    // sequence has ended or the answers of that step have had their chance; a loaded
    // machine only takes more steps, bounded by real time rather than a step count.
    QElapsedTimer guard;
    guard.start();
    while (service.startupRunning() && guard.elapsed() < 60000) {
        time.clock.advance(500);
        test::spinUntil([&service] { return !service.startupRunning(); }, 10);
    }
    EXPECT_FALSE(service.startupRunning());
    EXPECT_FALSE(StartupTrace::markedAt(StartupSequence::kSettledMark));
    EXPECT_TRUE(service.client().isOffline());
    EXPECT_EQ(EndpointStore::shared()->lastFailure().value_or(DiscoveryFailure{}).reason,
              DiscoveryFailureReason::noNetwork);
    EXPECT_FALSE(service.client().isPreloadWindowOpen());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    removeDevLogSink(sink);
}
