/*
 * Runs the node selector with no sockets, real timers or stored files. start() builds it from
 * collaborators() and attaches it to session(), whose callbacks read the fixture's fields when
 * called, so a test can change a field while the selector runs. A probe notes its server, waits
 * out any delay, then answers from the shared table; only the manual clock or an abort ends the
 * delay. reorder() advances that clock itself, and the selector's log lines are gathered for
 * checks. The selector holds pointers into the fixture, so TearDown destroys it first.
 */
#pragma once

// A node selector wired to fakes: its own probe scheduler, probes answered by a
// table (at once, or after a delay on the manual clock), a connection holder and a
// settings holder the test drives, connectivity and lifecycle it emits, and an
// in-memory breaker store.

#include "app/connection/probing/probe_scheduler.h"
#include "app/connection/selection/node_selector.h"
#include "app/shell/settings/dev_log.h"
#include "connection/support/country_config.h"
#include "platform/seams/time_source.h"

#include <QHash>
#include <QStringList>

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>

namespace nimbara::test {

class FakeHolder final : public ChangeNotifier {
public:
    QString status = QStringLiteral("STOPPED");
    bool busy = false;
    // Both fields are written before the notification, so a listener that reads them back sees a
    // matching pair. Listeners are told even if nothing changed.
    void set(const QString& s, bool b) {
        status = s;
        busy = b;
        notifyListeners();
    }
};

// Assigning a field notifies nobody by itself.
class FakeSettingsHolder final : public ChangeNotifier {
public:
    QString config;
    QString zone;
};

class FakeConnectivity final : public Connectivity {
public:
    std::optional<QList<ConnectivityKind>> kinds = QList<ConnectivityKind>{ConnectivityKind::wifi};
    std::optional<QList<ConnectivityKind>> activeKinds() override { return kinds; }
    // Stored before the signal, so a slot that asks activeKinds() already gets the new list.
    void change(QList<ConnectivityKind> now) {
        kinds = now;
        emit kindsChanged(now);
    }
};

class FakeLifecycle final : public AppLifecycle {
public:
    void set(AppLifecycleState state) { emit stateChanged(state); }
};

struct FakeProbes {
    QHash<QString, ProbeResult> answers;  // by server
    // Given for a server that has no entry in answers: a success at 50, slower than the 10 that
    // preferUs2() gives us2.
    ProbeResult fallback{50, std::nullopt, std::nullopt};
    qint64 delayMs = 0;
    QStringList asked;  // servers, in the order probed
};

// Shared by a timer, an abort callback and the waiting probe. Whichever calls finish first decides
// the outcome; later calls return at once.
struct ProbeDelay {
    bool done = false;
    bool aborted = false;
    std::coroutine_handle<> handle;
    void finish(bool abort) {
        if (done) return;
        done = true;
        aborted = abort;
        // The handle is emptied before resuming, so it cannot be resumed twice, and nothing in
        // this object is touched afterwards. It is null if finish ran before the probe suspended.
        if (auto h = std::exchange(handle, {})) h.resume();
    }
};
struct ProbeDelayAwaiter {
    std::shared_ptr<ProbeDelay> d;
    // If finish has already run, the probe must not suspend, because nothing would resume it.
    bool await_ready() const noexcept { return d->done; }
    void await_suspend(std::coroutine_handle<> h) { d->handle = h; }
    void await_resume() const noexcept {}
};

inline QCoro::Task<ProbeResult> fakeProbe(std::shared_ptr<FakeProbes> probes, QString server, AbortSignal cancel) {
    // Noted before the delay, so a probe that is later aborted is listed too.
    probes->asked << server;
    if (probes->delayMs > 0) {
        auto d = std::make_shared<ProbeDelay>();
        const TimerId timer = TimeSource::instance().startTimer(probes->delayMs, false, [d] { d->finish(false); });
        const auto id = cancel.add([d] { d->finish(true); });
        ProbeDelayAwaiter a{d};
        co_await a;
        // Both registrations are withdrawn, whichever of them ended the wait.
        TimeSource::instance().cancelTimer(timer);
        cancel.remove(id);
        if (d->aborted) co_return ProbeResult::failure(ProbeResult::kAborted);
    }
    // The table is read after the delay, so an answer changed while the probe was waiting still
    // counts.
    co_return probes->answers.value(server, probes->fallback);
}

// Held by the fixture and not by the selector, so a time saved by one selector can be loaded by
// the next start(), as after an application restart.
struct BreakerStore {
    std::optional<qint64> value;
    int saves = 0;
};

inline QCoro::Task<std::optional<qint64>> loadFrom(std::shared_ptr<BreakerStore> store) { co_return store->value; }
inline QCoro::Task<bool> saveTo(std::shared_ptr<BreakerStore> store, qint64 ms) {
    store->value = ms;
    ++store->saves;
    co_return true;
}
inline QCoro::Task<> nothingToWait() { co_return; }
inline QCoro::Task<QString> answerStatus(QString status) { co_return status; }

class SelectorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        logSink = addDevLogSink([this](const DevLogLine& line) {
            if (line.tag == QLatin1String("NodeSelection")) log << line.message;
        });
        settings.config = countryConfigBase64({{"jp", 3}, {"us", 3}});
    }
    void TearDown() override {
        // Destroyed before the sink is removed, so anything it logs on the way out is still
        // gathered. The sink captures this fixture and must not outlive it.
        selector.reset();
        removeDevLogSink(logSink);
    }

    NodeSelector::Collaborators collaborators() {
        NodeSelector::Collaborators c;
        c.scheduler = [this]() -> ProbeScheduler& { return scheduler; };
        auto p = probes;
        // Only the server and the abort signal count; the other parameters are ignored. The table
        // is captured as a shared pointer, so a probe does not depend on the fixture to reach it.
        c.probeNode = [p](QString server, int, AbortSignal cancel, QStringList, std::optional<QString>) {
            return fakeProbe(p, std::move(server), std::move(cancel));
        };
        // Reads the same time source that runs the probe delays, so one advance moves both.
        c.now = [] { return TimeSource::instance().wallMs(); };
        c.connectivityCheck = [this] { return connectivity.kinds; };
        c.connectivityMonitor = [this]() -> Connectivity* { return &connectivity; };
        c.lifecycle = [this]() -> AppLifecycle* { return &lifecycle; };
        auto store = breaker;
        c.loadBreakerUntil = [store] { return loadFrom(store); };
        c.saveBreakerUntil = [store](qint64 ms) { return saveTo(store, ms); };
        return c;
    }

    NodeSelectionSession session() {
        NodeSelectionSession s;
        s.connection = &holder;
        s.status = [this] { return holder.status; };
        s.busy = [this] { return holder.busy; };
        s.settings = &settingsHolder();
        s.storedConfig = [this] { return settings.config; };
        s.selectedZone = [this] { return settings.zone; };
        s.settingsLoaded = [] { return nothingToWait(); };
        s.isCountryBlocked = [this](const QString& code) { return blockedCountries.contains(code); };
        // Kept apart from holder.status, so a test can let the queried status disagree with the
        // one the holder reports.
        s.statusQuery = [this] { return answerStatus(queriedStatus); };
        return s;
    }
    FakeSettingsHolder& settingsHolder() { return settings; }

    // A fresh selector attached to the fakes (an application start).
    NodeSelector& start() {
        // On a second call the new selector is constructed before the old one is destroyed, but it
        // is attached only after the old one is gone.
        selector = std::make_unique<NodeSelector>(collaborators());
        selector->attach(session());
        return *selector;
    }

    // us2 is the fastest, jp1 refuses.
    void preferUs2() {
        probes->answers.insert(QStringLiteral("us2.test"), ProbeResult{10, std::nullopt, std::nullopt});
        probes->answers.insert(QStringLiteral("jp1.test"), ProbeResult::failure(ProbeResult::kTcpError));
    }

    QString reorder(const QString& config, const QString& zone = {}) {
        struct Out {
            std::optional<QString> text;
        };
        auto out = std::make_shared<Out>();
        // This lambda captures nothing and takes all it needs as parameters, because the closure
        // is gone after this statement while the coroutine may still be suspended. The result is
        // shared for the same reason: the coroutine could finish after reorder() has returned.
        [](NodeSelector* s, QString c, QString z, std::shared_ptr<Out> o) -> QCoro::Task<> {
            QCoro::Task<QString> t = s->reorderForConnect(c, z);
            o->text = co_await std::move(t);
        }(selector.get(), config, zone, out);
        // Gives the reordering at most 1000 ms of manual time and leaves the clock alone if it
        // finished at once. One that waits for a 250 ms probe ends in the third step, at 300 ms.
        for (int i = 0; i < 10 && !out->text; ++i) time.clock.advance(100);
        EXPECT_TRUE(out->text);
        return out->text.value_or(QString());
    }
    QString lastConnectLine() const {
        // Searches from the newest line back and gives an empty string if there is none. The
        // prefix is part of the message itself, besides the tag.
        for (auto it = log.crbegin(); it != log.crend(); ++it)
            if (it->startsWith(QLatin1String("NodeSelection: connect: "))) return *it;
        return {};
    }

    // Declared first, so the manual clock is in place before the other members are built and goes
    // after them.
    ScopedManualClock time;
    ProbeScheduler scheduler;
    std::shared_ptr<FakeProbes> probes = std::make_shared<FakeProbes>();
    std::shared_ptr<BreakerStore> breaker = std::make_shared<BreakerStore>();
    FakeHolder holder;
    FakeSettingsHolder settings;
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    QSet<QString> blockedCountries;
    QString queriedStatus = QStringLiteral("STOPPED");
    std::unique_ptr<NodeSelector> selector;
    QStringList log;
    int logSink = 0;
};

}  // namespace nimbara::test
