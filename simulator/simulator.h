#pragma once

#include "simulator/scripted_answer.h"
#include "simulator/sim_limits.h"
#include "simulator/sim_router.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <optional>
#include <vector>
#include <limits>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace nimbara::sim {

class SimConnection;
class SimTlsServer;

// The local HTTPS stand-in for the service: a routing table of endpoint handlers
// with in-memory state, plus a control surface for tests (scripted answers, delays,
// silence, resets, hit counts, captured requests). Listens on 127.0.0.1 only, with a
// CA made at start whose PEM lies in a temporary file (caFile()) that clients trust
// through BuildSettings::current().extraCaFile.
//
// Paths given to the control functions are the paths on the wire, with the API
// prefix: api("/member") is "/v1/member". Requests under "/_sim/" are the control
// endpoint of the child-process form (see README in this folder) and are not counted.
class Simulator : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kApiPrefix = "/v1";
    static QString api(const QString& path) { return QString::fromLatin1(kApiPrefix) + path; }

    explicit Simulator(QObject* parent = nullptr);
    ~Simulator() override;

    // Throws std::runtime_error when it cannot listen or make its certificates.
    void start(quint16 port = 0);
    bool isListening() const;
    quint16 port() const;
    QString caFile() const;
    QByteArray caCertificatePem() const;
    // A server certificate and its key (PEM) for `subjectAltNames` ("DNS:...",
    // "IP:..."), signed by this simulator's CA; after start().
    std::pair<QByteArray, QByteArray> issueCertificate(const QStringList& subjectAltNames) const;
    QString baseUrl() const;     // "https://127.0.0.1:<port>"
    QString apiBaseUrl() const;  // baseUrl() + "/v1"

    // Routing table (full paths); apiRoute prefixes "/v1".
    void route(const QString& method, const QString& pattern, SimRouter::Handler handler);
    // A control command under "/_sim/<name>" of the child-process form.
    void controlCommand(const QString& method, const QString& name, SimRouter::Handler handler);
    void apiRoute(const QString& method, const QString& pattern, SimRouter::Handler handler);
    // A path that answers as another one: `alias` gives the routing-table path for a
    // request path no route matches (none: not an alias). Hits, scripts and captured
    // requests keep the path as sent.
    using PathAlias = std::function<std::optional<QString>(const QString& path, Simulator& simulator)>;
    void addPathAlias(PathAlias alias);
    // Answers a request from the routing table alone, as if it had come in, but
    // without scripts, hit counts or capture: for handlers that answer several
    // requests in one (the batched start-up route).
    SimResponse answerInternally(SimRequest request);

    // Scripted answers are used in the order given, each for its `times` requests,
    // before the routing table is asked.
    void script(const QString& method, const QString& path, ScriptedAnswer answer);
    void clearScripts();

    // Holds the answers to the next `times` requests for method and path: each answer
    // is made when its request comes in (script or routing table), and sent only by
    // release(). A test lets something happen in between (a sign-out, a new account).
    void hold(const QString& method, const QString& path, int times = 1);
    // Sends the answers held for method and path (every held answer when both are
    // empty) in arrival order, at most `count` of them when it is positive; answers
    // how many were sent.
    int release(const QString& method = {}, const QString& path = {}, int count = -1);
    int heldAnswers() const { return int(held_.size()); }

    int hits(const QString& method, const QString& path) const;
    int totalHits() const;
    // Captured requests in arrival order; empty filters match everything.
    QList<SimRequest> requests(const QString& method = {}, const QString& path = {}) const;
    std::optional<SimRequest> lastRequest(const QString& method, const QString& path) const;
    int connectionsAccepted() const { return connectionsAccepted_; }
    int openConnections() const;
    // Requests kept waiting on purpose (scripted never to be answered, or held until
    // release()) on connections still open: every other request the simulator
    // received is being answered.
    int heldRequests() const;
    // Connections closed at once because the cap was reached.
    int connectionsRefused() const { return connectionsRefused_; }
    // The cap in force: the limit, and no more than the descriptors allow less a
    // reserve for the rest of the process.
    int connectionCap() const;
    static constexpr int kReservedDescriptors = 32;

    // Time-outs, the connection cap and the bounds of the records; set before
    // connections come in.
    const SimLimits& limits() const { return limits_; }
    void setLimits(const SimLimits& limits) { limits_ = limits; }

    void clearRecords();  // hit counts and captured requests
    void resetControl();  // scripts, holds (held answers are dropped) and records
    void resetState();    // every endpoint group's in-memory state

    // One in-memory state object per type, made on first use; endpoint groups keep
    // theirs here.
    template <typename T>
    T& state() {
        auto key = std::type_index(typeid(T));
        auto it = states_.find(key);
        if (it == states_.end()) it = states_.emplace(key, std::make_shared<T>()).first;
        return *static_cast<T*>(it->second.get());
    }

signals:
    // After a request was counted, before it is answered.
    void requestReceived(const QString& method, const QString& path);

private:
    friend class SimConnection;
    friend class SimTlsServer;
    void accept(SimConnection* connection);
    void forget(SimConnection* connection);
    void countRefused() { ++connectionsRefused_; }
    void capture(const SimRequest& request);
    void dispatch(SimConnection* connection, SimRequest request);
    SimResponse answerFromRoutes(SimRequest& request);
    SimResponse controlResponse(const SimRequest& request);
    SimResponse controlAnswer(const SimRequest& request);

    struct Script {
        ScriptedAnswer answer;
        int left;
    };
    struct HeldAnswer {
        QString key;
        QPointer<SimConnection> connection;
        std::function<void()> act;
    };

    std::unique_ptr<SimTlsServer> server_;
    QSslConfiguration tls_;
    QTemporaryDir dir_;
    QString caFile_;
    QByteArray caPem_;
    QByteArray caKeyPem_;
    SimRouter router_;
    std::vector<PathAlias> aliases_;
    QHash<QString, SimRouter::Handler> controlCommands_;
    QHash<QString, std::deque<Script>> scripts_;
    QHash<QString, int> holds_;
    std::vector<HeldAnswer> held_;
    QHash<QString, int> hits_;
    QList<SimRequest> captured_;
    QList<SimConnection*> connections_;
    int connectionsAccepted_ = 0;
    int connectionsRefused_ = 0;
    qint64 descriptorCap_ = std::numeric_limits<int>::max();
    SimLimits limits_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// Registers every endpoint group's handlers; the constructor calls it.
void registerDefaultRoutes(Simulator& simulator);

}  // namespace nimbara::sim
