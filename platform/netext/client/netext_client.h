#pragma once

#include "platform/netext/netext_protocol.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nimbara::netext {

class FrameConnection;

// The application's connection to nimbara-netextd ("app" role), on the Qt event loop.
// Connects on the first request; when no daemon answers it starts one, detached, so
// that tunnels outlive the application. Every request is answered exactly once: with
// the daemon's reply, or with an error when the daemon cannot be reached, the
// connection is lost, or no reply comes within the request time-out.
// A lost connection is a status change: no tunnel outlives the daemon, so every
// configuration that was not down reads as disconnected. Once connected again, the
// client reads every status afresh and reports those that differ.
class NetextClient : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;
    struct Result {
        bool ok = false;
        Json value;   // the reply object (ok)
        Error error;  // the failure (!ok)
    };
    using Callback = std::function<void(const Result& result)>;
    using EventCallback = std::function<void(const Json& event)>;
    enum class Role { App, Control };

    // An application's client.
    explicit NetextClient(QString applicationId, QObject* parent = nullptr);
    // A client of another role (Control: the approval window), which starts no daemon.
    explicit NetextClient(Role role, QObject* parent = nullptr);
    ~NetextClient() override;

    const QString& applicationId() const { return appId_; }
    void setSocketPath(std::string path) { socketPath_ = std::move(path); }
    const std::string& socketPath() const { return socketPath_; }
    // The daemon started when none answers; empty: never start one.
    void setDaemonProgram(QString program, QStringList arguments = {});
    void setRequestTimeoutMs(int ms) { timeoutMs_ = ms; }
    void setStartupWaitMs(int ms) { startupWaitMs_ = ms; }

    // Sends one request; `onEvent` receives the events that name this request.
    // timeoutMs: -1 the client's time-out, 0 none (the request may wait for a person).
    void request(const QString& op, Json arguments, Callback callback, EventCallback onEvent = {}, int timeoutMs = -1);

    // The last status the daemon reported for a configuration.
    std::optional<int> cachedStatus(const QString& configurationId) const;
    // A status read from an answer; reported as a change when it is one.
    void noteStatus(const QString& configurationId, int status);

    bool isConnected() const;
    // Drops the connection (tests: a daemon restart).
    void disconnectFromDaemon();

    // Where the daemon program is looked for: NIMBARA_NETEXTD, next to this program,
    // then on PATH.
    static QString defaultDaemonProgram();
    // The service's approval window: NIMBARA_NETEXT_APPROVAL ("none": there is none),
    // next to this program, next to the daemon program, then on PATH.
    static QString approvalProgram();
    // Opens the approval window on the daemon at `socketPath`, detached; false when
    // there is none to open.
    static bool openApprovalWindow(const std::string& socketPath);

signals:
    void statusChanged(const QString& configurationId, int status);
    // Events that answer no request of ours ("activations" for a watching control client).
    void eventReceived(const nlohmann::ordered_json& event);
    // An established connection was lost (the next request connects again).
    void connectionLost();

private:
    struct Pending {
        QString op;
        Json message;
        Callback callback;
        EventCallback onEvent;
        int timer = 0;
    };
    void ensureConnection();
    void tryConnect();
    void onConnected(std::unique_ptr<FrameConnection> connection);
    void onMessage(const Json& message);
    void onClosed(const QString& reason);
    void failAll(const Error& error);
    void finish(qint64 id, const Result& result);
    void resynchronize(const Json& configurations);
    void report(const QString& configurationId, int status);
    void timerEvent(QTimerEvent* event) override;

    Role role_ = Role::App;
    QString appId_;
    std::string socketPath_;
    QString daemonProgram_;
    QStringList daemonArgs_;
    int timeoutMs_ = 20000;
    int startupWaitMs_ = 5000;

    std::unique_ptr<FrameConnection> connection_;
    bool connecting_ = false;
    bool ready_ = false;  // hello answered
    bool daemonStarted_ = false;
    bool resyncOnConnect_ = false;  // statuses were known before: read them again
    qint64 connectDeadline_ = 0;
    qint64 nextId_ = 1;
    std::vector<qint64> queued_;  // waiting for the connection
    QHash<qint64, Pending> pending_;
    QHash<QString, int> statuses_;
};

}  // namespace nimbara::netext
