#pragma once

#include "platform/netext/daemon/daemon_state.h"
#include "platform/netext/netext_protocol.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QProcess;
class QTimer;

namespace nimbara::netext {

class FrameConnection;

// nimbara-netextd: VPN configurations per application, the connection status machine,
// provider processes, and system-extension activation. Everything runs on the Qt event
// loop of the daemon's one thread.
class NetextDaemon : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    struct Options {
        std::string socketPath;
        QString stateDir;
        bool testMode = false;
        QStringList installRoots;  // where application bundles may install extensions from
    };

    explicit NetextDaemon(Options options, QObject* parent = nullptr);
    ~NetextDaemon() override;

    // Creates the private directory and socket; false with a reason when another daemon
    // already serves it or the directory is not ours.
    bool listen(QString* why);
    // Serves a connected socket of a peer whose uid was checked (what accepting does).
    void serve(int fd);
    // Stops every tunnel (their providers are told to stop, then ended) before exit.
    void shutdown();

    static QStringList defaultInstallRoots();

private:
    struct Peer;
    struct Session;
    struct Activation;
    using Reply = std::function<void(const std::optional<Error>& error, Json results)>;

    void onAccept();
    int connectionsOfRole(const QString& role) const;
    void pauseAccepting();
    void resumeAccepting();
    bool holdReserve();
    void releaseReserve();
    void onMessage(Peer* peer, const Json& m);
    void dispatch(Peer* peer, const Json& m);
    void onPeerClosed(Peer* peer);
    void hello(Peer* peer, qint64 id, const Json& m);
    void appRequest(Peer* peer, const QString& op, qint64 id, const Json& m, const Reply& reply);
    void controlRequest(Peer* peer, const QString& op, const Json& m, const Reply& reply);
    void providerMessage(Session* s, const Json& m);
    void hook(const Json& m, const Reply& reply);
    Reply replier(Peer* peer, qint64 id, const QString& op);

    // Configurations and status.
    Json describe(const DaemonState::Configuration& c) const;
    int statusOf(const QString& id) const;
    void setStatus(const QString& app, const QString& id, int status);
    bool persist();  // false (logged) when the state file could not be written

    // Tunnel sessions.
    void start(const QString& app, const QString& id, const Json& options, const Reply& reply);
    void stop(const QString& app, const QString& id, int reason);
    void launchProvider(Session* s);
    bool providerHello(Peer* peer, qint64 id, const QByteArray& token);  // false: refused
    void endSession(Session* s, std::optional<Error> lastError, int finalStatus = kStatusDisconnected);
    // The request's id, 0 when no provider took it (`onReply` has had its failure then).
    qint64 sendToProvider(Session* s, const QString& op, Json args, std::function<void(const Json& reply)> onReply);
    // The waiting request's callback, taken out with the count of the peer it carries.
    std::function<void(const Json& reply)> takeWaiter(Session* s, qint64 id);
    void failWaiters(Session* s, const char* why);

    // System extensions.
    void activate(Peer* peer, qint64 id, const Json& m, const Reply& reply);
    void continueActivation(Activation* a);
    void finishActivation(Activation* a, std::optional<Error> error, int result);
    int decide(bool approve, const QString& identifier, std::optional<qint64> activation);
    void bind(DaemonState::Extension& e, const Activation& a) const;
    bool insideInstallRoot(const QString& canonicalPath) const;
    // The executable of an installed extension as it may be launched: its real path,
    // still inside its bundle and the bundle inside an install root; empty otherwise.
    QString launchableExecutable(const DaemonState::Extension& e) const;
    void activationsChanged();

    Options options_;
    QString stateFile_;
    DaemonState state_;
    int listenFd_ = -1;
    int lockFd_ = -1;
    std::unique_ptr<QSocketNotifier> acceptNotifier_;
    QTimer* acceptResume_ = nullptr;  // accepting paused while no descriptor is free
    // Descriptors kept back while accepting: when connections take the last one, these
    // go, so the daemon can still write its state and serve who is connected.
    std::vector<int> reserve_;
    std::map<Peer*, std::unique_ptr<Peer>> peers_;
    std::map<QString, std::unique_ptr<Session>> sessions_;  // by configuration id
    std::map<qint64, std::unique_ptr<Activation>> activations_;
    QHash<QString, int> statuses_;  // runtime status by configuration id
    qint64 nextActivation_ = 1;

    // Test hooks (only with --test-mode).
    struct Failure {
        int count = 0;
        Error error;
    };
    struct Delay {
        int count = 0;
        int ms = 0;
    };
    std::map<QString, Failure> failNext_;
    std::map<QString, Delay> delays_;
    int ignoreStops_ = 0;
    std::optional<int> nextSysextResult_;
    int providerConnectMs_ = 30000;
    int providerStartMs_ = 90000;
    int providerStopMs_ = 20000;
    int helloMs_ = kHelloTimeoutMs;
    std::size_t unreadCapBytes_ = kMaxPendingOutputBytes;
    int frameMs_ = kFrameTimeLimitMs;
    int connectionsPerRole_ = kMaxConnectionsPerRole;
    std::shared_ptr<ReadBudget> readBudget_ = std::make_shared<ReadBudget>(ReadBudget{kMaxBufferedBytes, 0});
};

}  // namespace nimbara::netext
