/*
 * Sends requests as messages on one daemon connection and answers each through its callback.
 * request() files an entry in pending_ under a fresh id; until the daemon has accepted the hello,
 * the id also waits in queued_, and onMessage() flushes that queue. Replies, time-outs, failed
 * connects and lost connections all end in finish(), which removes the entry before calling back.
 * statuses_ keeps the last status per configuration, fed by events, by answers and by a full
 * reading after a reconnect.
 */
#include "platform/netext/client/netext_client.h"

#include "platform/netext/client/frame_connection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QTimerEvent>

#include <cerrno>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcFrames)

namespace nimbara::netext {

namespace {
// Ids of the client's own requests, never handed out by request().
constexpr qint64 kHelloId = 0;
constexpr qint64 kWatchId = -1;
constexpr qint64 kResyncId = -2;

// Counts from its own first call, so only differences between two readings mean anything. Being
// monotonic, it keeps the connect deadline right when the wall clock is changed.
qint64 monotonicNowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}
}  // namespace

NetextClient::NetextClient(QString applicationId, QObject* parent)
    : QObject(parent), appId_(std::move(applicationId)), socketPath_(netext::socketPath()) {}

// appId_ stays empty here, and so does daemonProgram_ unless setDaemonProgram() is called, which
// keeps tryConnect() from starting anything.
NetextClient::NetextClient(Role role, QObject* parent) : QObject(parent), role_(role), socketPath_(netext::socketPath()) {}

NetextClient::~NetextClient() {
    // Nobody is left to answer: drop the callbacks without calling them.
    pending_.clear();
    queued_.clear();
}

void NetextClient::setDaemonProgram(QString program, QStringList arguments) {
    daemonProgram_ = std::move(program);
    daemonArgs_ = std::move(arguments);
}

// The override is returned without a check that it exists, and a variable set to nothing counts as
// unset. An empty result reaches tryConnect() as "do not start one".
QString NetextClient::defaultDaemonProgram() {
    const QString forced = qEnvironmentVariable("NIMBARA_NETEXTD");
    if (forced == QLatin1String("none")) return {};  // never start one (tests)
    if (!forced.isEmpty()) return forced;
    const QString sibling = QCoreApplication::applicationDirPath() + QStringLiteral("/nimbara-netextd");
    if (QFileInfo(sibling).isExecutable()) return sibling;
    return QStandardPaths::findExecutable(QStringLiteral("nimbara-netextd"));
}

QString NetextClient::approvalProgram() {
    const QString name = QStringLiteral("nimbara-netext-approval");
    const QString forced = qEnvironmentVariable("NIMBARA_NETEXT_APPROVAL");
    if (forced == QLatin1String("none")) return {};
    if (!forced.isEmpty()) return forced;
    const QString sibling = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    if (QFileInfo(sibling).isExecutable()) return sibling;
    // Covers a daemon found through its override or on PATH, in a directory other than this
    // program's.
    if (const QString daemon = defaultDaemonProgram(); !daemon.isEmpty()) {
        const QString besideDaemon = QFileInfo(daemon).absolutePath() + QLatin1Char('/') + name;
        if (QFileInfo(besideDaemon).isExecutable()) return besideDaemon;
    }
    return QStandardPaths::findExecutable(name);
}

bool NetextClient::openApprovalWindow(const std::string& socketPath) {
    const QString program = approvalProgram();
    if (program.isEmpty()) return false;
    QProcess window;
    window.setProgram(program);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child gets the socket path through its environment, on top of a copy of this process's
    // own variables.
    env.insert(QString::fromLatin1(kEnvSocket), QString::fromStdString(socketPath));
    window.setProcessEnvironment(env);
    window.setStandardInputFile(QProcess::nullDevice());
    window.setStandardOutputFile(QProcess::nullDevice());
    window.setStandardErrorFile(QProcess::nullDevice());
    return window.startDetached();
}

