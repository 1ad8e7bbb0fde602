#pragma once

// A simulator serving every discovery source on 127.0.0.1, build settings pointing
// at it, fresh preferences, a fake connectivity monitor, the manual clock, and a
// fresh endpoint store.
#include "app/backend/discovery/endpoint_store.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "app/shell/settings/preference_keys.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/connectivity.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/preferences.h"
#include "platform/seams/time_source.h"
#include "simulator/discovery_sources.h"
#include "simulator/simulator.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include "support/test_support.h"

namespace nimbara::test {

class FakeConnectivity final : public Connectivity {
public:
    std::optional<QList<ConnectivityKind>> kinds = QList<ConnectivityKind>{ConnectivityKind::wifi};
    std::optional<QList<ConnectivityKind>> activeKinds() override { return kinds; }
};

inline QString b64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

inline QCoro::Task<> runDiscovery(std::shared_ptr<EndpointStore> store, EndpointStore::Probe probe, bool* done) {
    co_await store->discoverEndpoint(std::move(probe));
    *done = true;
}

class DiscoveryFixture : public ::testing::Test {
protected:
    using Key = sim::DiscoverySources::KeyAnswer;

    void SetUp() override {
        saved_ = BuildSettings::current();
        Preferences::resetForTesting(prefsDir_.path());
        prefs = test::await(Preferences::open());
        sim.start();

        BuildSettings& s = BuildSettings::current();
        s.extraCaFile = sim.caFile();
        s.apiEndpointOverride.clear();
        s.initialEndpoint = sim.apiBaseUrl();
        s.trustedKeyId = sources().keyId;
        s.trustedPublicKey = sources().publicKey;
        s.fallbackSeeds = {b64("fb-one"), b64("fb-two"), b64("fb-three")};
        s.topLevelDomain = QStringLiteral("test");
        s.seedUrlTemplate = sim::discovery_urls::seedUrlTemplate(sim);
        s.traceUrl = sim::discovery_urls::trace(sim);
        s.shortLinkUrl = sim::discovery_urls::shortLink(sim);
        s.codeHostRawUrl = sim::discovery_urls::rawHost(sim);
        s.codeHostOrg = sim::DiscoverySources::kDefaultOrg;
        s.jsDelivrUrl = sim::discovery_urls::jsDelivr(sim);
        s.proxyMirrors.clear();
        for (int k = 1; k <= 5; ++k) s.proxyMirrors << sim::discovery_urls::mirror(sim, k);
        resetSharedHttpClient();  // the next client trusts this simulator's CA

        connectivity = std::make_shared<FakeConnectivity>();
        registerPlugin<Connectivity>(connectivity);
        newProcess();
    }

    void TearDown() override {
        store.reset();
        // Background work (a pool refresh, the sources that lost a race) ends before
        // the clock goes: answers still coming are let in, and what waits on the clock
        // runs out, so no coroutine is left parked on a clock that no longer exists.
        for (int round = 0; round < 3 && time.clock.pendingTimers() > 0; ++round) {
            test::spinUntil([this] { return onlyHeldRequestsOut(); });
            time.clock.advance(60'000);
            test::spinUntil([] { return false; }, 20);
        }
        // Requests still open end now, while the preferences they may touch exist.
        simHolder_.reset();
        test::spinUntil([] { return sharedHttpClient()->inFlight() == 0; });
        BuildSettings::current() = saved_;
        resetSharedHttpClient();
    }

    // No request waits for its answer's headers but those the simulator keeps waiting
    // on purpose (never answered or held): those end only with the simulator.
    bool onlyHeldRequestsOut() const { return sharedHttpClient()->inFlight() <= sim.heldRequests(); }

    // A fresh store over the same preferences, as at the next launch.
    void newProcess() {
        store = std::make_shared<EndpointStore>();
        statuses.clear();
        QObject::connect(store.get(), &EndpointStore::statusEvent, store.get(),
                         [this](NetworkStatus status) { statuses.push_back(status); });
        test::await(store->init());
    }

    void run(EndpointStore::Probe probe = {}) { test::await(store->discoverEndpoint(std::move(probe))); }

    sim::DiscoverySources& sources() { return sim.state<sim::DiscoverySources>(); }
    QString urlOf(const QString& label) const {
        return sim::discovery_urls::seedUrlTemplate(sim).replace(QStringLiteral("{label}"), label);
    }
    void setLaunches(qint64 count) { prefs->setInt(prefkeys::appOpenCount, count); }
    void storeSeed(const QString& seed) { prefs->setString(prefkeys::apiEndpointEncoded, seed); }
    std::optional<QString> storedSeed() const { return prefs->getString(prefkeys::apiEndpointEncoded); }
    bool logged(const QString& text) const { return store->networkLog().contains(text); }
    int hits(const QString& path) const { return sim.hits(QStringLiteral("GET"), path); }
    // Every request of the pipeline's own steps (trace, short link, seed lists).
    int pipelineHits() const {
        int total = 0;
        for (const auto& request : sim.requests(QStringLiteral("GET")))
            if (!request.path.contains(QStringLiteral("ed25519.pub"))) ++total;
        return total;
    }
    // Every request for `path` from now on is refused with 503.
    void failEvery(const QString& path) {
        sim.script(QStringLiteral("GET"), path,
                   sim::ScriptedAnswer::respond(sim::SimResponse::raw(503, "text/plain", "blocked")).repeat(0));
    }
    QString seedListRoute() const { return sim::DiscoverySources::defaultSeedListPath(); }

    ScopedManualClock time{1'800'000'000'000};
    QTemporaryDir prefsDir_;
    Preferences* prefs = nullptr;
    std::unique_ptr<sim::Simulator> simHolder_ = std::make_unique<sim::Simulator>();
    sim::Simulator& sim = *simHolder_;
    std::shared_ptr<FakeConnectivity> connectivity;
    std::shared_ptr<EndpointStore> store;
    std::vector<NetworkStatus> statuses;

private:
    BuildSettings saved_;
};

}  // namespace nimbara::test
