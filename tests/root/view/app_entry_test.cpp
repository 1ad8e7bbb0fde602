#include "app/account/state/stored_session.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/network_watcher.h"
#include "app/connection/probing/probe_scheduler.h"
#include "app/connection/selection/node_selector.h"
#include "app/root/view/app_main.h"
#include "app/root/view/app_root.h"
#include "app/root/view/app_router.h"
#include "app/root/view/landing_screen.h"
#include "app/shell/settings/preference_keys.h"
#include "app/shell/settings/startup_trace.h"

#include "platform/seams/build_settings.h"
#include "platform/seams/connectivity.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/preferences.h"
#include "platform/secretstore/memory_secret_store.h"
#include "platform/toolkit/engine.h"
#include "platform/toolkit/method_channel.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

#include "support/fakes_dns_lookup.h"
#include "support/test_support.h"

using namespace nimbara;

namespace {

// A page the router has left is deleted on the event loop's next turn, which a test's
// spinning never is: a landing view left alive would end its checks in a later case
// and lead that case's router to the dashboard.
void forgetLeftPages() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QWidgetList widgets = QApplication::allWidgets();
    EXPECT_EQ(std::count_if(widgets.begin(), widgets.end(), [](QWidget* w) { return qobject_cast<LandingScreen*>(w); }), 0);
}

// The host's side of the core channel, answering the packaging question with `answer`.
void serveDistribution(Engine& engine, std::optional<EncodableValue> answer) {
    const MethodChannel core(engine.hostMessenger(), QStringLiteral("com.torvane.nimbara/core"));
    if (!answer) return;  // no handler at all
    core.setMethodCallHandler([answer](const MethodCall& call, MethodReply reply) {
        if (call.method != QLatin1String("getDistributionChannel")) return reply.notImplemented();
        if (answer->asString() == QStringLiteral("<error>")) return reply.error("BROKEN", "broken");
        reply.success(*answer);
    });
}

QCoro::Task<> noteWhenRestored(bool* restored) {
    co_await storedSessionRestored();
    *restored = true;
}

class NoLinks final : public Connectivity {
public:
    std::optional<QList<ConnectivityKind>> activeKinds() override { return QList<ConnectivityKind>{ConnectivityKind::none}; }
};

// The entry point starts the start-up sequence in the background: keep every
// address it may try on loopback (port 1 refuses) and report no network links.
void keepStartUpOnLoopback() {
    registerPlugin<Connectivity>(std::make_shared<NoLinks>());
    auto dns = std::make_shared<test::FakeDnsLookup>();
    dns->failure = QStringLiteral("names are not resolved in this test");
    registerPlugin<DnsLookup>(dns);
    BuildSettings& s = BuildSettings::current();
    const QString refused = QStringLiteral("https://127.0.0.1:1");
    s.apiEndpointOverride.clear();
    s.initialEndpoint = refused + QStringLiteral("/v1");
    s.seedUrlTemplate = refused + QStringLiteral("/{label}");
    s.traceUrl = refused + QStringLiteral("/trace");
    s.shortLinkUrl = refused + QStringLiteral("/short");
    s.codeHostRawUrl = refused + QStringLiteral("/raw");
    s.jsDelivrUrl = refused + QStringLiteral("/jsdelivr");
    for (QString& mirror : s.proxyMirrors) mirror = refused + QStringLiteral("/mirror");
}
}  // namespace

// The app's process-wide watchers stop, and the probes they started end before the
// test does: a wait still suspended at exit is a leak, and a loaded machine leaves them
// running longer.
static void stopProcessWideWork() {
    NetworkWatcher::instance().detach();
    NodeSelector::instance().detach();
    test::spinUntil([] {
        const ProbeScheduler& probes = ProbeScheduler::instance();
        return probes.running() == 0 && probes.waitingHigh() == 0 && probes.waitingNormal() == 0;
    });
    test::drainEvents();
}

