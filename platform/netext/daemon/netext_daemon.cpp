/*
 * Serves VPN configurations, tunnel sessions and extension activations over a private Unix socket,
 * driven by one Qt event loop. A connection becomes a Peer, earns a role with its hello, and
 * dispatch() then passes its frames to the application, control or provider code. start() creates
 * a Session, launchProvider() runs the extension's program, and that program connects back with a
 * one-time token that joins its Peer to the Session until endSession(). activate() checks an
 * extension bundle and leaves an Activation waiting for the application or the user, until
 * finishActivation() settles it. Callbacks can end sessions, so pointers are looked up again after
 * them.
 */
#include "platform/netext/daemon/netext_daemon.h"

#include "platform/atomicfile/atomic_file_qt.h"
#include "platform/netext/client/frame_connection.h"
#include "platform/json/json_nesting.h"
#include "platform/netext/daemon/request_fields.h"
#include "platform/netext/peer_credentials.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

Q_LOGGING_CATEGORY(lcDaemon, "nimbara.netextd")

namespace nimbara::netext {

using Json = nlohmann::ordered_json;

// One connection of whatever role. peers_ owns it under its own address, and onPeerClosed()
// removes it. `session` and Session::provider point at each other and have to be cleared together.
struct NetextDaemon::Peer {
    std::unique_ptr<FrameConnection> connection;
    // Dropped when the hello is accepted; if it fires before that, the connection is closed.
    std::unique_ptr<QTimer> helloDeadline;
    QString role;  // empty until hello
    QString app;
    bool watching = false;  // app: status events; control: activation changes
    pid_t pid = 0;
    Session* session = nullptr;  // provider peers
    // Equals the number of forwardedFor entries that name this peer over all sessions.
    // takeWaiter() lowers it, and it is compared with kMaxForwardedPerPeer before another message
    // is passed on.
    int forwarded = 0;           // its messages waiting for a provider's answer
};

// One run of a tunnel, from an accepted start to endSession(). sessions_ keeps it by configuration
// id, so a configuration has at most one. Later callbacks search for it by id again, since it may
// have been freed in the meantime.
struct NetextDaemon::Session {
    QString app;
    QString id;
    // Passed to the provider with startTunnel; null when the start brought no options.
    Json options;
    // A child of the daemon object, not owned by the session, because endSession() lets it live on
    // for a while so that the program can exit by itself.
    QProcess* process = nullptr;
    QByteArray token;  // consumed by the provider's hello
    Peer* provider = nullptr;
    // Numbers the daemon's messages to this provider. It begins at 1 because sendToProvider()
    // returns 0 for "not sent".
    qint64 nextId = 1;
    std::map<qint64, std::function<void(const Json&)>> waiting;  // our requests to the provider
    // Its keys are a subset of those in `waiting`; takeWaiter() removes both entries together.
    std::map<qint64, Peer*> forwardedFor;                        // those that carry a peer's message
    // One timer serves all phases: starting it again replaces the earlier deadline.
    QTimer* timer = nullptr;                                     // connect, start or stop deadline
    // `stopping` means that a stop was accepted and its outcome is awaited; `ended` means that
    // endSession() has begun and must not run a second time.
    bool stopping = false;
    bool ended = false;
    // Remembered for a provider that connects only after the stop was asked for; providerHello()
    // then passes it on.
    int stopReason = kStopUserInitiated;
};

// A request that passed the checks of activate() and now waits for an answer. `key` is the
// daemon's own number and the key in activations_, while `requestId` is the number the application
// chose for its request. `requester` becomes null by itself once the connection object is
// destroyed.
struct NetextDaemon::Activation {
    qint64 key = 0;
    QPointer<FrameConnection> requester;
    Reply reply;
    qint64 requestId = 0;
    QString identifier;
    QString bundlePath;
    QString executable;
    QString shortVersion;
    QString buildVersion;
    QString displayName;
    QString app;              // who asked (the hello's application id)
    QString applicationPath;  // the application bundle that holds the extension
    // Replace waits for the application to say whether the active version may be replaced,
    // Approval waits for the user. decide() passes over those still in Replace.
    enum class Stage { Replace, Approval } stage = Stage::Approval;
};

namespace {

// For JSON whose shape is not assured, such as a bundle's information file. An absent field,
// another type or a value that is no object all give an empty text, so callers need only test for
// empty.
QString text(const Json& j, const char* key) {
    if (!j.is_object()) return {};
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A provider's reply: ok only for {"ok": true}.
bool replyOk(const Json& r) {
    const auto it = r.find("ok");
    return it != r.end() && it->is_boolean() && it->get<bool>();
}

// Empty both when there is no error and when it cannot be read; callers supply their own with
// value_or().
std::optional<Error> replyError(const Json& r) {
    const auto it = r.find("error");
    return it == r.end() ? std::nullopt : Error::fromJson(*it);
}

// Nobody but this user (or root) can change the program, or any folder between it and
// its application bundle: otherwise another user could swap what the daemon launches.
bool heldByThisUser(const QString& canonicalProgram, const QString& canonicalApplication) {
    QString path = canonicalProgram;
    // Climbs from the program to the application and checks each step, the application included.
    // For the program /opt/A/Contents/x in /opt/A it looks at x, then Contents, then A, and
    // returns true there.
    for (;;) {
        struct stat st {};
        // lstat() examines the entry itself. If a link has taken the place of a path component
        // since it was resolved, its own mode, 0777 on Linux, makes the next test refuse it.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
        if ((st.st_uid != ::getuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
        if (path == canonicalApplication) return true;
        const QString up = QFileInfo(path).path();
        // Reaching the root, or a path shorter than the application's, means that the program does
        // not lie below it; the answer is then no.
        if (up == path || up.size() < canonicalApplication.size()) return false;
        path = up;
    }
}

// The added slash keeps out a neighbour with the same beginning: /opt/App2/x does not start with
// /opt/App/. An empty folder, which canonicalFilePath() gives for a missing path, would otherwise
// hold each absolute path.
bool within(const QString& canonicalPath, const QString& canonicalFolder) {
    return !canonicalFolder.isEmpty() && canonicalPath.startsWith(canonicalFolder + QLatin1Char('/'));
}

Error vpnError(int code, const std::string& message) { return Error{kVpnErrorDomain, code, message}; }

// Messages of one peer that may wait for a provider's answer at a time.
constexpr int kMaxForwardedPerPeer = 32;
Error ipcError(int code, const std::string& message) { return Error{kIpcErrorDomain, code, message}; }

// Makes `path` a private directory of ours: created 0700, owned by us, not a symlink.
bool privateDirectory(const QString& path, QString* why) {
    const QByteArray native = QFile::encodeName(path);
    // mkdir() comes first because it sets the private mode from the beginning. EEXIST is no
    // failure yet; the checks below judge what is there.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        // A parent is missing: mkpath() creates the whole chain, and the second call then meets
        // EEXIST, checks the owner and narrows the mode.
        if (errno == ENOENT && QDir().mkpath(path)) return privateDirectory(path, why);
        *why = QStringLiteral("cannot create ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st {};
    // lstat() does not follow links, so a link to a directory fails S_ISDIR and is refused.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        *why = path + QStringLiteral(" is not a directory of this user");
        return false;
    }
    // A shared folder such as /tmp is not ours to close, even where we own it (as root).
    if (st.st_mode & S_ISVTX) {
        *why = path + QStringLiteral(" is a shared directory; the daemon needs one of its own");
        return false;
    }
    // Ownership is established by now, so an existing directory with mode 0755, say, is narrowed
    // to 0700 rather than refused.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        *why = QStringLiteral("cannot make ") + path + QStringLiteral(" private");
        return false;
    }
    return true;
}

// 32 bytes from the system's random source, filled as eight 32-bit words and returned as 64 hex
// digits, a form that fits both an environment variable and a JSON text.
QByteArray newToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return bytes.toHex();
}

// Goes through all bytes even after a difference, so the time taken does not tell how many leading
// characters were right. Only a different length returns early, and a token's length is fixed at
// 64.
bool constantTimeEqual(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

// Roots that are given replace the defaults and are not added to them; only an empty list brings
// the defaults in.
NetextDaemon::NetextDaemon(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    if (options_.installRoots.isEmpty()) options_.installRoots = defaultInstallRoots();
    stateFile_ = options_.stateDir + QStringLiteral("/state.json");
}

// The order matters: the notifier goes before the descriptor it watches, and the lock goes last,
// so that no new daemon can take over the socket path while this one still unlinks it and kills
// its providers.
NetextDaemon::~NetextDaemon() {
    acceptNotifier_.reset();
    releaseReserve();
    // listen() opens this descriptor only after it has the lock, so a daemon turned away by the
    // lock does not unlink the socket of the one that runs.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(options_.socketPath.c_str());
    }
    for (auto& [id, s] : sessions_)
        if (s->process) {
            // Cut off first: the finished handler would call endSession(), which erases from
            // sessions_ while this loop walks over it.
            s->process->disconnect(this);
            s->process->kill();
            s->process->waitForFinished(2000);
        }
    if (lockFd_ >= 0) ::close(lockFd_);
}

// With the home /home/u and no XDG_DATA_HOME the last entry is
// /home/u/.local/share/nimbara/Applications. The folders need not exist; insideInstallRoot() lets
// a missing one match nothing.
QStringList NetextDaemon::defaultInstallRoots() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
    return {QStringLiteral("/opt"), QStringLiteral("/usr"), QDir::homePath() + QStringLiteral("/Applications"),
            data + QStringLiteral("/nimbara/Applications")};
}

bool NetextDaemon::listen(QString* why) {
    if (!privateDirectory(options_.stateDir, why)) return false;
    removeStaleTemporaryFiles(stateFile_);
    QString loadWhy;
    QStringList setAside;
    // An unreadable state does not keep the daemon from starting. It goes on with what load() left
    // in state_, and the two results decide below whether a copy is put aside.
    const bool readable = state_.load(stateFile_, &loadWhy, &setAside);
    if (!readable) qCWarning(lcDaemon).noquote() << "state file unreadable, starting without it:" << loadWhy;
    for (const QString& line : setAside) qCWarning(lcDaemon).noquote() << "state file: set aside" << line;
    if (!readable || !setAside.isEmpty()) {
        // What could not be read is kept beside the state for a person to look at; the
        // rest is written back at once, so the next start reads a clean file.
        QFile original(stateFile_);
        const QString aside = stateFile_ + QStringLiteral(".set-aside");
        // The copy is the whole original, not just the bad entries, so the positions named in the
        // log lines can be found in it.
        if (original.open(QIODevice::ReadOnly)) {
            const QString failed = writeFileAtomically(aside, original.readAll());
            if (failed.isEmpty())
                qCWarning(lcDaemon).noquote() << "the unread state file is kept as" << aside;
            else
                qCWarning(lcDaemon).noquote() << "cannot keep the unread state file:" << failed;
        }
        // Has to follow the copy, because this overwrites the original file.
        persist();
    }
    // No tunnel survives the daemon: every enabled configuration starts disconnected.
    for (const auto& c : state_.configurations) statuses_.insert(c.id(), c.enabled() ? kStatusDisconnected : kStatusInvalid);

    // privateDirectory() turns away directories with the sticky bit, so a socket path directly in
    // /tmp is refused here.
    const QString dir = QString::fromStdString(socketDirectory(options_.socketPath));
    if (!privateDirectory(dir, why)) return false;

    // One daemon per socket: the lock is held for the life of the process.
    const QByteArray lockPath = QFile::encodeName(dir + QStringLiteral("/netextd.lock"));
    // O_CLOEXEC matters for more than tidiness: an flock() lock belongs to the open file, and a
    // provider that inherited the descriptor would keep the lock held after the daemon's end.
    // O_NOFOLLOW refuses a link in place of the lock file.
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // LOCK_NB fails at once instead of waiting for the other daemon to end. The kernel drops the
    // lock when its holder dies, so a leftover lock file blocks nobody.
    if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        *why = QStringLiteral("another nimbara-netextd serves ") + QString::fromStdString(options_.socketPath);
        return false;
    }