// An open socket is not enough: until the hello is answered, ready_ is false and new requests must
// queue behind it.
bool NetextClient::isConnected() const { return connection_ && connection_->isOpen() && ready_; }

std::optional<int> NetextClient::cachedStatus(const QString& configurationId) const {
    const auto it = statuses_.constFind(configurationId);
    if (it == statuses_.constEnd()) return std::nullopt;
    return *it;
}

// A status learnt from an answer is a change like one from an event.
void NetextClient::noteStatus(const QString& configurationId, int status) { report(configurationId, status); }

// The entry is stored before anything is sent, and its timer starts at once, so time spent
// connecting counts against the limit. With the defaults, -1 gives 20000 ms, 500 gives 500 ms, and
// 0 starts no timer and leaves p.timer at 0. "op" and "id" are set last and replace such keys in
// the arguments.
void NetextClient::request(const QString& op, Json arguments, Callback callback, EventCallback onEvent, int timeoutMs) {
    const qint64 id = nextId_++;
    Json message = arguments.is_object() ? std::move(arguments) : Json::object();
    message["op"] = op.toStdString();
    message["id"] = id;
    Pending p{op, std::move(message), std::move(callback), std::move(onEvent), 0};
    const int limit = timeoutMs < 0 ? timeoutMs_ : timeoutMs;
    p.timer = limit > 0 ? startTimer(limit) : 0;
    pending_.insert(id, std::move(p));
    if (isConnected()) {
        connection_->send(pending_[id].message);
        return;
    }
    // Only the id is queued; the message stays in pending_, where a time-out can still remove it.
    queued_.push_back(id);
    // From the event loop, so a failure is never answered inside request().
    QTimer::singleShot(0, this, [this] { ensureConnection(); });
}

void NetextClient::ensureConnection() {
    // Several requests made in one turn each schedule this call, but only the first begins a
    // round. connecting_ stays set until the hello is answered, the attempt fails or the
    // connection closes.
    if (connecting_ || isConnected()) return;
    connecting_ = true;
    daemonStarted_ = false;
    // One deadline covers all retries of the round: at the default 5000 ms with 50 ms pauses, that
    // is at most about 100 attempts.
    connectDeadline_ = monotonicNowMs() + startupWaitMs_;
    tryConnect();
}

void NetextClient::tryConnect() {
    if (socketPath_.empty()) {
        connecting_ = false;
        return failAll(Error{kIpcErrorDomain, kIpcUnavailable, std::string("The VPN service is not available: ") + kNoSocketPath});
    }
    QString why;
    int err = 0;
    auto connection = FrameConnection::connectTo(socketPath_, &why, &err);
    if (connection) return onConnected(std::move(connection));
    // ENOENT means there is no socket file, ECONNREFUSED a file with no listener behind it. Other
    // errors, such as a lack of permission, would not be cured by starting a daemon, so they fail
    // the round at once.
    const bool nobodyThere = err == ENOENT || err == ECONNREFUSED;
    if (nobodyThere && !daemonStarted_ && !daemonProgram_.isEmpty()) {
        daemonStarted_ = true;
        // Detached: the daemon (and the tunnel it runs) outlives this process, so it
        // must not hold this process's standard streams (a caller reading them would
        // never see them end).
        QProcess daemon;
        daemon.setProgram(daemonProgram_);
        daemon.setArguments(daemonArgs_);
        daemon.setStandardInputFile(QProcess::nullDevice());
        daemon.setStandardOutputFile(QProcess::nullDevice());
        daemon.setStandardErrorFile(QProcess::nullDevice());
        if (!daemon.startDetached())
            qCWarning(lcFrames).noquote() << "cannot start" << daemonProgram_;
    }
    // Polls while the new daemon sets up its socket. If none was started there is nothing to wait
    // for, and the requests fail straight away.
    if (nobodyThere && daemonStarted_ && monotonicNowMs() < connectDeadline_) {
        QTimer::singleShot(50, this, [this] { tryConnect(); });
        return;
    }
    connecting_ = false;
    failAll(Error{kIpcErrorDomain, kIpcUnavailable, "The VPN service is not available: " + why.toStdString()});
}

