#include "app/shell/root/app_main.h"

#include "app/account/state/stored_session.h"
#include "app/backend/api/api_service.h"
#include "app/connection/state/tunnel_status_listener.h"
#include "app/shell/root/app_root.h"
#include "app/shell/root/app_router.h"
#include "app/shell/settings/startup_trace.h"
#include "platform/seams/plugin_registry.h"
#include "platform/secretstore/secret_store.h"
#include "platform/toolkit/engine.h"
#include "platform/toolkit/method_channel.h"

#include <QPixmapCache>

namespace nimbara {

namespace {
bool g_directDistribution = false;
constexpr int kImageCacheKiB = 40 * 1024;  // 41,943,040 bytes

}  // namespace

bool isDirectDistribution() { return g_directDistribution; }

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

    g_directDistribution = (co_await queryDistributionChannel(engine)) == QLatin1String("direct");

    ApiService& service = ApiService::instance();
    co_await service.initializeStorage();
    // The registry keeps the store for the process.
    const std::shared_ptr<SecretStore> secrets(std::shared_ptr<SecretStore>(), &plugin<SecretStore>());
    co_await StoredSession::initializeStorage(service, secrets);
    StartupTrace::mark(QStringLiteral("storage ready"));

    // Not awaited, and started once the first frame is on screen: setting up TLS
    // and the HTTP client takes the event loop for a while, and the network must
    // never hold up the first frame. The landing view joins the running sequence.
    engine.afterFirstFrame([&service] { service.ensureStarted(); });

    engine.setRootView(new AppRoot(service, TunnelStatusListener::instance(), &engine.appMessenger(), AppRouter::instance()));
}

}  // namespace nimbara