    sockaddr_un addr{};
    // sun_path has to hold the path and its terminating zero. On Linux it has 108 bytes, so 107
    // characters fit and 108 are refused; without this test the memcpy() below would write past
    // the end.
    if (options_.socketPath.size() >= sizeof addr.sun_path) {
        *why = QStringLiteral("socket path too long");
        return false;
    }
    ::unlink(options_.socketPath.c_str());  // a stale socket of a daemon that died
    // Non-blocking, since onAccept() calls accept4() until nothing is queued and would otherwise
    // hang the event loop on the last call.
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, options_.socketPath.c_str(), options_.socketPath.size() + 1);
    // With this mask bind() creates the socket file as 0600, so there is no moment before the
    // chmod() in which it is open to others. The mask applies to the whole process and is
    // therefore put back right after.
    const mode_t old = ::umask(0177);
    const int bound = ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::chmod(options_.socketPath.c_str(), 0600) != 0 || ::listen(listenFd_, 64) != 0) {
        *why = QStringLiteral("cannot listen on ") + QString::fromStdString(options_.socketPath) + QStringLiteral(": ") +
               QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Taken before connections are accepted, so that pauseAccepting() has descriptors to give back
    // when they run out.
    holdReserve();
    acceptNotifier_ = std::make_unique<QSocketNotifier>(listenFd_, QSocketNotifier::Read);
    connect(acceptNotifier_.get(), &QSocketNotifier::activated, this, [this] { onAccept(); });
    qCInfo(lcDaemon).noquote() << "listening on" << QString::fromStdString(options_.socketPath)
                               << (options_.testMode ? "(test mode)" : "");
    return true;
}

// endSession() erases from sessions_, so the pointers are collected before the first call. No
// error is recorded, as the daemon's own end is no failure of a tunnel.
void NetextDaemon::shutdown() {
    std::vector<Session*> running;
    for (auto& [id, s] : sessions_) running.push_back(s.get());
    for (Session* s : running) endSession(s, std::nullopt);
}

// Writes the complete state. A failure is logged here and returned; the save and remove requests
// act on it by undoing their change, while other callers go on with what is in memory.
bool NetextDaemon::persist() {
    QString why;
    if (state_.save(stateFile_, &why)) return true;
    qCWarning(lcDaemon).noquote() << "cannot save state:" << why;
    return false;
}

// ---- connections -------------------------------------------------------------------

void NetextDaemon::onAccept() {
    // Takes all queued connections in one go. When the queue is empty accept4() fails with EAGAIN,
    // which no test below names, and the function returns.
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Both concern this one attempt only; the next connection in the queue may be fine.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // The waiting connection stays queued and the socket stays readable: accepting
            // again at once would spin until a descriptor is free.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pauseAccepting();
            return;
        }
        // The file mode is one barrier, the user id that the kernel reports for the peer is the
        // second. An id that cannot be read is handed on as empty and logged as unknown.
        const auto uid = peerUid(fd);
        if (!peerAllowed(uid, ::getuid())) {
            qCWarning(lcDaemon).noquote() << "refusing a connection from uid"
                                          << (uid ? QString::number(*uid) : QStringLiteral("unknown"));
            ::close(fd);
            continue;
        }
        serve(fd);
    }
}

// Stops watching the listening socket and frees the reserve, so that work already under way, such
// as saving the state or launching a provider, can still get descriptors. While accepting is
// paused a second call does nothing.
void NetextDaemon::pauseAccepting() {
    if (!acceptNotifier_ || !acceptNotifier_->isEnabled()) return;
    qCWarning(lcDaemon).noquote() << "no descriptor left for a new connection:" << QString::fromLocal8Bit(std::strerror(errno))
                                  << "; accepting pauses";
    acceptNotifier_->setEnabled(false);
    releaseReserve();
    // Made at the first shortage and used again for later ones.
    if (!acceptResume_) {
        acceptResume_ = new QTimer(this);
        acceptResume_->setSingleShot(true);
        connect(acceptResume_, &QTimer::timeout, this, [this] { resumeAccepting(); });
    }
    acceptResume_->start(250);  // or sooner, when a connection closes
}

// Accepting starts again only with the reserve back in hand; until then it tries again.
void NetextDaemon::resumeAccepting() {
    // Called by the timer and by onPeerClosed(), so it often finds accepting already on and
    // returns.
    if (!acceptNotifier_ || acceptNotifier_->isEnabled()) return;
    if (holdReserve()) {
        acceptNotifier_->setEnabled(true);
    } else if (acceptResume_) {
        acceptResume_->start(250);
    }
}

// Opens /dev/null until four descriptors are held. After a failure it keeps what it has, so a
// later call opens only the rest: with two in hand, two more.
bool NetextDaemon::holdReserve() {
    constexpr std::size_t kReserved = 4;
    while (reserve_.size() < kReserved) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        reserve_.push_back(fd);
    }
    return true;
}

void NetextDaemon::releaseReserve() {
    for (int fd : reserve_) ::close(fd);
    reserve_.clear();
}

// A closed peer stays in peers_ until its closed signal has been handled, hence the isOpen() test.
// An empty role counts the connections that have not said hello.
int NetextDaemon::connectionsOfRole(const QString& role) const {
    int n = 0;
    for (const auto& [p, peer] : peers_)
        if (peer->role == role && peer->connection->isOpen()) ++n;
    return n;
}

// Takes over the descriptor: it is closed here on refusal and otherwise handed to the
// FrameConnection.
void NetextDaemon::serve(int fd) {
    auto peer = std::make_unique<Peer>();
    peer->pid = peerPid(fd).value_or(0);
    // Connections without a hello have a limit of their own, so they do not use up the places of a
    // role.
    if (connectionsOfRole(QString()) >= connectionsPerRole_) {
        qCWarning(lcDaemon).noquote() << "refusing a connection from pid" << peer->pid << ":" << connectionsPerRole_
                                      << "connections have not said hello yet";
        ::close(fd);
        return;
    }
    peer->connection = std::make_unique<FrameConnection>(fd, QStringLiteral("from pid %1").arg(peer->pid));
    // The same budget object is given to each connection, so the "limits" hook can change the
    // limit for all of them by changing that object.
    peer->connection->setReadBudget(readBudget_);
    peer->connection->setFrameTimeLimitMs(frameMs_);
    // Who has not said who it is gets little room and little time.
    peer->connection->setMaxFrameBytes(kMaxHelloFrameBytes);
    peer->connection->setMaxPendingOutputBytes(unreadCapBytes_);
    // Moving the unique_ptr into peers_ does not move the Peer, so this pointer stays good for the
    // callbacks and as the map's key.
    Peer* p = peer.get();
    peer->helloDeadline = std::make_unique<QTimer>();
    peer->helloDeadline->setSingleShot(true);
    // The address is looked up before it is used, and a role means that the hello came in time.
    connect(peer->helloDeadline.get(), &QTimer::timeout, this, [this, p] {
        if (!peers_.count(p) || !p->role.isEmpty()) return;
        qCWarning(lcDaemon).noquote() << "closing connection" << p->connection->label() << ": no hello within"
                                      << helloMs_ << "ms";
        p->connection->close(QStringLiteral("no hello"));
    });
    peer->helloDeadline->start(helloMs_);
    connect(p->connection.get(), &FrameConnection::received, this, [this, p](const Json& m) { onMessage(p, m); });
    connect(p->connection.get(), &FrameConnection::closed, this, [this, p] { onPeerClosed(p); });
    peers_.emplace(p, std::move(peer));
}

