#pragma once

// The discovery fixture (simulator sources, build settings, preferences, fake
// connectivity, manual clock) plus a client and an ApiService over its endpoint
// store, as the process would make them. The seed "v1" names the simulator's API
// (https://127.0.0.1:<port>/v1), which also is the initial endpoint.
#include "app/backend/transport/api_client.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/request_keys.h"
#include "simulator/bootstrap_route.h"

#include "backend/support/discovery_fixture.h"
#include "backend/support/sim_fixture.h"

#include <nlohmann/json.hpp>

namespace nimbara::test {

inline QCoro::Task<> runVoid(QCoro::Task<> task, std::shared_ptr<bool> done) {
    co_await std::move(task);
    *done = true;
}

// Runs a task on the event loop while the test goes on; the flag tells when it ended.
inline std::shared_ptr<bool> launchVoid(QCoro::Task<> task) {
    auto done = std::make_shared<bool>(false);
    runVoid(std::move(task), done);
    return done;
}

class StartupFixture : public DiscoveryFixture {
protected:
    void SetUp() override {
        DiscoveryFixture::SetUp();
        BuildSettings::current().seedUrlTemplate = sim.baseUrl() + QStringLiteral("/{label}");
        apiUrl = sim.apiBaseUrl();
        launch();
    }

    void TearDown() override {
        // What the app side still does runs while the simulator serves: answers a test
        // kept back go out, then what waits on the clock (the seed-pool refresh, a
        // request parked at the start-up gate, a time limit) runs timer by timer, each
        // request it sends answered before the clock moves on. Moved in one step, the
        // clock would send requests and fire their time limits in the same call.
        sim.release();
        waitForNetwork(&sim);
        for (qint64 left = 180'000, fired = 0; left > 0 && fired < 1000; ++fired) {
            const qint64 due = time.clock.nextDueIn();
            if (due < 0 || due > left) break;
            time.clock.advance(due);
            left -= due;
            waitForNetwork(&sim);
        }
        EXPECT_EQ(time.clock.pendingTimers(), 0) << "work left on the clock would run without the simulator";
        // Requests the simulator keeps waiting on purpose end with it; the client they
        // hold goes after.
        simHolder_.reset();
        spinUntil([] { return sharedHttpClient()->inFlight() == 0; });
        settle(20);
        EXPECT_EQ(time.clock.pendingTimers(), 0) << "a request cut by the simulator's end waits on the clock";
        service.reset();
        client.reset();
        DiscoveryFixture::TearDown();
    }

    // Lets requests on the wire finish (their tasks hold the client).
    void quiesce() {
        spinUntil([this] { return onlyHeldRequestsOut(); });
        settle(30);
    }

    // A new process over the same preferences: store, client and service made afresh.
    void launch(std::optional<QString> token = std::nullopt) {
        if (client) quiesce();
        newProcess();
        client = std::make_unique<ApiClient>();
        service = std::make_unique<ApiService>(*client);
        service->attachEndpointStore(store);
        service->setPreferenceStore(std::make_unique<PreferenceStore>(*prefs));
        client->applyRoomId();
        if (token) service->setToken(token);
    }

    // The simulator's API as the persisted endpoint, past the first launches.
    void cacheApi() {
        storeSeed(b64("v1"));
        setLaunches(40);
    }

    // Advances the manual clock in steps, letting answers arrive in between.
    void advance(qint64 ms, qint64 step = 500) {
        while (ms > 0) {
            const qint64 now = std::min(ms, step);
            time.clock.advance(now);
            settle(15);
            ms -= now;
        }
    }

    void runSequence() {
        auto done = launchVoid(service->ensureStarted());
        ASSERT_TRUE(spinUntil([&] { return *done; }));
    }

    int apiHits(const char* method, const char* path) const {
        return sim.hits(QString::fromLatin1(method), sim::Simulator::api(QString::fromLatin1(path)));
    }
    // Single requests of the seven preloadable resources other than the key record.
    int singleHits() const {
        return apiHits("POST", "/user") + apiHits("GET", "/member") + apiHits("GET", "/bonus") +
               apiHits("GET", "/notices/unread-count") + apiHits("POST", "/public/product") +
               apiHits("GET", "/public/server");
    }
    int batchHits() const { return apiHits("POST", "/bootstrap"); }
    int keyHits() const { return apiHits("GET", "/ed25519.pub"); }

    // The sections the last POST /bootstrap asked for.
    QStringList askedSections() const {
        QStringList names;
        const auto request = sim.lastRequest(QStringLiteral("POST"), sim::BootstrapRoute::kPath);
        if (!request) return names;
        for (const auto& name : request->json().value_or(Json::object()).value("sections", Json::array()))
            names << QString::fromStdString(name.get<std::string>());
        return names;
    }

    sim::BootstrapRoute& batch() { return sim.state<sim::BootstrapRoute>(); }

    // The end of the memo entry for `endpoint`, in ms since the epoch.
    std::optional<qint64> memoEnd(const QString& endpoint) const {
        const auto text = prefs->getString(prefkeys::bootstrapUnsupported);
        if (!text) return std::nullopt;
        const Json memo = Json::parse(text->toStdString());
        if (!memo.contains(endpoint.toStdString())) return std::nullopt;
        return memo[endpoint.toStdString()].get<qint64>();
    }

    QString apiUrl;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<ApiService> service;
};

}  // namespace nimbara::test