// The handlers are attached before the first send so that no answer or close is missed. The hello
// goes first and the watch follows without waiting for its reply; ready_ is still false, so
// ordinary requests stay queued.
void NetextClient::onConnected(std::unique_ptr<FrameConnection> connection) {
    connection_ = std::move(connection);
    connect(connection_.get(), &FrameConnection::received, this, [this](const Json& m) { onMessage(m); });
    connect(connection_.get(), &FrameConnection::closed, this, [this](const QString& reason) { onClosed(reason); });
    Json hello{{"op", "hello"}, {"id", kHelloId}, {"version", kProtocolVersion}};
    if (role_ == Role::App) {
        hello["role"] = kRoleApp;
        hello["app"] = appId_.toStdString();
    } else {
        hello["role"] = kRoleControl;
    }
    connection_->send(hello);
    connection_->send(Json{{"op", "watch"}, {"id", kWatchId}});
    // After the requests waiting for this connection, as the daemon answers in order.
    resyncOnConnect_ = !statuses_.isEmpty();
}

// An integer "reply" marks an answer, and anything else must carry a string "event" or is ignored.
// Answers to the client's own ids are handled here, while positive ids go to finish().
void NetextClient::onMessage(const Json& m) {
    if (const auto r = m.find("reply"); r != m.end() && r->is_number_integer()) {
        const qint64 id = r->get<qint64>();
        Result result;
        result.ok = flag(m, "ok");
        if (result.ok) {
            result.value = m;
        } else {
            // A refusal without a readable error still has to give the caller one, so a generic
            // error takes its place.
            result.error = Error::fromJson(m.value("error", Json()))
                               .value_or(Error{kIpcErrorDomain, kIpcMalformedRequest, "malformed reply"});
        }
        if (id == kHelloId) {
            connecting_ = false;
            if (!result.ok) {
                connection_->close(QStringLiteral("hello refused"));
                return;
            }
            ready_ = true;
            // Sent in the order they were requested. The contains() test matters because
            // operator[] on a missing id would insert an empty entry.
            auto waiting = std::move(queued_);
            queued_.clear();
            for (qint64 q : waiting)
                if (pending_.contains(q)) connection_->send(pending_[q].message);
            if (std::exchange(resyncOnConnect_, false)) connection_->send(Json{{"op", "loadAll"}, {"id", kResyncId}});
            return;
        }
        if (id == kResyncId) {
            if (result.ok) resynchronize(result.value.value("configurations", Json::array()));
            return;
        }
        // The reply to the watch request (-1) ends here, as no callback belongs to it.
        if (id < 0) return;
        finish(id, result);
        return;
    }
    const auto ev = m.find("event");
    if (ev == m.end() || !ev->is_string()) return;
    if (*ev == "status") {
        const auto cfg = m.find("configuration");
        const auto st = m.find("status");
        if (cfg == m.end() || !cfg->is_string() || st == m.end() || !st->is_number_integer()) return;
        const QString id = QString::fromStdString(cfg->get<std::string>());
        const int status = int(st->get<qint64>());
        // Stored before the signal, so a slot that calls cachedStatus() sees the new value. Unlike
        // report(), this path also emits when the status repeats the last one.
        statuses_.insert(id, status);
        emit statusChanged(id, status);
        return;
    }
    // An event naming a request goes to that request's handler or nowhere: if the request has
    // finished or has no handler, it is dropped and not passed to eventReceived().
    if (const auto req = m.find("request"); req != m.end() && req->is_number_integer()) {
        const auto it = pending_.find(req->get<qint64>());
        if (it != pending_.end() && it->onEvent) {
            auto onEvent = it->onEvent;  // the callback may finish the request
            onEvent(m);
        }
        return;
    }
    emit eventReceived(m);
}