// Detaches the peer from all that refers to it, its activations, its forwarded messages and its
// session, before it is destroyed.
void NetextDaemon::onPeerClosed(Peer* peer) {
    auto it = peers_.find(peer);
    if (it == peers_.end()) return;
    resumeAccepting();  // a descriptor is free
    // Its activations have nobody left to answer: they end, and leave the approval list.
    bool ended = false;
    for (auto a = activations_.begin(); a != activations_.end();) {
        if (a->second->requester == peer->connection.get()) {
            qCInfo(lcDaemon).noquote() << "activation of" << a->second->identifier << "ends: its application went away";
            a = activations_.erase(a);
            ended = true;
        } else {
            ++a;
        }
    }
    if (ended) activationsChanged();
    // Its messages still waiting for a provider have nobody to answer either.
    for (auto& [cfg, s] : sessions_) {
        // Collected first, because takeWaiter() erases from forwardedFor. The callbacks it returns
        // are dropped uncalled, and a later answer from the provider finds no waiter and is
        // ignored.
        std::vector<qint64> mine;
        for (const auto& [rid, owner] : s->forwardedFor)
            if (owner == peer) mine.push_back(rid);
        for (qint64 rid : mine) takeWaiter(s.get(), rid);
        if (!mine.empty())
            qCInfo(lcDaemon).noquote() << mine.size() << "messages for the provider of" << cfg
                                       << "end: their application went away";
    }
    if (Session* s = peer->session) {
        const QString id = s->id;
        // Both directions are cut before the callbacks run, so one that ends the session finds no
        // provider and does not touch this connection.
        s->provider = nullptr;
        peer->session = nullptr;
        failWaiters(s, "the provider went away");
        // A reply can end the session (a stop's does, when the provider exits with it).
        const auto still = sessions_.find(id);
        // After failWaiters() the session may be freed, so `s` is only compared as an address
        // until the map confirms that it is still there.
        if (still != sessions_.end() && still->second.get() == s && !s->ended) {
            // During a stop the provider is expected to leave, so no error is recorded; at any
            // other time its leaving is one.
            const bool clean = s->stopping;
            endSession(s, clean ? std::nullopt
                                : std::optional<Error>(Error{kConnectionErrorDomain, kConnectionProviderExited,
                                                             "The tunnel provider exited unexpectedly"}));
        }
        // The callbacks and the end of the session ran other code, so the iterator from the top is
        // not relied on.
        it = peers_.find(peer);
        if (it == peers_.end()) return;
    }
    auto owned = std::move(it->second);
    peers_.erase(it);
    // This runs inside a signal of that very connection. Deleting it directly would destroy an
    // object that is still on the call stack, so it is left to the event loop.
    owned->connection.release()->deleteLater();
}

// Catches what the handlers throw, as an exception must not travel into Qt's event loop. The
// request gets an error reply if its id can be read, and the connection is closed either way.
void NetextDaemon::onMessage(Peer* peer, const Json& m) {
    // A request the daemon cannot read ends only its own connection.
    const auto op = m.find("op");
    const QString name = op != m.end() && op->is_string() ? QString::fromStdString(op->get<std::string>()) : QString();
    const auto id = m.find("id");
    auto refuse = [&](const QString& why) {
        // The handler may have closed the connection before it threw; then nothing more is sent.
        if (!peer->connection->isOpen()) return;
        if (id != m.end() && id->is_number_integer())
            peer->connection->send(Json{{"reply", id->get<qint64>()},
                                        {"ok", false},
                                        {"error", ipcError(kIpcMalformedRequest, why.toStdString()).toJson()}});
        peer->connection->close(QStringLiteral("malformed request"));
    };
    try {
        dispatch(peer, m);
    } catch (const MalformedRequest& e) {
        const QString why = QString::fromUtf8(e.what());
        qCWarning(lcDaemon).noquote() << "closing connection" << peer->connection->label() << ": malformed request"
                                      << name << ":" << why;
        refuse(why);
    } catch (const std::exception& e) {
        // A field read without its type check: a fault of the daemon, not of the peer.
        qCCritical(lcDaemon).noquote() << "closing connection" << peer->connection->label() << ": a request"
                                       << name << "the daemon could not read:" << QString::fromUtf8(e.what());
        refuse(QStringLiteral("the request could not be read"));
    }
}

// Routes a frame by the peer's role. Before a role is set only a hello is accepted. Provider
// frames branch off early, because they may be replies, which carry no "op" and would fail the
// request check below.
void NetextDaemon::dispatch(Peer* peer, const Json& m) {
    if (peer->role.isEmpty()) {
        const auto op = m.find("op");
        const auto id = m.find("id");
        // Comparing the JSON value with "hello" is false for anything that is no text, so no type
        // check is needed first.
        if (op == m.end() || *op != "hello" || id == m.end() || !id->is_number_integer()) {
            qCWarning(lcDaemon).noquote() << "closing connection" << peer->connection->label() << ": no hello first";
            peer->connection->close(QStringLiteral("no hello"));
            return;
        }
        hello(peer, id->get<qint64>(), m);
        return;
    }
    if (peer->role == QLatin1String(kRoleProvider)) {
        // The session is gone when it has ended while its connection is still closing; such late
        // frames are dropped.
        if (peer->session) providerMessage(peer->session, m);
        return;
    }
    const auto op = m.find("op");
    const auto id = m.find("id");
    if (op == m.end() || !op->is_string() || id == m.end() || !id->is_number_integer()) {
        qCWarning(lcDaemon).noquote() << "closing connection" << peer->connection->label() << ": not a request";
        peer->connection->close(QStringLiteral("not a request"));
        return;
    }
    const QString name = QString::fromStdString(op->get<std::string>());
    const qint64 requestId = id->get<qint64>();
    // Made before the injected failures are looked at, so a delay set for the same operation holds
    // back a failure too.
    Reply reply = replier(peer, requestId, name);
    // The test hook works before the request is carried out, so a failed request changes nothing.
    // With a count of 2 the next two requests of that name fail and the third one runs.
    if (auto f = failNext_.find(name); f != failNext_.end() && f->second.count > 0) {
        --f->second.count;
        return reply(f->second.error, {});
    }
    if (peer->role == QLatin1String(kRoleControl)) return controlRequest(peer, name, m, reply);
    appRequest(peer, name, requestId, m, reply);
}

// Builds the function that answers one request. An activation keeps it until the user decides, so
// it holds the connection weakly and sends nothing once that is gone.
NetextDaemon::Reply NetextDaemon::replier(Peer* peer, qint64 id, const QString& op) {
    QPointer<FrameConnection> to(peer->connection.get());
    int delayMs = 0;
    // A delay is used up when the request comes in, not when it is answered.
    if (auto d = delays_.find(op); d != delays_.end() && d->second.count > 0) {
        --d->second.count;
        delayMs = d->second.ms;
    }
    // Copies of the returned function share this flag through the pointer, so only the first
    // answer of any copy is sent.
    auto answered = std::make_shared<bool>(false);
    return [this, to, id, op, delayMs, answered](const std::optional<Error>& error, Json results) {
        if (*answered) return;
        *answered = true;
        // On success the results themselves become the frame, with "reply" and "ok" added; a
        // result that is no object is replaced by an empty one, as keys could not be set on it.
        Json m = error ? Json{{"reply", id}, {"ok", false}, {"error", error->toJson()}} : std::move(results);
        if (!error) {
            if (!m.is_object()) m = Json::object();
            m["reply"] = id;
            m["ok"] = true;
        }
        if (delayMs <= 0) {
            if (to) to->send(m);
            return;
        }
        // Logged once sent, so that a test knows when the late answer is on its way.
        QTimer::singleShot(delayMs, this, [to, m, op, delayMs] {
            if (!to) return;
            to->send(m);
            qCInfo(lcDaemon).noquote() << "answered" << op << "after a delay of" << delayMs << "ms (test hook)";
        });
    };
}

// Admits a connection to one role. Each refusal is answered and closes the connection, and the
// limits for unknown peers stay in force until all checks for the role have passed.
void NetextDaemon::hello(Peer* peer, qint64 id, const Json& m) {
    auto refuse = [&](const std::string& why) {
        qCWarning(lcDaemon).noquote() << "refusing hello" << peer->connection->label() << ":" << QString::fromStdString(why);
        peer->connection->send(Json{{"reply", id}, {"ok", false}, {"error", ipcError(kIpcNotAllowed, why).toJson()}});
        peer->connection->close(QStringLiteral("hello refused"));
    };
    const RequestFields f(m);
    const qint64 version = f.integer("version");
    const QString role = f.text("role");
    const QString app = f.optionalText("app").value_or(QString());
    const QString token = f.optionalText("token").value_or(QString());
    if (version != kProtocolVersion) return refuse("unsupported protocol version");
    // The newcomer's own role is still empty, so it is not counted: with a limit of 2 the second
    // application connection is admitted and the third refused.
    if (!role.isEmpty() && connectionsOfRole(role) >= connectionsPerRole_) return refuse("too many connections of this role");
    // Lifts what serve() set for a peer without a hello: the deadline goes and the full frame size
    // is allowed.
    auto welcome = [&] {
        peer->helloDeadline.reset();
        peer->connection->setMaxFrameBytes(kMaxFrameBytes);
    };
    if (role == QLatin1String(kRoleApp)) {
        if (app.isEmpty()) return refuse("an application id is required");
        welcome();
        peer->role = role;
        peer->app = app;
        peer->connection->send(Json{{"reply", id}, {"ok", true}});
        return;
    }
    if (role == QLatin1String(kRoleControl)) {
        welcome();
        peer->role = role;
        peer->connection->send(Json{{"reply", id}, {"ok", true}});
        return;
    }
    if (role == QLatin1String(kRoleProvider)) {
        // providerHello() sets the role and sends the reply itself, since its success carries the
        // protocol and its failure closes the connection.
        if (!providerHello(peer, id, token.toUtf8())) return;
        return welcome();
    }
    refuse("unknown role");
}

// ---- configurations ----------------------------------------------------------------

int NetextDaemon::statusOf(const QString& id) const { return statuses_.value(id, kStatusInvalid); }

// Adds the live status to a copy of the stored value, so the status does not get into the state
// file.
Json NetextDaemon::describe(const DaemonState::Configuration& c) const {
    Json out = c.value;
    out["status"] = statusOf(c.id());
    return out;
}