TEST(AppEntry, DistributionFlagAndStartUpOrder) {
    struct Case {
        const char* name;
        std::optional<EncodableValue> answer;
        bool direct;
    };
    const Case cases[] = {
        {"direct", EncodableValue(QStringLiteral("direct")), true},
        {"appstore", EncodableValue(QStringLiteral("appstore")), false},
        {"other text", EncodableValue(QStringLiteral("Direct")), false},
        {"null", EncodableValue(nullptr), false},
        {"platform error", EncodableValue(QStringLiteral("<error>")), false},
        {"no handler", std::nullopt, false},
    };
    keepStartUpOnLoopback();
    // One preference store for the process, as in App: the process-wide endpoint
    // store keeps the one it opened.
    QTemporaryDir prefs;
    Preferences::resetForTesting(prefs.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        serveDistribution(engine, c.answer);
        test::await(appMain(engine));
        EXPECT_EQ(isDirectDistribution(), c.direct);
        EXPECT_TRUE(Preferences::openedInstance());
        ASSERT_TRUE(engine.rootView());
        // The stored session is restored after the first frame (at once here: no
        // window is expected), before the landing makes the account holder.
        ASSERT_TRUE(test::spinUntil([] { return StartupTrace::markedAt(QStringLiteral("storage ready")).has_value(); }));
        // "main()" first, then "storage ready".
        const auto marks = StartupTrace::marks();
        ASSERT_TRUE(marks.count("main()") && marks.count("storage ready"));
        EXPECT_LE(marks.at("main()"), marks.at("storage ready"));
        // The root view is the app's: its router starts at the landing view.
        EXPECT_EQ(engine.rootView()->objectName(), QStringLiteral("app-root"));
        EXPECT_EQ(AppRouter::instance().currentName(), QStringLiteral("landing"));
    }
    // The process's router outlives the engines: no landing view of these runs goes on.
    AppRouter::instance().go(QStringLiteral("/dashboard"));
    test::spinUntil([] { return false; }, 50);
    forgetLeftPages();
    stopProcessWideWork();
    Preferences::resetForTesting({});
}

TEST(AppEntry, StoredSessionIsRestoredAfterTheFirstFrameAndBeforeTheAccountHolder) {
    keepStartUpOnLoopback();
    QTemporaryDir prefs;
    Preferences::resetForTesting(prefs.path());
    {
        Preferences* stored = test::await(Preferences::open());
        test::await(stored->setString(QString(prefkeys::currentUser), QStringLiteral("{\"id\":7,\"email\":\"kept@example.com\"}")));
    }
    auto secrets = std::make_shared<MemorySecretStore>();
    secrets->values[QString(prefkeys::authToken)] = QStringLiteral("token-kept");
    registerPlugin<SecretStore>(secrets);
    ApiService& service = ApiService::instance();
    // The process's router may still show an earlier run's dashboard: start at the landing,
    // once the dashboard has gone out (a page still in the view looks up the account
    // holder when the root is shown).
    AppRouter::instance().go(QStringLiteral("/"));
    ASSERT_TRUE(test::spinUntil([] { return AppRouter::instance().view()->pages().size() == 1; }));
    {
        Engine engine;
        engine.expectFrames();  // as in the host: deferred work waits for markFirstFrame()
        serveDistribution(engine, EncodableValue(QStringLiteral("appstore")));
        test::await(appMain(engine));
        auto* root = qobject_cast<AppRoot*>(engine.rootView());
        ASSERT_TRUE(root);
        ASSERT_EQ(AppRouter::instance().currentName(), QStringLiteral("landing"));
        bool restored = false;
        noteWhenRestored(&restored);
        // The landing paints and starts its checks; the secret store is not read yet,
        // and the account holder waits for the session.
        root->resize(400, 700);
        root->show();
        test::spinUntil([] { return false; }, 100);
        EXPECT_EQ(secrets->reads, 0);
        EXPECT_FALSE(service.sessionRestored());
        EXPECT_FALSE(restored);
        EXPECT_FALSE(root->madeApiProvider());

        engine.markFirstFrame();
        ASSERT_TRUE(test::spinUntil([&] { return restored; }));
        EXPECT_TRUE(service.sessionRestored());
        EXPECT_EQ(service.token(), QStringLiteral("token-kept"));
        EXPECT_TRUE(StartupTrace::markedAt(QStringLiteral("storage ready")));
        // The landing goes on with its checks and makes the holder, with the session.
        EXPECT_TRUE(test::spinUntil([&] { return root->madeApiProvider() != nullptr; }));
        AppRouter::instance().go(QStringLiteral("/dashboard"));
        test::spinUntil([] { return false; }, 50);
        forgetLeftPages();
        test::await(StoredSession::logout(service, true));
        // While the engine lives, so what waits on the host has its answer.
        stopProcessWideWork();
        root->hide();
    }
    secrets->values.clear();
    stopProcessWideWork();
    Preferences::resetForTesting({});
}