void NetextClient::onClosed(const QString& reason) {
    // Remembered before the reset, because a connection that closes during the hello fails its
    // requests but was never established, so it emits no connectionLost() and changes no status.
    const bool wasReady = ready_;
    ready_ = false;
    connecting_ = false;
    // This runs inside a signal of the connection itself, so deleting it directly would destroy
    // the sender while it is still emitting. Releasing it first also leaves connection_ null for
    // the callbacks below.
    if (connection_) connection_.release()->deleteLater();
    failAll(Error{kIpcErrorDomain, kIpcConnectionLost, "The connection to the VPN service was lost: " + reason.toStdString()});
    if (!wasReady) return;
    emit connectionLost();
    // No tunnel outlives the service; what it says once it is back is read on the next connection.
    const auto ids = statuses_.keys();
    // Walks a copy of the keys, since report() writes to statuses_ and its slots may do so too;
    // the value is therefore looked up afresh each time.
    for (const QString& id : ids) {
        const int status = statuses_.value(id);
        if (status != kStatusInvalid && status != kStatusDisconnected) report(id, kStatusDisconnected);
    }
}

void NetextClient::report(const QString& configurationId, int status) {
    // The default of -1 stands for "nothing known", so a first status of 0 still counts as a
    // change.
    if (statuses_.value(configurationId, -1) == status) return;
    statuses_.insert(configurationId, status);
    emit statusChanged(configurationId, status);
}

// The new list is collected in full before anything is reported. If A and B were both 3 and the
// answer holds only A with 1, B is reported as invalid first, then A as 1; an A still at 3 would
// be reported not at all.
void NetextClient::resynchronize(const Json& configurations) {
    QHash<QString, int> now;
    if (configurations.is_array())
        for (const Json& c : configurations) {
            const auto id = c.find("id");
            const auto status = c.find("status");
            if (!c.is_object() || id == c.end() || !id->is_string() || status == c.end() || !status->is_number_integer()) continue;
            now.insert(QString::fromStdString(id->get<std::string>()), int(status->get<qint64>()));
        }
    // A configuration that is gone reads as invalid, as the service answers for one it does not know.
    const auto known = statuses_.keys();
    for (const QString& id : known)
        if (!now.contains(id)) report(id, kStatusInvalid);
    for (auto it = now.cbegin(); it != now.cend(); ++it) report(it.key(), it.value());
}

void NetextClient::disconnectFromDaemon() {
    if (connection_) connection_->close(QStringLiteral("closed by the application"));
}

void NetextClient::failAll(const Error& error) {
    // The queue is emptied and the ids are copied before any callback runs. A callback may call
    // request() again, and that new request must survive this loop and wait for the next attempt.
    queued_.clear();
    const auto ids = pending_.keys();
    for (qint64 id : ids) finish(id, Result{false, {}, error});
}

// The entry leaves pending_ before its callback runs, so a callback that re-enters the client
// cannot have it answered twice or invalidate the iterator in use. An unknown id, such as a reply
// arriving after the time-out, is ignored.
void NetextClient::finish(qint64 id, const Result& result) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    Pending p = std::move(*it);
    pending_.erase(it);
    if (p.timer) killTimer(p.timer);
    if (p.callback) p.callback(result);
}

void NetextClient::timerEvent(QTimerEvent* event) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->timer != event->timerId()) continue;
        const qint64 id = it.key();
        const std::string op = it->op.toStdString();
        // Without this, a request that timed out while waiting would keep its id in the queue for
        // the next connection.
        std::erase(queued_, id);
        finish(id, Result{false, {}, Error{kIpcErrorDomain, kIpcTimedOut, "The VPN service did not answer " + op + " in time"}});
        return;
    }
    // QObject timers repeat, so one that belongs to no request has to be stopped here or it would
    // keep firing.
    killTimer(event->timerId());
}

}  // namespace nimbara::netext