// Records a status and tells the watching peers of that application, but only on a change. An id
// without an entry compares as -1 instead of kStatusInvalid, so its first status is recorded.
// Watching control peers have an empty application id and are passed over.
void NetextDaemon::setStatus(const QString& app, const QString& id, int status) {
    if (statuses_.value(id, -1) == status) return;
    statuses_.insert(id, status);
    const Json event{{"event", "status"}, {"configuration", id.toStdString()}, {"status", status}};
    for (auto& [p, peer] : peers_)
        if (peer->watching && peer->app == app) peer->connection->send(event);
}

// Carries out one request of an application. The id `app` comes from the hello and not from the
// request, so an application works on its own configurations. Most branches answer at once;
// activations and provider messages keep `reply` for later.
void NetextDaemon::appRequest(Peer* peer, const QString& op, qint64 id, const Json& m, const Reply& reply) {
    const QString app = peer->app;
    const RequestFields f(m);
    const Error stale = vpnError(kVpnConfigurationStale, "The configuration does not exist");

    if (op == QLatin1String("watch")) {
        peer->watching = true;
        return reply(std::nullopt, Json::object());
    }
    if (op == QLatin1String("loadAll")) {
        Json list = Json::array();
        for (const auto& c : state_.configurations)
            if (c.app == app) list.push_back(describe(c));
        return reply(std::nullopt, Json{{"configurations", std::move(list)}});
    }
    if (op == QLatin1String("save")) {
        std::string why;
        // The id is optional here: none asks for a new configuration, while a given one must
        // already exist under this application.
        auto value = DaemonState::configurationFrom(f.object("configuration"), false, &why);
        if (!value) throw MalformedRequest("\"configuration\": " + why);
        const QString givenId = QString::fromStdString((*value)["id"].get<std::string>());
        DaemonState::Configuration* c = nullptr;
        Json previous;
        if (givenId.isEmpty()) {
            (*value)["id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
            // Growing the vector can move its elements, so `c` is taken only after this line.
            state_.configurations.push_back(DaemonState::Configuration{app, std::move(*value)});
            c = &state_.configurations.back();
        } else {
            c = state_.find(app, givenId);
            if (!c) return reply(stale, {});
            // Keeps the old value for the case that the file cannot be written.
            previous = std::exchange(c->value, std::move(*value));
        }
        const QString newId = c->id();
        const bool enabled = c->enabled();
        const Json answer{{"configuration", describe(*c)}};
        // What the file does not hold is not saved: the old configuration stays, here too.
        if (!persist()) {
            // A new configuration is the last element, so pop_back() takes back exactly that one;
            // a changed one gets its former value again.
            if (givenId.isEmpty())
                state_.configurations.pop_back();
            else
                c->value = std::move(previous);
            return reply(vpnError(kVpnConfigurationReadWriteFailed, "The configuration could not be saved"), {});
        }
        qCInfo(lcDaemon).noquote() << "saved configuration" << newId << "of" << app;
        const int now = statusOf(newId);
        // Disabling a configuration ends its tunnel. `now` still holds the status from before the
        // stop, so the two lines below do not set a tunnel to invalid while it is stopping.
        if (!enabled && sessions_.count(newId)) stop(app, newId, kStopConfigurationDisabled);
        if (enabled && now == kStatusInvalid) setStatus(app, newId, kStatusDisconnected);
        if (!enabled && now == kStatusDisconnected) setStatus(app, newId, kStatusInvalid);
        Json out = answer;
        // `answer` was described before the status could change, so the current one is put in at
        // the end.
        out["configuration"]["status"] = statusOf(newId);
        return reply(std::nullopt, out);
    }
    if (op == QLatin1String("sysextActivate")) return activate(peer, id, m, reply);
    if (op == QLatin1String("sysextReplaceAnswer")) {
        // This is the id of the application's own sysextActivate request, the number that the
        // sysextReplace event carried.
        const qint64 asked = f.integer("request");
        const bool replace = f.flag("replace");
        Activation* a = nullptr;
        // Only the application that was asked answers.
        for (auto& [key, act] : activations_)
            if (act->requester == peer->connection.get() && act->requestId == asked &&
                act->stage == Activation::Stage::Replace)
                a = act.get();
        if (!a) return reply(ipcError(kIpcMalformedRequest, "no such replacement question"), {});
        // Two replies are due: this one for the answer just given, and later the one of the
        // activation itself.
        reply(std::nullopt, Json::object());
        if (!replace)
            return finishActivation(a, Error{kSysextErrorDomain, kSysextRequestCanceled, "The request was canceled"}, 0);
        // Leaving the Replace stage also makes a repeated answer to the same question find
        // nothing.
        a->stage = Activation::Stage::Approval;
        return continueActivation(a);
    }

    // The rest act on one configuration of this application.
    static const QStringList onOne = {QStringLiteral("load"), QStringLiteral("remove"), QStringLiteral("status"),
                                      QStringLiteral("lastDisconnectError"), QStringLiteral("start"), QStringLiteral("stop"),
                                      QStringLiteral("providerMessage")};
    // Tested before "configuration" is read, so an unknown operation is reported as such even when
    // that field is missing.
    if (!onOne.contains(op)) return reply(ipcError(kIpcUnknownOperation, "unknown operation " + op.toStdString()), {});
    const QString cfg = f.text("configuration");
    // May be null, which each branch tests for itself.
    DaemonState::Configuration* existing = state_.find(app, cfg);
    if (op == QLatin1String("load")) {
        if (!existing) return reply(stale, {});
        return reply(std::nullopt, Json{{"configuration", describe(*existing)}});
    }
    if (op == QLatin1String("remove")) {
        if (!existing) return reply(stale, {});
        // Removed only once the file no longer holds it; until then it stays, and so does its tunnel.
        const DaemonState kept = state_;
        // From here on `existing` must not be used: the erase shifts the vector's elements.
        std::erase_if(state_.configurations, [&](const auto& c) { return c.app == app && c.id() == cfg; });
        state_.lastErrors.erase(cfg);
        if (!persist()) {
            state_ = kept;
            return reply(vpnError(kVpnConfigurationReadWriteFailed, "The configuration could not be removed"), {});
        }
        // No disconnect error is kept: it would belong to a configuration that is gone.
        if (auto s = sessions_.find(cfg); s != sessions_.end()) endSession(s->second.get(), std::nullopt, kStatusInvalid);
        // endSession() announces no status here, as the configuration is already out of the list,
        // so this call tells the watchers. The entry is then dropped, and statusOf() gives
        // kStatusInvalid for an id it does not know.
        setStatus(app, cfg, kStatusInvalid);
        statuses_.remove(cfg);
        qCInfo(lcDaemon).noquote() << "removed configuration" << cfg << "of" << app;
        return reply(std::nullopt, Json::object());
    }
    if (op == QLatin1String("status")) {
        if (!existing) return reply(stale, {});
        return reply(std::nullopt, Json{{"status", statusOf(cfg)}});
    }
    if (op == QLatin1String("lastDisconnectError")) {
        if (!existing) return reply(stale, {});
        const auto e = state_.lastErrors.find(cfg);
        // No recorded error is answered with null, which differs from a stale configuration, where
        // the request itself fails.
        return reply(std::nullopt, Json{{"error", e == state_.lastErrors.end() ? Json() : e->second.toJson()}});
    }
    if (op == QLatin1String("start")) {
        const Json* options = f.optionalObject("options");
        if (!existing) return reply(stale, {});
        return start(app, cfg, options ? *options : Json(), reply);
    }
    if (op == QLatin1String("stop")) {
        if (!existing) return reply(stale, {});
        // The hook answers the stop as done and leaves the tunnel running, which lets a test play
        // a stop that has no effect.
        if (ignoreStops_ > 0) {
            --ignoreStops_;
            qCInfo(lcDaemon).noquote() << "ignoring a stop of" << cfg << "(test hook)";
            return reply(std::nullopt, Json::object());
        }
        stop(app, cfg, kStopUserInitiated);
        return reply(std::nullopt, Json::object());
    }
    if (op == QLatin1String("providerMessage")) {
        const QString data = f.text("data");
        if (!existing) return reply(stale, {});
        const auto s = sessions_.find(cfg);
        // Also while it stops: its last log lines are asked for then.
        if (s == sessions_.end() || !s->second->provider)
            return reply(vpnError(kVpnConnectionFailed, "The tunnel provider is not running"), {});
        // The data only has to be valid base64; it is forwarded as the text that came in, not in
        // decoded form.
        if (!base64Decode(data.toStdString())) return reply(ipcError(kIpcMalformedRequest, "data required"), {});
        // A provider that does not answer must not make the daemon hold a peer's messages without end.
        if (peer->forwarded >= kMaxForwardedPerPeer)
            return reply(ipcError(kIpcNotAllowed, "too many messages wait for the tunnel provider"), {});
        Session* session = s->second.get();
        // `reply` is called when the provider answers or, with an error, when failWaiters() gives
        // up on it.
        const qint64 forwarded =
            sendToProvider(session, QStringLiteral("appMessage"), Json{{"data", data.toStdString()}}, [reply](const Json& r) {
                if (!replyOk(r)) return reply(replyError(r).value_or(vpnError(kVpnConnectionFailed, "no answer")), {});
                const auto d = r.find("data");
                reply(std::nullopt, Json{{"data", d != r.end() && d->is_string() ? *d : Json()}});
            });
        // Zero means that no provider was there, and a missing waiter that the message is already
        // settled. Counting either one would raise `forwarded` with nothing left to lower it.
        if (forwarded != 0 && session->waiting.count(forwarded)) {
            session->forwardedFor[forwarded] = peer;
            ++peer->forwarded;
        }
        return;
    }
    // Reached only if `onOne` lists an operation that has no branch above.
    reply(ipcError(kIpcUnknownOperation, "unknown operation " + op.toStdString()), {});
}

// ---- tunnel sessions ---------------------------------------------------------------

void NetextDaemon::start(const QString& app, const QString& id, const Json& options, const Reply& reply) {
    // Not tested for null: the caller has just found the configuration under the same application
    // and id.
    DaemonState::Configuration* c = state_.find(app, id);
    if (!c->enabled()) return reply(vpnError(kVpnConfigurationDisabled, "The configuration is not enabled"), {});
    const int now = statusOf(id);
    // Has to come before the next test, because a stopping session is still in sessions_ and would
    // pass as already started.
    if (now == kStatusDisconnecting) return reply(vpnError(kVpnConnectionFailed, "The tunnel is being stopped"), {});
    // The status counts as well as the session, since the forceStatus hook can set one without any
    // session.
    if (sessions_.count(id) || now == kStatusConnecting || now == kStatusConnected || now == kStatusReasserting)
        return reply(std::nullopt, Json::object());  // already on its way up
    const Json& proto = c->value.at("protocol");
    if (!proto.is_object() || text(proto, "type") != QLatin1String(kProtocolTunnelProvider))
        return reply(vpnError(kVpnConfigurationInvalid, "The configuration has no tunnel provider"), {});

    auto session = std::make_unique<Session>();
    session->app = app;
    session->id = id;
    session->options = options;
    Session* s = session.get();
    sessions_.emplace(id, std::move(session));
    // A new start forgets the error of the previous run, so lastDisconnectError speaks of the
    // latest attempt.
    state_.lastErrors.erase(id);
    persist();
    // Says that the start was accepted, not that the tunnel is up. What becomes of it shows in the
    // status events and the last error.
    reply(std::nullopt, Json::object());
    setStatus(app, id, kStatusConnecting);
    // Only the size of the options goes to the log, not what they hold.
    const std::string size = options.is_object() ? std::to_string(options.dump().size()) : "no";
    qCInfo(lcDaemon).noquote() << "starting" << id << "with" << QString::fromStdString(size) << "bytes of options";
    // The provider starts on the next turn, after the start was answered.
    QTimer::singleShot(0, this, [this, id, s] {
        // The session may have ended before this turn, so `s` is used only if the map still holds
        // that address.
        auto it = sessions_.find(id);
        if (it != sessions_.end() && it->second.get() == s && !s->ended) launchProvider(s);
    });
}

// Runs the program of the configuration's extension, which then has to connect back by itself. The
// start has been answered by now, so a failure is reported through endSession() as the last error.
void NetextDaemon::launchProvider(Session* s) {
    DaemonState::Configuration* c = state_.find(s->app, s->id);
    const QString identifier = c ? text(c->value.at("protocol"), "providerBundleIdentifier") : QString();
    DaemonState::Extension* ext = identifier.isEmpty() ? nullptr : state_.extension(identifier);
    // An extension serves the application it is bound to, and no other.
    if (!ext || !ext->active || ext->app != s->app) {
        qCWarning(lcDaemon).noquote() << "no tunnel provider is installed for" << identifier << "of" << s->app;
        return endSession(s, Error{kConnectionErrorDomain, kConnectionProviderNotFound,
                                   "No tunnel provider is installed for " + identifier.toStdString()});
    }
    const QString executable = launchableExecutable(*ext);
    if (executable.isEmpty()) {
        qCWarning(lcDaemon).noquote() << "the tunnel provider" << identifier << "is no longer where it was allowed:"
                                      << ext->executable;
        return endSession(s, Error{kConnectionErrorDomain, kConnectionProviderNotFound,
                                   "The tunnel provider " + identifier.toStdString() +
                                       " is no longer where it was allowed; it needs a new activation"});
    }
    // Joins process and session: the program finds the token in its environment and shows it in
    // its hello.
    s->token = newToken();
    s->process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kEnvSocket), QString::fromStdString(options_.socketPath));
    env.insert(QString::fromLatin1(kEnvProviderToken), QString::fromLatin1(s->token));
    s->process->setProcessEnvironment(env);
    // The provider's output goes to wherever the daemon's own output goes.
    s->process->setProcessChannelMode(QProcess::ForwardedChannels);
    s->process->setProgram(executable);
    const QString id = s->id;
    // Captures the process along with the id: a session started later under the same id has
    // another process, and a late exit of the old one must not end it.
    connect(s->process, &QProcess::finished, this, [this, id, proc = s->process](int code, QProcess::ExitStatus how) {
        qCInfo(lcDaemon).noquote() << "provider of" << id << (how == QProcess::CrashExit ? "crashed" : "exited with")
                                   << (how == QProcess::CrashExit ? QString() : QString::number(code));
        auto it = sessions_.find(id);
        if (it != sessions_.end() && it->second->process == proc) {
            Session* gone = it->second.get();
            // Cleared so that endSession() leaves the process alone; this handler deletes it at
            // its end.
            gone->process = nullptr;
            if (!gone->ended)
                endSession(gone, gone->stopping ? std::nullopt
                                          : std::optional<Error>(Error{kConnectionErrorDomain, kConnectionProviderExited,
                                                                       "The tunnel provider exited unexpectedly"}));
        }
        proc->deleteLater();
    });
    connect(s->process, &QProcess::errorOccurred, this, [this, id, proc = s->process](QProcess::ProcessError e) {
        // After a crash QProcess also emits finished(), which is handled above. A program that
        // could not be started gets no finished(), so this is the one case to treat here.
        if (e != QProcess::FailedToStart) return;
        auto it = sessions_.find(id);
        if (it == sessions_.end() || it->second->process != proc) return;
        it->second->process = nullptr;
        proc->deleteLater();
        endSession(it->second.get(), Error{kConnectionErrorDomain, kConnectionProviderFailed, "The tunnel provider could not be started"});
    });
    s->timer = new QTimer(this);
    s->timer->setSingleShot(true);
    // Serves the connect, start and stop deadlines alike; `stopping` tells whether being late is
    // an error or simply the end of a stop.
    connect(s->timer, &QTimer::timeout, this, [this, id] {
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return;
        Session* late = it->second.get();
        qCWarning(lcDaemon).noquote() << "provider of" << id << "did not answer in time";
        endSession(late, late->stopping ? std::nullopt
                                  : std::optional<Error>(Error{kConnectionErrorDomain, kConnectionProviderTimedOut,
                                                               "The tunnel provider did not answer in time"}));
    });
    // The time allowed until the hello; providerHello() restarts the timer with the limit for
    // starting the tunnel.
    s->timer->start(providerConnectMs_);
    qCInfo(lcDaemon).noquote() << "launching" << executable << "for" << id;
    // Comes after the handlers are connected and the timer runs, so that a failure to start
    // reaches a session that is fully set up.
    s->process->start();
}

