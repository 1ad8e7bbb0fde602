#pragma once

// The root view over a client without an endpoint (no request can leave), with the
// seams' fakes, a fresh preference store, the manual clock, and a host side that
// records the window titles App sends.
#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/api_client.h"
#include "app/backend/transport/network_watcher.h"
#include "app/connection/selection/node_selector.h"
#include "app/catalogue/current_localizations.h"
#include "app/connection/state/tunnel_status_listener.h"
#include "app/connection/state/ziz_provider.h"
#include "app/root/view/app_root.h"
#include "app/root/view/app_router.h"
#include "app/shell/settings/preference_store.h"
#include "app/shell/settings/settings_provider.h"
#include "platform/seams/connectivity.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/preferences.h"
#include "platform/seams/time_source.h"
#include "platform/toolkit/engine.h"
#include "platform/toolkit/method_channel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "support/fakes_dns_lookup.h"
#include "support/fakes_haptics.h"
#include "support/fakes_platform_brightness.h"
#include "support/fakes_system_locale.h"
#include "support/test_support.h"

namespace nimbara::test {

class NoConnectivity final : public Connectivity {
public:
    std::optional<QList<ConnectivityKind>> activeKinds() override { return QList<ConnectivityKind>{ConnectivityKind::wifi}; }
};

// Lets queued work and paints run, advancing the manual clock by `ms` in steps.
inline void settle(ManualClock& clock, qint64 ms = 0, qint64 step = 20) {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    clock.advance(0);
    while (ms > 0) {
        const qint64 now = std::min(ms, step);
        clock.advance(now);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        ms -= now;
    }
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Names resolve to nothing: the dashboard's latency test and the node selector
// probe only address literals (the simulator's), never a name off this machine.
inline void keepNamesOnLoopback() {
    auto dns = std::make_shared<FakeDnsLookup>();
    dns->failure = QStringLiteral("names are not resolved in this test");
    registerPlugin<DnsLookup>(dns);
}

class RootFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Preferences::resetForTesting(prefsDir.path());
        prefs = test::await(Preferences::open());
        registerPlugin<Haptics>(haptics);
        registerPlugin<SystemLocale>(systemLocale);
        registerPlugin<PlatformBrightness>(brightness);
        registerPlugin<Connectivity>(std::make_shared<NoConnectivity>());
        keepNamesOnLoopback();
        CurrentLocalizations::instance().clear();
        client = std::make_unique<ApiClient>();
        service = std::make_unique<ApiService>(*client);
        service->setPreferenceStore(std::make_unique<PreferenceStore>(*prefs));
        listener = std::make_unique<TunnelStatusListener>(engine.appMessenger());
        const MethodChannel branding(engine.hostMessenger(), QStringLiteral("torvane/branding"));
        branding.setMethodCallHandler([this](const MethodCall& call, MethodReply reply) {
            if (auto title = call.arguments.asString()) titles.push_back(*title);
            reply.success();
        });
    }

    void TearDown() override {
        NetworkWatcher::instance().detach();
        NodeSelector::instance().detach();
        // A test that failed while a window of its own held the root has had it
        // deleted with that window.
        if (root && root.get() == builtRoot && !rootAlive) (void)root.release();
        root.reset();
        router.reset();
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        settle(time.clock, 10);
    }

    // The root view in a window of `size`, shown; it starts at `start` ("/" is the
    // landing view, whose checks run and leave for the dashboard).
    void buildRoot(QSize size = {1440, 900}, const QString& start = QStringLiteral("/dashboard")) {
        router = std::make_unique<AppRouter>();
        if (start != QLatin1String("/")) router->go(start);
        root = std::make_unique<AppRoot>(*service, *listener, &engine.appMessenger(), *router);
        builtRoot = root.get();
        rootAlive = root.get();
        root->resize(size);
        root->show();
        settle(time.clock);
    }

    // A signed-in session held by the service (no request made).
    void signIn(bool restored = false) {
        Json user = Json::object();
        user["id"] = 7;
        user["email"] = "someone@example.com";
        user["status"] = "guest";
        service->setToken(QStringLiteral("token-1"));
        service->setUser(user);
        if (restored) service->markUserRestored();
    }

    // Forces a frame of the root's window.
    void frame() {
        root->update();
        settle(time.clock);
    }

    ScopedManualClock time;
    QTemporaryDir prefsDir;
    Preferences* prefs = nullptr;
    std::shared_ptr<FakeHaptics> haptics = std::make_shared<FakeHaptics>();
    std::shared_ptr<FakeSystemLocale> systemLocale = std::make_shared<FakeSystemLocale>();
    std::shared_ptr<FakePlatformBrightness> brightness = std::make_shared<FakePlatformBrightness>();
    Engine engine;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<ApiService> service;
    std::unique_ptr<TunnelStatusListener> listener;
    std::unique_ptr<AppRouter> router;
    std::unique_ptr<AppRoot> root;
    const AppRoot* builtRoot = nullptr;  // the root buildRoot() made, watched by rootAlive
    QPointer<AppRoot> rootAlive;
    std::vector<QString> titles;
};

}  // namespace nimbara::test
