#include "app/root/view/app_main.h"

#include "app/account/state/stored_session.h"
#include "app/backend/api/api_service.h"
#include "app/connection/state/tunnel_status_listener.h"
#include "app/root/view/app_root.h"
#include "app/root/view/app_router.h"
#include "app/shell/settings/startup_trace.h"
#include "platform/seams/async.h"
#include "platform/seams/plugin_registry.h"
#include "platform/secretstore/secret_store.h"
#include "platform/toolkit/engine.h"
#include "platform/toolkit/method_channel.h"

#include <QPixmapCache>

namespace nimbara {

namespace {
constexpr int kImageCacheKiB = 40 * 1024;  // 41,943,040 bytes

// Open once the stored session is restored; none before appMain has run.
std::shared_ptr<detail::Outcome<void>>& sessionGate() {
    static std::shared_ptr<detail::Outcome<void>> gate;
    return gate;
}

// The session part of storage, then the start-up sequence (which refreshes that session).
QCoro::Task<> restoreSessionThenStart(ApiService& service, std::shared_ptr<detail::Outcome<void>> gate) {
    // The registry keeps the store for the process.
    const std::shared_ptr<SecretStore> secrets(std::shared_ptr<SecretStore>(), &plugin<SecretStore>());
    try {
        auto restore = StoredSession::initializeStorage(service, secrets);
        co_await restore;
    } catch (...) {
        // Left signed out, as when nothing was stored.
    }
    StartupTrace::mark(QStringLiteral("storage ready"));
    gate->value.emplace();
    gate->finish();
    // Not awaited: the landing view joins the running sequence.
    service.ensureStarted();
}

}  // namespace

QCoro::Task<> storedSessionRestored() {
    const std::shared_ptr<detail::Outcome<void>> gate = sessionGate();
    if (!gate || gate->done) co_return;
    detail::OutcomeAwaiter<void> waiter{gate};
    co_await waiter;
}

QCoro::Task<QString> queryDistributionChannel(Engine& engine) {
    const MethodChannel core(engine.appMessenger(), QStringLiteral("com.torvane.nimbara/core"));
    const MethodResult result = co_await core.invokeMethod(QStringLiteral("getDistributionChannel"));
    if (auto text = result.value().asString()) co_return *text;
    co_return QStringLiteral("appstore");
}

QCoro::Task<> appMain(Engine& engine) {
    StartupTrace::reset();
    // The toolkit binding is the QApplication the host made; the edge-to-edge request
    // has no meaning for a desktop window and is left out.
    QPixmapCache::setCacheLimit(kImageCacheKiB);

    // First, so that no status event is missed.
    TunnelStatusListener::instance();

    const QString channel = co_await queryDistributionChannel(engine);
    setDirectDistribution(channel == QLatin1String("direct"));

    ApiService& service = ApiService::instance();
    co_await service.initializeStorage();

    // Once the first frame is on screen: the stored session (its token is in the
    // secret store, which may mean a session-bus round trip), then the start-up
    // sequence (setting up TLS and the HTTP client takes the event loop a while, and
    // the network must never hold up the first frame). The landing's first paint
    // shows no account data; the account holder is made only after the session is
    // restored (the landing waits for storedSessionRestored()).
    auto gate = std::make_shared<detail::Outcome<void>>();
    sessionGate() = gate;
    engine.afterFirstFrame([&service, gate] { restoreSessionThenStart(service, gate); });

    engine.setRootView(new AppRoot(service, TunnelStatusListener::instance(), &engine.appMessenger(), AppRouter::instance()));
}

}  // namespace nimbara