// Joins a provider's connection to the session whose token it shows, then tells it to start or, if
// a stop came first, to stop.
bool NetextDaemon::providerHello(Peer* peer, qint64 id, const QByteArray& token) {
    Session* found = nullptr;
    // A session's token is empty before the launch and after its use; such sessions are skipped,
    // so an empty token from the peer matches none.
    for (auto& [cfg, s] : sessions_)
        if (!s->token.isEmpty() && !s->provider && constantTimeEqual(s->token, token)) found = s.get();
    if (!found || token.isEmpty()) {
        qCWarning(lcDaemon).noquote() << "refusing a provider with an unknown token" << peer->connection->label();
        peer->connection->send(
            Json{{"reply", id}, {"ok", false}, {"error", ipcError(kIpcNotAllowed, "unknown provider token").toJson()}});
        peer->connection->close(QStringLiteral("bad token"));
        return false;
    }
    found->token.clear();  // one use
    found->provider = peer;
    peer->role = QString::fromLatin1(kRoleProvider);
    peer->session = found;
    peer->connection->setLabel(QStringLiteral("provider of ") + found->id);
    DaemonState::Configuration* c = state_.find(found->app, found->id);
    const Json proto = c ? c->value.value("protocol", Json()) : Json();
    // Sent before startTunnel or stopTunnel, so the provider has its protocol before it is told
    // what to do. The protocol is null if the configuration no longer exists.
    peer->connection->send(Json{{"reply", id}, {"ok", true}, {"protocol", proto}});
    // The stop arrived while the program was still connecting and there was nobody to tell. It is
    // told now instead of being started, and whatever it answers ends the session.
    if (found->stopping) {
        const QString cfg = found->id;
        sendToProvider(found, QStringLiteral("stopTunnel"), Json{{"reason", found->stopReason}}, [this, cfg](const Json&) {
            if (auto it = sessions_.find(cfg); it != sessions_.end()) endSession(it->second.get(), std::nullopt);
        });
        return true;
    }
    found->timer->start(providerStartMs_);
    const QString cfg = found->id;
    sendToProvider(found, QStringLiteral("startTunnel"), Json{{"options", found->options}}, [this, cfg](const Json& r) {
        auto it = sessions_.find(cfg);
        // A success that arrives after a stop must not set the status back to connected.
        if (it == sessions_.end() || it->second->ended || it->second->stopping) return;
        Session* s = it->second.get();
        if (replyOk(r)) {
            // A connected tunnel has no deadline; stop() starts the timer again for its own.
            s->timer->stop();
            qCInfo(lcDaemon).noquote() << "tunnel" << cfg << "connected";
            setStatus(s->app, cfg, kStatusConnected);
            return;
        }
        const Error e = replyError(r).value_or(Error{kConnectionErrorDomain, kConnectionProviderFailed, "The tunnel provider failed"});
        qCInfo(lcDaemon).noquote() << "tunnel" << cfg << "failed to start:" << QString::fromStdString(e.message);
        endSession(s, e);
    });
    return true;
}

// Sends a numbered message and keeps `onReply` under that number. Without a provider the result is
// 0, and `onReply` has then already been called with an error, inside this call.
qint64 NetextDaemon::sendToProvider(Session* s, const QString& op, Json args, std::function<void(const Json&)> onReply) {
    if (!s->provider) {
        if (onReply)
            onReply(Json{{"ok", false}, {"error", ipcError(kIpcConnectionLost, "the provider is not connected").toJson()}});
        return 0;
    }
    const qint64 id = s->nextId++;
    args["op"] = op.toStdString();
    args["id"] = id;
    // Registered before the send, so that neither an answer nor the loss of the connection can
    // come ahead of its waiter.
    if (onReply) s->waiting.emplace(id, std::move(onReply));
    s->provider->connection->send(args);
    return id;
}

