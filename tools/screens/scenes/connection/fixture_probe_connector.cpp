/*
 * Simulates connecting to a host by sleeping on the TimeSource clock for a time picked from the
 * host's first label, then throwing ProbeConnectError or returning a connection that does nothing.
 * begin() only picks the delay and the outcome; the wait belongs to socket() on the attempt it
 * returns. The attempt and its waiting coroutine share one cancelled flag, which is read once the
 * sleep is over. Installed swaps the connector in the plugin registry and puts the earlier entry
 * back when destroyed.
 */
#include "tools/screens/scenes/connection/fixture_probe_connector.h"

#include "platform/seams/plugin_registry.h"
#include "platform/seams/time_source.h"

#include <typeindex>

namespace nimbara::screens {

namespace {

class FixtureConnection final : public ProbeConnection {
public:
    QCoro::Task<> handshake(QString, QStringList) override { co_return; }
    void close() override {}
};

// The flag is held through a shared_ptr of its own, so it stays valid even if the attempt is gone
// before the sleep ends. Cancelling does not shorten the sleep; it makes the result a "refused"
// error once the time has passed.
QCoro::Task<std::shared_ptr<ProbeConnection>> connectAfter(qint64 ms, bool refuse, std::shared_ptr<bool> cancelled) {
    QCoro::Task<> waiting = TimeSource::instance().sleep(ms);
    co_await std::move(waiting);
    if (refuse || *cancelled) throw ProbeConnectError("refused");
    std::shared_ptr<ProbeConnection> connection = std::make_shared<FixtureConnection>();
    co_return connection;
}

class FixtureAttempt final : public ConnectAttempt {
public:
    FixtureAttempt(qint64 ms, bool refuse) : ms_(ms), refuse_(refuse) {}
    QCoro::Task<std::shared_ptr<ProbeConnection>> socket() override { return connectAfter(ms_, refuse_, cancelled_); }
    void cancel() override { *cancelled_ = true; }

private:
    qint64 ms_;
    bool refuse_;
    std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
};

}  // namespace

QCoro::Task<std::shared_ptr<ConnectAttempt>> FixtureProbeConnector::begin(QString host, int, AbortSignal cancel) {
    if (cancel.fired()) throw ProbeConnectError("cancelled");
    // A host such as "us1.example" gives "us1" and 38 ms, while "us2.example" gives 71 ms. A label
    // that matches no branch keeps the 60,000 ms default.
    const QString zone = host.section(u'.', 0, 0);
    qint64 ms = 60'000;
    bool refuse = false;
    if (zone.startsWith(QLatin1String("us")))
        ms = zone == QLatin1String("us1") ? 38 : 71;
    else if (zone.startsWith(QLatin1String("de")))
        ms = zone == QLatin1String("de1") ? 52 : 64;
    else if (zone == QLatin1String("gb1"))
        ms = 61;
    else if (zone == QLatin1String("jp1"))
        ms = 2'340;
    else if (zone == QLatin1String("sg1")) {
        ms = 30;
        refuse = true;
    }
    std::shared_ptr<ConnectAttempt> attempt = std::make_shared<FixtureAttempt>(ms, refuse);
    co_return attempt;
}

FixtureProbeConnector::Installed::Installed()
    : previous_(PluginRegistry::find(std::type_index(typeid(ProbeConnector)))) {
    // The earlier connector was looked up in the initializer list, so it is already kept when this
    // registration takes its place.
    registerPlugin<ProbeConnector>(std::make_shared<FixtureProbeConnector>());
}

FixtureProbeConnector::Installed::~Installed() {
    PluginRegistry::add(std::type_index(typeid(ProbeConnector)), previous_);
}

}  // namespace nimbara::screens
