#pragma once

// The account holder against the simulator's service routes, with its own
// preferences, a secret store, a connection holder on a fake host, and the manual
// clock. startProcess() begins a new "process" over the same storage.

#include "app/account/state/api_provider.h"
#include "app/account/state/stored_session.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/api_client.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "app/connection/state/tunnel_status_listener.h"
#include "app/connection/state/ziz_provider.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/preference_keys.h"
#include "app/shell/settings/settings_provider.h"
#include "backend/support/sim_fixture.h"
#include "connection/state/fake_host.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/preferences.h"
#include "platform/secretstore/memory_secret_store.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"
#include "support/fakes_device_identity.h"
#include "support/fakes_package_info.h"
#include "support/test_support.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace nimbara::test {

// The member the simulator's service knows from the start.
inline const QString kMember = QStringLiteral("member@nimbara.test");
inline const QString kMemberPassword = QStringLiteral("password123");

class FakeAppLifecycle final : public AppLifecycle {};

// Drives a task to its end, moving the manual clock over the short pauses the
// account code takes (200 ms device lookup, 50 ms load polls) once the event loop
// has nothing else to do. Time limits of seconds are never reached this way.
// The clock moves only once the network has answered (clockGate(), which the fixture
// points at its simulator).
inline std::function<bool()>& clockGate() {
    static std::function<bool()> gate;
    return gate;
}

// The same for a task launched earlier (one that waited on a held answer).
template <typename T>
void driveToEnd(ScopedManualClock& time, const std::shared_ptr<Running<T>>& running, qint64 longestPauseMs = 1'000) {
    for (int round = 0; round < 2'000 && !running->done; ++round) {
        spinUntil([&] { return running->done; }, 15);
        if (running->done) break;
        if (clockGate() && !spinUntil(clockGate())) abandonedTask("the network never answered");
        drainEvents();
        if (running->done) break;
        const qint64 next = time.clock.nextDueIn();
        if (!running->done && next >= 0 && next <= longestPauseMs) time.clock.advance(next);
    }
    if (!running->done) abandonedTask("a task did not finish");
    if (running->error) std::rethrow_exception(running->error);
}

template <typename T>
T drive(ScopedManualClock& time, QCoro::Task<T> task, qint64 longestPauseMs = 1'000) {
    auto running = launch(std::move(task));
    driveToEnd(time, running, longestPauseMs);
    return std::move(*running->result);
}

inline QCoro::Task<bool> asBool(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

class AccountFixture : public ::testing::Test {
protected:
    using State = sim::ServiceState;

    void SetUp() override {
        Preferences::resetForTesting(prefsDir());
        prefs = test::await(Preferences::open());
        registerPlugin<DeviceIdentity>(device);
        registerPlugin<PackageInfo>(std::make_shared<FakePackageInfo>());
        registerPlugin<AppLifecycle>(lifecycle);
        sim.start();
        BuildSettings::current().extraCaFile = sim.caFile();
        resetSharedHttpClient();
        endpoint = std::make_shared<FixedEndpoint>(sim.apiBaseUrl());
        host.serveStatus();
        host.serveCore();
        host.answer(QStringLiteral("getZizStatus"), QStringLiteral("STOPPED"));
        host.answer(QStringLiteral("stopZiz"), true);
        lines = addDevLogSink([this](const DevLogLine& line) { logText += line.message + u'\n'; });
        clockGate() = [this] { return networkSettled(&sim); };
        startProcess();
    }

    void TearDown() override {
        clockGate() = nullptr;
        removeDevLogSink(lines);
        dropProcess();
        // Answers already on their way (the connection holder's first calls to the
        // host) reach the coroutines that wait for them before the engine goes.
        drainEvents();
        spinUntil([] { return sharedHttpClient()->inFlight() == 0; });
        resetSharedHttpClient();
        BuildSettings::current().extraCaFile.clear();
        Preferences::resetForTesting(QString());
    }

    QString prefsDir() const { return prefsFolder.isEmpty() ? home.filePath(QStringLiteral("config/nimbara")) : prefsFolder; }

    void dropProcess() {
        dropHolders();
        service.reset();
        client.reset();
    }
    // The holders go before what they use: the connection holder ends its listener.
    void dropHolders() {
        holder.reset();
        ziz.reset();
        listener.reset();
        settings.reset();
    }

    // A new process over the same files and secret store; nothing is sent.
    void startProcess() {
        dropProcess();
        Preferences::resetForTesting(prefsDir());
        prefs = test::await(Preferences::open());
        client = std::make_unique<ApiClient>();
        client->setEndpointSource(endpoint);
        client->applyRoomId();
        service = std::make_unique<ApiService>(*client);
        service->setPreferenceStore(std::make_unique<PreferenceStore>(*prefs));
        test::await(StoredSession::initializeStorage(*service, secrets));
    }

    // The root view's three holders, in its order.
    ApiProvider& makeHolders() {
        dropHolders();
        settings = std::make_unique<SettingsProvider>();
        test::await(settings->ready());
        listener = std::make_unique<TunnelStatusListener>(engine.appMessenger());
        ziz = std::make_unique<ZizProvider>(*listener);
        spinUntil([this] { return host.listening(); });
        holder = std::make_unique<ApiProvider>(*service);
        holder->attachSettings(settings.get());
        holder->setZiz(ziz.get());
        return *holder;
    }

    template <typename T>
    T run(QCoro::Task<T> task) {
        return drive(time, std::move(task));
    }
    void run(QCoro::Task<> task) { drive(time, asBool(std::move(task))); }
    // The same through the request routine's retry pauses (a refused connection).
    template <typename T>
    T runThroughRetries(QCoro::Task<T> task) {
        return drive(time, std::move(task), 10'000);
    }
    void runThroughRetries(QCoro::Task<> task) { drive(time, asBool(std::move(task)), 10'000); }

    int hits(const char* method, const char* path) const {
        return sim.hits(QString::fromLatin1(method), sim::Simulator::api(QString::fromLatin1(path)));
    }
    State& serviceState() { return sim.state<State>(); }
    QString lastCode(const QString& email) { return serviceState().mailbox[email.toLower()].back(); }
    void tunnel(const QString& status) {
        host.answer(QStringLiteral("getZizStatus"), status);
        host.sendStatus(status);
        spinUntil([&] { return ziz->status() == status; });
    }
    // The text of every file under the temporary home.
    QString filesText() const;

    ScopedManualClock time;
    QTemporaryDir home;
    QString prefsFolder;  // elsewhere than in the home (a small file system)
    Preferences* prefs = nullptr;
    std::shared_ptr<FakeDeviceIdentity> device = std::make_shared<FakeDeviceIdentity>();
    std::shared_ptr<FakeAppLifecycle> lifecycle = std::make_shared<FakeAppLifecycle>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    sim::Simulator sim;
    std::shared_ptr<FixedEndpoint> endpoint;
    Engine engine;
    FakeHost host{engine};
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<ApiService> service;
    std::unique_ptr<SettingsProvider> settings;
    std::unique_ptr<TunnelStatusListener> listener;
    std::unique_ptr<ZizProvider> ziz;
    std::unique_ptr<ApiProvider> holder;
    QString logText;
    int lines = 0;
};

inline QString AccountFixture::filesText() const {
    QString all;
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) all += QString::fromUtf8(file.readAll()) + u'\n';
    }
    return all;
}

}  // namespace nimbara::test