// The one place that erases from `waiting`, which keeps forwardedFor and the peer's count in step.
// An unknown number, such as that of a late or repeated reply, gives an empty function.
std::function<void(const nlohmann::ordered_json&)> NetextDaemon::takeWaiter(Session* s, qint64 id) {
    auto it = s->waiting.find(id);
    if (it == s->waiting.end()) return {};
    auto f = std::move(it->second);
    s->waiting.erase(it);
    if (auto owner = s->forwardedFor.find(id); owner != s->forwardedFor.end()) {
        --owner->second->forwarded;
        s->forwardedFor.erase(owner);
    }
    return f;
}

void NetextDaemon::failWaiters(Session* s, const char* why) {
    // All taken out first: a callback may end the session itself.
    std::vector<std::pair<qint64, std::function<void(const Json&)>>> taken;
    // The numbers are copied first, because takeWaiter() changes the map that is being read.
    std::vector<qint64> ids;
    for (const auto& [id, f] : s->waiting) ids.push_back(id);
    for (qint64 id : ids) taken.emplace_back(id, takeWaiter(s, id));
    // `s` is not touched from here on: a callback may have freed it.
    for (auto& [id, f] : taken)
        if (f) f(Json{{"reply", id}, {"ok", false}, {"error", ipcError(kIpcConnectionLost, why).toJson()}});
}

// A frame with a numeric "reply" answers a message of the daemon; anything else is taken as the
// provider's own request.
void NetextDaemon::providerMessage(Session* s, const Json& m) {
    if (const auto r = m.find("reply"); r != m.end() && r->is_number_integer()) {
        // Nothing may follow the callback that uses `s`, as the callback can end the session.
        if (auto f = takeWaiter(s, r->get<qint64>())) f(m);
        return;
    }
    const QString op = text(m, "op");
    const auto id = m.find("id");
    // Without an operation and a number there is nothing to answer to, so the frame is dropped and
    // the connection stays.
    if (op.isEmpty() || id == m.end() || !id->is_number_integer()) return;
    Json answer{{"reply", id->get<qint64>()}, {"ok", true}};
    if (op == QLatin1String("setTunnelNetworkSettings")) {
        const auto settings = m.find("settings");
        // The settings are noted in the log and acknowledged; nothing in the system's network is
        // changed here.
        qCInfo(lcDaemon).noquote() << "network settings of" << s->id
                                   << (settings != m.end() && settings->is_object() ? "applied" : "cleared");
    } else {
        answer = Json{{"reply", id->get<qint64>()}, {"ok", false},
                      {"error", ipcError(kIpcUnknownOperation, "unknown operation " + op.toStdString()).toJson()}};
    }
    if (s->provider) s->provider->connection->send(answer);
}

// Asks for an orderly end. The session is over when the provider answers, when its process exits
// or when the stop deadline runs out, whichever comes first.
void NetextDaemon::stop(const QString& app, const QString& id, int reason) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) {
        // Nothing runs (a forced status, for instance): the connection is down.
        const int now = statusOf(id);
        if (now != kStatusInvalid && now != kStatusDisconnected) setStatus(app, id, kStatusDisconnected);
        return;
    }
    Session* s = it->second.get();
    // A repeated stop changes nothing: the first reason and the first deadline hold.
    if (s->stopping || s->ended) return;
    s->stopping = true;
    s->stopReason = reason;
    setStatus(app, id, kStatusDisconnecting);
    qCInfo(lcDaemon).noquote() << "stopping" << id << "reason" << reason;
    // Replaces the connect or start deadline that may still be running. The timer is null when the
    // provider has not been launched yet.
    if (s->timer) s->timer->start(providerStopMs_);
    if (!s->provider) {
        // Not connected yet: nothing to tell; the process is ended.
        if (!s->process) return endSession(s, std::nullopt);
        // The finished handler then ends the session, without an error because `stopping` is set.
        s->process->terminate();
        return;
    }
    // The content of the answer does not matter; a provider that reports an error has finished
    // with the stop too.
    sendToProvider(s, QStringLiteral("stopTunnel"), Json{{"reason", reason}}, [this, id](const Json&) {
        if (auto found = sessions_.find(id); found != sessions_.end()) endSession(found->second.get(), std::nullopt);
    });
}

// The common end of a session: the timer goes, the error is saved, provider and process are
// released, the session is erased and the status is announced last. Because `ended` is set first,
// a callback run on the way that calls this again returns at once.
void NetextDaemon::endSession(Session* s, std::optional<Error> lastError, int finalStatus) {
    if (s->ended) return;
    s->ended = true;
    // Copied, because both are needed after the session has been freed below.
    const QString id = s->id;
    const QString app = s->app;
    if (s->timer) {
        s->timer->stop();
        // This may run inside the timer's own timeout, so the timer is left to the event loop to
        // delete.
        s->timer->deleteLater();
        s->timer = nullptr;
    }
    // Recorded before the status is announced, so a client that asks for the last error on seeing
    // the event gets this one.
    if (lastError) {
        state_.lastErrors[id] = *lastError;
        persist();
    }
    if (Peer* p = s->provider) {
        // Both pointers are cut before the connection closes; otherwise onPeerClosed() would take
        // this for a provider that went away by itself.
        p->session = nullptr;
        s->provider = nullptr;
        failWaiters(s, "the session ended");
        p->connection->close(QStringLiteral("session ended"));
    }
    if (QProcess* proc = s->process) {
        // A provider gets a moment to exit by itself, then it is ended.
        s->process = nullptr;
        // Detached from the handlers of launchProvider(), the process has nobody to delete it, so
        // the next line makes it delete itself when it finishes.
        proc->disconnect(this);
        connect(proc, &QProcess::finished, proc, &QObject::deleteLater);
        if (proc->state() != QProcess::NotRunning) {
            // Both timers count from now: a terminate after 3 seconds, a kill after 6. They use
            // the process as their context and vanish with it if it exits earlier.
            QTimer::singleShot(3000, proc, [proc] {
                if (proc->state() != QProcess::NotRunning) proc->terminate();
            });
            QTimer::singleShot(6000, proc, [proc] {
                if (proc->state() != QProcess::NotRunning) proc->kill();
            });
        } else {
            proc->deleteLater();
        }
    }
    // Frees the session; `s` is invalid after this line.
    sessions_.erase(id);
    // When the configuration has been removed no status is set here; the remove request announces
    // that itself.
    if (state_.find(app, id)) setStatus(app, id, finalStatus);
}

// ---- control -----------------------------------------------------------------------

void NetextDaemon::controlRequest(Peer* peer, const QString& op, const Json& m, const Reply& reply) {
    const RequestFields f(m);
    if (op == QLatin1String("overview")) {
        // Groups the configurations by application; the map also puts the applications in a fixed
        // order.
        std::map<QString, Json> byApp;
        for (const auto& c : state_.configurations) {
            Json d = describe(c);
            // The overview is for people: provider configurations (engine configurations) stay out.
            if (d["protocol"].is_object() && d["protocol"].contains("providerConfiguration")) {
                // Reduced to two numbers: {"a":1,"b":2} is shown as {"keys": 2, "bytes": 13}.
                const Json pc = d["protocol"]["providerConfiguration"];
                d["protocol"]["providerConfiguration"] =
                    pc.is_object() ? Json{{"keys", static_cast<int>(pc.size())}, {"bytes", pc.dump().size()}} : Json();
            }
            if (auto e = state_.lastErrors.find(c.id()); e != state_.lastErrors.end()) d["lastDisconnectError"] = e->second.toJson();
            // True as soon as there is a session, so also while its program is being launched or
            // stopped.
            d["providerRunning"] = sessions_.count(c.id()) > 0;
            byApp[c.app].push_back(std::move(d));
        }
        Json apps = Json::array();
        for (auto& [app, list] : byApp) apps.push_back(Json{{"app", app.toStdString()}, {"configurations", list}});
        Json exts = Json::array();
        for (const auto& e : state_.extensions)
            exts.push_back(Json{{"identifier", e.identifier.toStdString()}, {"bundlePath", e.bundlePath.toStdString()},
                                {"shortVersion", e.shortVersion.toStdString()}, {"buildVersion", e.buildVersion.toStdString()},
                                {"approved", e.approved}, {"active", e.active}, {"app", e.app.toStdString()},
                                {"applicationPath", e.applicationPath.toStdString()}});
        Json acts = Json::array();
        for (const auto& [key, a] : activations_)
            acts.push_back(Json{{"activation", key},
                                {"identifier", a->identifier.toStdString()},
                                {"stage", a->stage == Activation::Stage::Replace ? "replace" : "approval"},
                                {"displayName", a->displayName.toStdString()},
                                {"app", a->app.toStdString()},
                                {"applicationPath", a->applicationPath.toStdString()},
                                {"bundlePath", a->bundlePath.toStdString()},
                                {"executable", a->executable.toStdString()},
                                {"shortVersion", a->shortVersion.toStdString()},
                                {"buildVersion", a->buildVersion.toStdString()}});
        return reply(std::nullopt, Json{{"applications", apps}, {"extensions", exts}, {"activations", acts},
                                        {"testMode", options_.testMode}});
    }
    if (op == QLatin1String("watch")) {
        peer->watching = true;  // {"event": "activations"} whenever the waiting activations change
        return reply(std::nullopt, Json::object());
    }
    if (op == QLatin1String("sysextDecide")) {
        const bool approve = f.flag("approve");
        // Both filters are optional; with neither of them the decision applies to all activations
        // that wait for approval.
        const QString identifier = f.optionalText("identifier").value_or(QString());
        std::optional<qint64> activation;
        if (const auto it = m.find("activation"); it != m.end() && !it->is_null()) activation = f.integer("activation");
        const int n = decide(approve, identifier, activation);
        return reply(std::nullopt, Json{{"decided", n}});
    }
    if (op == QLatin1String("systemSleep") || op == QLatin1String("systemWake")) {
        const bool sleeping = op == QLatin1String("systemSleep");
        for (auto& [id, s] : sessions_) {
            // Sleep is a message that the provider answers, with nothing left to do then, hence
            // the empty callback. Wake is a plain event without an answer. Sessions that have no
            // provider yet or are stopping get neither.
            if (!s->provider || s->stopping) continue;
            if (sleeping)
                sendToProvider(s.get(), QStringLiteral("sleep"), Json::object(), [](const Json&) {});
            else
                s->provider->connection->send(Json{{"event", "wake"}});
        }
        return reply(std::nullopt, Json::object());
    }
    if (op == QLatin1String("hook")) {
        // The check that keeps hook() out of normal operation; hook() itself does not test the
        // mode again.
        if (!options_.testMode) return reply(ipcError(kIpcNotAllowed, "test hooks need --test-mode"), {});
        return hook(m, reply);
    }
    reply(ipcError(kIpcUnknownOperation, "unknown operation " + op.toStdString()), {});
}

