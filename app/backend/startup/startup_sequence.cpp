/*
 * Brings the client online in a fixed order, and holds the ApiService entry points for that and
 * for the session check. The token is loaded first, discovery then runs inside the preload window,
 * and whatever the probe left out is preloaded before the gate opens and the session is checked.
 * An exception on the way skips the remaining steps but still reaches the closing of the window.
 */
#include "app/backend/startup/startup_sequence.h"

#include "app/backend/transport/api_client.h"
#include "app/backend/api/api_service.h"
#include "app/backend/startup/bootstrap_preload.h"
#include "app/backend/discovery/endpoint_store.h"
#include "app/backend/startup/session_refresh.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/startup_trace.h"
#include "platform/seams/time_source.h"

#include <exception>
#include <memory>
#include <stdexcept>

namespace nimbara {

namespace {

// The cached endpoint's probe: the batched preload, which also checks the key.
QCoro::Task<bool> probeWithBatch(ApiClient* client, std::shared_ptr<EndpointStore> store,
                                 std::shared_ptr<bool> verified) {
    const BootstrapResult result = co_await BootstrapPreload::bootstrapEndpoint(client, std::move(store), true);
    if (result.verified) *verified = true;
    co_return result.verified;
}

}  // namespace

QCoro::Task<> StartupSequence::run(ApiService* service) {
    StartupTrace::mark(kBeginMark);
    ApiClient* client = &service->client();
    try {
        service->loadStoredSession();
        service->syncClientToken();
        client->openPreloadWindow();

        std::shared_ptr<EndpointStore> store = service->endpointStore();
        if (!store) throw std::runtime_error("no endpoint store attached");
        // Shared, because the probe coroutine keeps its own copy and does not rely on this frame.
        auto probeVerified = std::make_shared<bool>(false);
        EndpointStore::Probe probe = [client, store, probeVerified](const QString&) {
            return probeWithBatch(client, store, probeVerified);
        };
        co_await store->discoverEndpoint(std::move(probe));

        if (store->endpoint() && !store->offline()) {
            // A verified probe has already been through bootstrapEndpoint; an endpoint settled in
            // another way is preloaded here.
            if (!*probeVerified) co_await BootstrapPreload::bootstrapEndpoint(client, store, false);
            StartupTrace::mark(kSettledMark);
            client->releaseStartupGate();
            co_await service->refreshSession(true);
            StartupTrace::mark(kSessionMark);
            // Stamped only after an online end, so an offline run does not make ensureStarted skip
            // the next one.
            if (!client->isOffline()) service->lastStartupAtMs_ = TimeSource::instance().monotonicMs();
        }
    } catch (const std::exception& error) {
        logEvent(QStringLiteral("[ApiService] Start-up sequence error: ") + QString::fromUtf8(error.what()),
                 QStringLiteral("ApiService"));
    }
    // Without an endpoint the gate is still held here, and closing the window is what lets waiting
    // requests go on.
    client->closePreloadWindow();
}

// --- the ApiService members of start-up ---

QCoro::Task<> ApiService::ensureStarted(bool force) {
    // With the last online end 29,999 ms ago this returns at once, with 30,000 it runs again; a
    // negative age also runs.
    if (!startup_.running() && !force && lastStartupAtMs_ && !client_->isOffline()) {
        const qint64 age = TimeSource::instance().monotonicMs() - *lastStartupAtMs_;
        if (age >= 0 && age < StartupSequence::kRecentMs) co_return;
    }
    ApiService* self = this;
    QCoro::Task<> startup = startup_.run([self] { return StartupSequence::run(self); });
    co_await std::move(startup);
}

QCoro::Task<Json> ApiService::refreshSession(bool fast) {
    ApiService* self = this;
    QCoro::Task<Json> refresh = sessionRefresh_.run([self, fast] { return SessionRefresh::run(self, fast); });
    co_return co_await std::move(refresh);
}

}  // namespace nimbara