// Changes the daemon's state or behaviour for a test. Branches with an answer of their own return;
// the others fall through to the common log line and the empty reply at the end.
void NetextDaemon::hook(const Json& m, const Reply& reply) {
    const RequestFields f(m);
    const QString name = f.text("name");
    const QString app = f.optionalText("app").value_or(QString());
    // "configuration" is an id, except for "seed", which brings one.
    auto configurationId = [&f] { return f.optionalText("configuration").value_or(QString()); };
    if (name == QLatin1String("failNext")) {
        const Json* error = f.optionalObject("error");
        const Error e = (error ? Error::fromJson(*error) : std::nullopt).value_or(ipcError(kIpcInjectedFailure, "injected failure"));
        // A second call for the same operation replaces the count, it does not add to it. An error
        // that is missing or unreadable becomes the injected failure above.
        failNext_[f.text("operation")] = Failure{f.optionalInt("count", 1), e};
    } else if (name == QLatin1String("delay")) {
        const QString operation = f.text("operation");
        delays_[operation] = Delay{f.optionalInt("count", 1), f.optionalInt("ms", 0)};
    } else if (name == QLatin1String("seed")) {
        std::string why;
        auto c = DaemonState::configurationFrom(f.object("configuration"), false, &why);
        if (!c) throw MalformedRequest("\"configuration\": " + why);
        if (app.isEmpty()) return reply(ipcError(kIpcMalformedRequest, "app and configuration required"), {});
        if ((*c)["id"].get<std::string>().empty()) (*c)["id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        const bool enabled = (*c)["enabled"].get<bool>();
        state_.configurations.push_back(DaemonState::Configuration{app, std::move(*c)});
        // Entered directly and not through setStatus(), so watching applications get no event for
        // a seeded configuration.
        statuses_.insert(state_.configurations.back().id(), enabled ? kStatusDisconnected : kStatusInvalid);
        persist();
        return reply(std::nullopt, Json{{"configuration", describe(state_.configurations.back())}});
    } else if (name == QLatin1String("userRemove")) {
        const QString cfg = configurationId();
        if (!state_.find(app, cfg)) return reply(vpnError(kVpnConfigurationStale, "no such configuration"), {});
        // The session ends while the configuration is still listed, so endSession() announces its
        // final status before the invalid one set below. The "remove" request takes the
        // configuration out first.
        if (auto s = sessions_.find(cfg); s != sessions_.end()) {
            // The system stops the tunnel of a removed configuration.
            endSession(s->second.get(), Error{kConnectionErrorDomain, kConnectionConfigurationRemoved,
                                              "The VPN configuration was removed"});
        }
        std::erase_if(state_.configurations, [&](const auto& c) { return c.app == app && c.id() == cfg; });
        persist();
        setStatus(app, cfg, kStatusInvalid);
        statuses_.remove(cfg);
    } else if (name == QLatin1String("uninstallExtension")) {
        // The extension removed by the user: its activation and approval are gone.
        const QString identifier = f.text("identifier");
        std::erase_if(state_.extensions, [&](const auto& e) { return e.identifier == identifier; });
        persist();
    } else if (name == QLatin1String("forceStatus")) {
        const QString cfg = configurationId();
        const int status = f.optionalInt("status", 0);
        if (!state_.find(app, cfg)) return reply(vpnError(kVpnConfigurationStale, "no such configuration"), {});
        // Sets the status alone and creates no session; start() and stop() both allow for a status
        // without one.
        setStatus(app, cfg, status);
    } else if (name == QLatin1String("setLastError")) {
        const QString cfg = configurationId();
        const Json* error = f.optionalObject("error");
        if (!state_.find(app, cfg)) return reply(vpnError(kVpnConfigurationStale, "no such configuration"), {});
        // Without a readable error the recorded one is cleared.
        if (auto e = error ? Error::fromJson(*error) : std::nullopt)
            state_.lastErrors[cfg] = *e;
        else
            state_.lastErrors.erase(cfg);
        persist();
    } else if (name == QLatin1String("ignoreStop")) {
        ignoreStops_ = f.optionalInt("count", 1);
    } else if (name == QLatin1String("sysextResult")) {
        // Holds for the next activation that ends without an error; finishActivation() then clears
        // it.
        nextSysextResult_ = f.optionalInt("result", 0);
    } else if (name == QLatin1String("timeouts")) {
        // The values are read before the first one is stored, so a request that fails on a field
        // leaves the timeouts as they were. Timers already running and connections already open
        // keep their old limits.
        const int connectMs = f.optionalInt("providerConnectMs", providerConnectMs_);
        const int startMs = f.optionalInt("providerStartMs", providerStartMs_);
        const int stopMs = f.optionalInt("providerStopMs", providerStopMs_);
        const int helloMs = f.optionalInt("helloMs", helloMs_);
        frameMs_ = f.optionalInt("frameMs", frameMs_);
        providerConnectMs_ = connectMs;
        providerStartMs_ = startMs;
        providerStopMs_ = stopMs;
        helloMs_ = helloMs;
    } else if (name == QLatin1String("unreadCap")) {
        // A test shows the cap with a small one rather than by filling the real one.
        unreadCapBytes_ = std::size_t(std::max(1, f.optionalInt("bytes", int(kMaxPendingOutputBytes))));
        // Applied to the open connections as well, not only to those served later.
        for (const auto& [p, peer] : peers_) peer->connection->setMaxPendingOutputBytes(unreadCapBytes_);
    } else if (name == QLatin1String("limits")) {
        // The limit in force is the default, cut down to what an int can hold; a negative value
        // counts as 0.
        const int bytes = f.optionalInt("bufferedBytes", int(std::min<std::size_t>(readBudget_->limit, INT32_MAX)));
        readBudget_->limit = std::size_t(std::max(bytes, 0));
        connectionsPerRole_ = f.optionalInt("connectionsPerRole", connectionsPerRole_);
    } else if (name == QLatin1String("installRoots")) {
        const std::vector<QString> roots = f.optionalTexts("roots");
        // An empty list leaves no root at all, as the defaults are filled in only by the
        // constructor.
        options_.installRoots = QStringList(roots.begin(), roots.end());
    } else {
        return reply(ipcError(kIpcUnknownOperation, "unknown hook " + name.toStdString()), {});
    }
    qCInfo(lcDaemon).noquote() << "test hook" << name;
    reply(std::nullopt, Json::object());
}

// ---- system extensions -------------------------------------------------------------

bool NetextDaemon::insideInstallRoot(const QString& canonicalPath) const {
    // The roots are resolved at each call, so a root that is itself a link compares with canonical
    // paths. A missing root resolves to an empty text, which within() refuses.
    for (const QString& root : options_.installRoots)
        if (within(canonicalPath, QFileInfo(root).canonicalFilePath())) return true;
    return false;
}

// Gives the path to run, or an empty text when anything has changed so that the approval no longer
// covers what is there.
QString NetextDaemon::launchableExecutable(const DaemonState::Extension& e) const {
    // Resolved again at every launch: a link put in place since the activation, or an
    // install root given up since, leaves nothing to launch.
    const QString bundle = QFileInfo(e.bundlePath).canonicalFilePath();
    const QFileInfo exe(e.executable);
    const QString real = exe.canonicalFilePath();
    // The stored paths were canonical at the activation, so each one must still resolve to itself.
    // If a folder on the way has become a link, the result differs and nothing is launched.
    if (bundle.isEmpty() || bundle != e.bundlePath || real != e.executable || !within(real, bundle)) return {};
    const QString application = QFileInfo(e.applicationPath).canonicalFilePath();
    if (!insideInstallRoot(application) || !exe.isFile() || !exe.isExecutable()) return {};
    if (!within(real, application) || !heldByThisUser(real, application)) {
        qCWarning(lcDaemon).noquote() << "the tunnel provider" << real << "or a folder above it in its application"
                                      << "belongs to another user or others may change it";
        return {};
    }
    return real;
}

// The event carries no details; the waiting activations themselves are read with "overview".
void NetextDaemon::activationsChanged() {
    const Json event{{"event", "activations"}};
    for (auto& [p, peer] : peers_)
        if (peer->watching && peer->role == QLatin1String(kRoleControl)) peer->connection->send(event);
}

// Checks the bundle step by step: path, place inside an application, install root, information
// file, identifier and program. The first failed check answers with its own code and nothing is
// queued. What passes becomes an Activation, which goes to the replacement question or to
// continueActivation().
void NetextDaemon::activate(Peer* peer, qint64 id, const Json& m, const Reply& reply) {
    const RequestFields f(m);
    const QString identifier = f.optionalText("identifier").value_or(QString());
    const QString bundlePath = f.optionalText("bundlePath").value_or(QString());
    auto fail = [&](int code, const std::string& message) {
        qCInfo(lcDaemon).noquote() << "activation of" << identifier << "failed:" << QString::fromStdString(message);
        reply(Error{kSysextErrorDomain, code, message}, {});
    };
    if (identifier.isEmpty()) return fail(kSysextExtensionMissingIdentifier, "The extension has no identifier");
    if (bundlePath.isEmpty() || !QDir::isAbsolutePath(bundlePath))
        return fail(kSysextExtensionNotFound, "The extension bundle was not found");
    // From here on the resolved path is used, so place and root are judged by where the bundle
    // really lies and not by the links that led to it.
    const QString bundle = QFileInfo(bundlePath).canonicalFilePath();
    if (bundle.isEmpty() || !QFileInfo(bundle).isDir()) return fail(kSysextExtensionNotFound, "The extension bundle was not found");
    // The extension lies in its application: <application>/Contents/Library/SystemExtensions/<extension>.
    QDir up(bundle);
    // Each cdUp() climbs one level, and the name found there must fit. From
    // /opt/A/Contents/Library/SystemExtensions/E it passes the three folder names and ends at
    // /opt/A, which becomes `application`.
    const bool shaped = up.cdUp() && up.dirName() == QLatin1String("SystemExtensions") && up.cdUp() &&
                        up.dirName() == QLatin1String("Library") && up.cdUp() && up.dirName() == QLatin1String("Contents") &&
                        up.cdUp();
    if (!shaped) return fail(kSysextValidationFailed, "The extension is not inside an application bundle");
    const QString application = up.absolutePath();
    if (!insideInstallRoot(application))
        return fail(kSysextUnsupportedParentBundleLocation,
                    "The application is not in a location from which extensions may be installed");
    QFile info(bundle + QStringLiteral("/Contents/Info.json"));
    if (!info.open(QIODevice::ReadOnly)) return fail(kSysextExtensionNotFound, "The extension bundle was not found");
    // Reads at most 1 MiB, so the size of the file does not decide how much memory is used; a
    // larger one is cut off and then normally fails to parse.
    const QByteArray bytes = info.read(1024 * 1024);
    const Json plist = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!plist.is_object() || !jsonNestingWithin(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        return fail(kSysextValidationFailed, "The extension's information is unreadable");
    const QString bundleId = text(plist, "CFBundleIdentifier");
    if (bundleId.isEmpty()) return fail(kSysextExtensionMissingIdentifier, "The extension has no identifier");
    if (bundleId != identifier) return fail(kSysextValidationFailed, "The extension's identifier does not match the request");
    // Its program is what lies inside the bundle, links followed: one that leads out
    // of the bundle is not the extension's.
    const QString exeName = text(plist, "CFBundleExecutable");
    const QFileInfo exe(bundle + QStringLiteral("/Contents/MacOS/") + exeName);
    const QString executable = exe.canonicalFilePath();
    // A slash in the name would lead into another folder, so only a plain file name is accepted.
    if (exeName.isEmpty() || exeName.contains(QLatin1Char('/')) || executable.isEmpty() || !exe.isFile() || !exe.isExecutable())
        return fail(kSysextValidationFailed, "The extension has no executable");
    if (!within(executable, bundle)) return fail(kSysextValidationFailed, "The extension's executable lies outside its bundle");

    // A newer request of the same application for the same extension supersedes one
    // still waiting; another application's waits for its own answer.
    for (auto it = activations_.begin(); it != activations_.end();) {
        const Activation& old = *it->second;
        if (old.identifier == identifier && old.app == peer->app && old.applicationPath == application) {
            // Taken out of the map before it is answered, so the old request is no longer listed
            // when its requester hears of it. `it` already points at the next entry.
            auto superseded = std::move(it->second);
            it = activations_.erase(it);
            if (superseded->requester)
                superseded->reply(Error{kSysextErrorDomain, kSysextRequestSuperseded, "The request was superseded"}, {});
        } else {
            ++it;
        }
    }
    auto a = std::make_unique<Activation>();
    a->key = nextActivation_++;
    a->requester = peer->connection.get();
    a->reply = reply;
    a->requestId = id;
    a->identifier = identifier;
    a->bundlePath = bundle;
    a->executable = executable;
    a->shortVersion = text(plist, "CFBundleShortVersionString");
    a->buildVersion = text(plist, "CFBundleVersion");
    // Falls back from the display name to the bundle name and then to the identifier, so there is
    // a name to show in every case.
    a->displayName = text(plist, "CFBundleDisplayName");
    if (a->displayName.isEmpty()) a->displayName = text(plist, "CFBundleName");
    if (a->displayName.isEmpty()) a->displayName = identifier;
    a->app = peer->app;
    a->applicationPath = application;
    // The map takes over ownership; the object stays where it is, so this pointer remains good
    // until the activation finishes.
    Activation* act = a.get();
    activations_.emplace(a->key, std::move(a));
    qCInfo(lcDaemon).noquote() << "activation requested for" << identifier << "by" << act->app << "from" << application;

    // Only the application an extension is bound to is asked whether to replace it.
    const DaemonState::Extension* installed = state_.extension(identifier);
    // The question is asked only if something differs from the active version: 1.2 with build 46
    // over 1.2 with build 45 is asked about, while a repeated request for the same versions and
    // the same program goes straight on.
    if (installed && installed->active && installed->app == act->app && installed->applicationPath == application &&
        (installed->shortVersion != act->shortVersion || installed->buildVersion != act->buildVersion ||
         installed->executable != act->executable)) {
        act->stage = Activation::Stage::Replace;
        activationsChanged();
        // `request` is the id of the activation request, which the application sends back in its
        // sysextReplaceAnswer.
        peer->connection->send(Json{{"event", "sysextReplace"},
                                    {"request", id},
                                    {"existing", {{"shortVersion", installed->shortVersion.toStdString()},
                                                  {"buildVersion", installed->buildVersion.toStdString()}}},
                                    {"replacement", {{"shortVersion", act->shortVersion.toStdString()},
                                                     {"buildVersion", act->buildVersion.toStdString()}}}});
        return;
    }
    continueActivation(act);
}

// Finishes at once if an earlier approval covers this application and bundle, otherwise leaves the
// request waiting for the user. finishActivation() destroys `a`, so callers must not use it
// afterwards.
void NetextDaemon::continueActivation(Activation* a) {
    const DaemonState::Extension* e = state_.extension(a->identifier);
    // The user's approval holds for the application it was given to; another one,
    // also under the same name from another bundle, is asked about anew.
    if (e && e->approved && e->app == a->app && e->applicationPath == a->applicationPath)
        return finishActivation(a, std::nullopt, nextSysextResult_.value_or(kSysextCompleted));
    a->stage = Activation::Stage::Approval;
    qCInfo(lcDaemon).noquote() << a->identifier << "of" << a->app
                               << "waits for the user's approval (approval window, or nimbara-netextctl sysext approve)";
    activationsChanged();
    // Only an event: the request itself stays unanswered until the user has decided.
    if (a->requester) a->requester->send(Json{{"event", "sysextNeedsApproval"}, {"request", a->requestId}});
}

// Sets the two fields that approval and launch are compared with. An extension is bound to one
// application at a time, so binding it to another takes it away from the former one.
void NetextDaemon::bind(DaemonState::Extension& e, const Activation& a) const {
    e.app = a.app;
    e.applicationPath = a.applicationPath;
}

// Applies one decision to all waiting activations that pass both filters and returns how many
// there were. An empty identifier or an absent key filters nothing.
int NetextDaemon::decide(bool approve, const QString& identifier, std::optional<qint64> activation) {
    // Collected first, because finishActivation() erases from activations_.
    std::vector<Activation*> chosen;
    for (auto& [key, a] : activations_)
        if (a->stage == Activation::Stage::Approval && (identifier.isEmpty() || a->identifier == identifier) &&
            (!activation || key == *activation))
            chosen.push_back(a.get());
    for (Activation* a : chosen) {
        if (!approve) {
            finishActivation(a, Error{kSysextErrorDomain, kSysextForbiddenBySystemPolicy, "The user did not allow the extension"}, 0);
            continue;
        }
        // Looked up anew for each activation, since adding an entry can move the others.
        DaemonState::Extension* e = state_.extension(a->identifier);
        if (!e) {
            // A new entry starts without approval and inactive. Approval follows right below,
            // while finishActivation() makes it active and fills in the paths.
            state_.extensions.push_back(DaemonState::Extension{a->identifier, {}, {}, {}, {}, false, false, {}, {}});
            e = &state_.extensions.back();
        }
        e->approved = true;
        bind(*e, *a);
        qCInfo(lcDaemon).noquote() << "the user allowed" << a->identifier << "of" << a->app << "from" << a->applicationPath;
        finishActivation(a, std::nullopt, nextSysextResult_.value_or(kSysextCompleted));
    }
    return int(chosen.size());
}

// Settles an activation: it is removed, the result is recorded and saved, control peers are told,
// and the requester is answered last. If it is no longer in the map nothing happens.
void NetextDaemon::finishActivation(Activation* a, std::optional<Error> error, int result) {
    auto it = activations_.find(a->key);
    if (it == activations_.end()) return;
    // Held here until the function returns, so its fields stay usable after the erase.
    auto owned = std::move(it->second);
    activations_.erase(it);
    if (!error) {
        // A result set by the hook serves one activation; one that ends in an error does not use
        // it up.
        nextSysextResult_.reset();
        // Only this result makes the extension ready to launch. With any other one the approval
        // from decide() is still saved, but paths, versions and the active flag stay as they were.
        if (result == kSysextCompleted) {
            DaemonState::Extension* e = state_.extension(owned->identifier);
            if (!e) {
                state_.extensions.push_back(DaemonState::Extension{owned->identifier, {}, {}, {}, {}, true, false, {}, {}});
                e = &state_.extensions.back();
            }
            e->bundlePath = owned->bundlePath;
            e->executable = owned->executable;
            e->shortVersion = owned->shortVersion;
            e->buildVersion = owned->buildVersion;
            e->active = true;
            bind(*e, *owned);
        }
        persist();
        qCInfo(lcDaemon).noquote() << "activation of" << owned->identifier << "finished with result" << result;
    } else {
        persist();
    }
    activationsChanged();
    // Comes after the state is updated, so an application that starts a tunnel on hearing of the
    // success finds the extension active.
    if (owned->requester) owned->reply(error, error ? Json() : Json{{"result", result}});
}

}  // namespace nimbara::netext
