/*
 * Serves HTTPS on the loopback address and answers requests from scripted answers or the routing
 * table. SimTlsServer turns an accepted socket into a SimConnection, which parses one request at a
 * time and passes it to Simulator::dispatch(); that counts and captures it, chooses the answer and
 * calls back into the connection at once, after a delay or from release(). Both sides share the
 * list of open connections: accept() adds to it, finishConnection() removes from it through
 * forget(), and the connection cap is checked against its length. Qt signals and timers drive the
 * work and nothing is locked, so it belongs on one thread with a running event loop.
 */
#include "simulator/simulator.h"

#include "simulator/http_request_parser.h"
#include "simulator/rate_limits.h"
#include "simulator/sim_certificates.h"

#include <QFile>
#include <QPointer>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace nimbara::sim {

namespace {
// The common key of scripts, holds and hit counts: "get" and "/v1/member" give "GET /v1/member".
// Only the method is upper-cased; the path has to match exactly.
QString scriptKey(const QString& method, const QString& path) { return method.toUpper() + u' ' + path; }

bool wantsKeepAlive(const SimRequest& request) {
    // The whole header value is compared, without regard to case or surrounding blanks, so " Close
    // " ends the connection. A request without the header keeps it open.
    const auto connection = request.header("Connection");
    return !(connection && connection->trimmed().compare("close", Qt::CaseInsensitive) == 0);
}
}  // namespace

// Accepts TCP connections and starts the server side of TLS on each.
class SimTlsServer final : public QTcpServer {
public:
    SimTlsServer(Simulator* simulator, QSslConfiguration* tls) : simulator_(simulator), tls_(tls) {}

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    // Both pointers are borrowed. The configuration is the simulator's own member and is read
    // again for each connection.
    Simulator* simulator_;
    QSslConfiguration* tls_;
};

// One client connection: reads requests one at a time and writes their answers.
// Every slot reaches the socket through a guard, so a signal that comes while the
// socket is being torn down finds it gone instead of half-destroyed.
class SimConnection final : public QObject {
public:
    SimConnection(Simulator* simulator, QSslSocket* socket, int id)
        : QObject(simulator), simulator_(simulator), socket_(socket), id_(id) {
        // As a child, the socket is deleted with this object, but only in the QObject base
        // destructor, when members such as parser_ are already gone. That is why the destructor
        // disconnects its signals first.
        socket->setParent(this);
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] { onDeadline(); });
        connect(socket, &QSslSocket::readyRead, this, [this] {
            if (!socket_) return;
            parser_.append(socket_->readAll());
            processNext();
        });
        connect(socket, &QSslSocket::disconnected, this, [this] { finishConnection(); });
        connect(socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (!socket_ || socket_->state() == QAbstractSocket::UnconnectedState) finishConnection();
        });
        // Either signal can mean room for more filler, because pumpStream() adds up the plain and
        // the encrypted buffer.
        connect(socket, &QSslSocket::bytesWritten, this, [this](qint64) { pumpStream(); });
        connect(socket, &QSslSocket::encryptedBytesWritten, this, [this](qint64) { pumpStream(); });
        // The first request is due within the header time-out of the handshake's end.
        // A 408 cannot be sent before that: a handshake that does not end is dropped.
        connect(socket, &QSslSocket::encrypted, this, [this] {
            if (deadline_.isActive() && deadlineKind_ == Deadline::handshake) armHeaderDeadline();
        });
        // Counts from construction, which comes just before startServerEncryption(), so a client
        // that connects and sends nothing is covered too.
        deadlineKind_ = Deadline::handshake;
        deadline_.start(simulator_->limits().handshakeTimeoutMs);
    }

    ~SimConnection() override {
        // Signals the socket sends while it closes must not reach this half-destroyed
        // object.
        if (socket_) socket_->disconnect(this);
    }

    int id() const { return id_; }
    void setId(int id) { id_ = id; }
    // Keeps a request waiting on purpose (a script that never answers).
    bool holdsARequest() const { return stalled_ && !closed_ && !gone_; }

    void respond(const SimResponse& response, bool keepAlive) {
        // An answer may come long after its request, from a timer or release(), when the
        // connection has already closed.
        if (closed_ || !socket_) return;
        socket_->write(response.serialize(keepAlive));
        busy_ = false;
        ++served_;
        if (!keepAlive) {
            closeConnection();
            return;
        }
        // An answer sent by a timer or release() has no processNext() loop around it, so this
        // queued call takes up requests that are already buffered, or arms the next deadline. The
        // guard covers a connection deleted before the call runs.
        QPointer<SimConnection> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self) self->processNext();
            },
            Qt::QueuedConnection);
    }

    // Never answers; the connection stays open until the client gives up.
    void stall() {
        // busy_ stays set from processNext() as well, so bytes that arrive later are buffered but
        // never parsed.
        stalled_ = true;
        deadline_.stop();
    }

    void resetConnection() {
        if (closed_ || !socket_) return;
        closed_ = true;
        // Read before abort() closes the socket: the linger option must be on the descriptor at
        // the moment of closing, or the client could see an ordinary end instead of a reset.
        const qintptr fd = socket_->socketDescriptor();
        if (fd >= 0) {
            linger option{1, 0};  // close with RST
            ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &option, sizeof option);
        }
        socket_->abort();
        // abort() may already have led here through the disconnected signal; gone_ turns the
        // second call into a no-op.
        finishConnection();
    }

    void closeConnection() {
        if (closed_ || !socket_) return;
        closed_ = true;
        deadline_.stop();
        // Closes only after pending data is written, so an answer written just before still goes
        // out. finishConnection() follows from the disconnected signal.
        socket_->disconnectFromHost();
    }

    void cutBody(const SimResponse& response) {
        if (closed_ || !socket_) return;
        const QByteArray whole = response.serialize(true);
        // Cuts from the end: for a body of 10 bytes, 10 / 2 + 1 = 6 bytes are dropped. The extra 1
        // makes even an answer with an empty body incomplete.
        socket_->write(whole.left(whole.size() - response.body.size() / 2 - 1));
        socket_->flush();
        closeConnection();
    }

    // The headers, then filler as the client takes it: the simulator never holds a
    // large body.
    void stream(const SimResponse& response, qint64 bytes) {
        if (closed_ || !socket_) return;
        streaming_ = true;
        // Zero sends the head alone and then closes; a negative count goes on until the client
        // leaves. busy_ stays set throughout, so no other request is taken from this connection.
        streamLeft_ = bytes;
        socket_->write(response.serializeHead(bytes, false));
        pumpStream();
    }

private:
    static constexpr qint64 kStreamChunk = 64 * 1024;

    void pumpStream() {
        if (!streaming_ || closed_ || !socket_) return;
        static const QByteArray filler(kStreamChunk, '0');
        // Both buffers count: the plain one and what TLS has encrypted but not sent.
        while (socket_->bytesToWrite() + socket_->encryptedBytesToWrite() < 2 * kStreamChunk) {
            if (streamLeft_ == 0) {
                streaming_ = false;
                closeConnection();
                return;
            }
            // With 100000 bytes left, this writes 65536 and then 34464. A negative count takes
            // full chunks and is not lowered, so it never reaches the 0 that ends the stream.
            const qint64 size = streamLeft_ < 0 ? kStreamChunk : std::min(streamLeft_, kStreamChunk);
            socket_->write(filler.constData(), size);
            if (streamLeft_ > 0) streamLeft_ -= size;
        }
    }

    enum class Deadline { handshake, header, idle };

    void armHeaderDeadline() {
        if (deadline_.isActive() && deadlineKind_ == Deadline::header) return;  // trickled bytes do not extend it
        // Runs until the parser delivers a complete request, so the time is a total for the
        // request and not a pause allowed between two reads.
        deadlineKind_ = Deadline::header;
        deadline_.start(simulator_->limits().headerTimeoutMs);
    }

    void armIdleDeadline() {
        deadlineKind_ = Deadline::idle;
        deadline_.start(simulator_->limits().idleTimeoutMs);
    }

    void onDeadline() {
        // Deadlines limit only the wait for the client. A request being answered, held, stalled or
        // streamed may take any time.
        if (closed_ || busy_ || stalled_ || streaming_) return;
        switch (deadlineKind_) {
            case Deadline::handshake:
                resetConnection();
                break;
            case Deadline::header:
                respond(SimResponse::envelope(408, QStringLiteral("Request Timeout"), std::nullopt, 408), false);
                break;
            // Nothing of a next request has arrived, so there is nothing to answer with a 408.
            case Deadline::idle:
                closeConnection();
                break;
        }
    }

    void processNext() {
        // When dispatch() answers at once, respond() has cleared busy_ and the loop goes on to the
        // next buffered request. With a delayed or held answer busy_ stays set and ends the loop,
        // which keeps answers in request order.
        while (!busy_ && !stalled_ && !closed_) {
            SimRequest request;
            int errorStatus = 0;
            switch (parser_.next(request, errorStatus)) {
                case HttpRequestParser::Result::needMore:
                    // A partly received request counts against the header deadline, and so does a
                    // new connection that has sent nothing. The idle deadline applies only between
                    // requests, after at least one answer.
                    if (parser_.hasBufferedBytes() || served_ == 0)
                        armHeaderDeadline();
                    else
                        armIdleDeadline();
                    return;
                case HttpRequestParser::Result::error:
                    // After a parse error the start of a next request cannot be told, so the
                    // connection closes behind the answer.
                    respond(SimResponse::envelope(errorStatus, QString::fromLatin1(reasonPhrase(errorStatus)),
                                                  std::nullopt, errorStatus),
                            false);
                    return;
                case HttpRequestParser::Result::request:
                    // Set before dispatch(), because an immediate respond() clears it within that
                    // call.
                    busy_ = true;
                    deadline_.stop();
                    request.connectionId = id_;
                    simulator_->dispatch(this, std::move(request));
                    break;
            }
        }
    }

    void finishConnection() {
        // Abort, socket error and disconnect can each lead here for the same connection; only the
        // first call counts.
        if (gone_) return;
        gone_ = true;
        closed_ = true;
        streaming_ = false;
        deadline_.stop();
        // Leaves the list at once, which frees a place under the cap. Deletion waits for the event
        // loop, since this often runs inside a signal of the socket that would be deleted along
        // with it.
        simulator_->forget(this);
        deleteLater();
    }

    Simulator* simulator_;
    QPointer<QSslSocket> socket_;
    int id_;
    HttpRequestParser parser_;
    QTimer deadline_;
    Deadline deadlineKind_ = Deadline::handshake;
    int served_ = 0;
    bool busy_ = false;
    bool stalled_ = false;
    // closed_ means nothing more may be written, though the socket may still be sending what it
    // has. gone_ means the simulator has forgotten this connection and its deletion is due.
    bool closed_ = false;
    bool gone_ = false;
    bool streaming_ = false;
    qint64 streamLeft_ = 0;
};

void SimTlsServer::incomingConnection(qintptr descriptor) {
    // A connection that is still closing counts until finishConnection() has run.
    if (simulator_->openConnections() >= simulator_->connectionCap()) {
        ::close(static_cast<int>(descriptor));  // over the cap: refused at once
        simulator_->countRefused();
        return;
    }
    auto* socket = new QSslSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        // The socket did not take over the descriptor, so deleting it does not close that; it has
        // to be closed separately.
        delete socket;
        ::close(static_cast<int>(descriptor));
        return;
    }
    socket->setSslConfiguration(*tls_);
    // Listed before encryption starts, so a failure signalled during startServerEncryption() finds
    // the connection there to remove. accept() replaces the id 0.
    simulator_->accept(new SimConnection(simulator_, socket, 0));
    socket->startServerEncryption();
}

Simulator::Simulator(QObject* parent) : QObject(parent) { registerDefaultRoutes(*this); }

Simulator::~Simulator() {
    if (server_) server_->close();
    // Now, while the bookkeeping they report to still exists.
    const QList<SimConnection*> open = connections_;
    // Emptied first, and the loop walks a copy, so a forget() called during deletion cannot change
    // the list being walked.
    connections_.clear();
    for (SimConnection* connection : open) delete connection;
}

void Simulator::start(quint16 port) {
    if (!dir_.isValid()) throw std::runtime_error("simulator: no temporary directory");
    const SimCertificates certificates = SimCertificates::generate();
    caPem_ = certificates.caCertificatePem;
    // Kept for issueCertificate(), which signs further certificates with the same CA.
    caKeyPem_ = certificates.caKeyPem;
    caFile_ = dir_.filePath(QStringLiteral("ca.pem"));
    QFile file(caFile_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(caPem_) != caPem_.size())
        throw std::runtime_error("simulator: cannot write the CA file");
    // Closed before listening begins, so the PEM is completely on disk when start() returns and
    // clients load it.
    file.close();

    const QSslKey key(certificates.serverKeyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    if (key.isNull()) throw std::runtime_error("simulator: server key not usable");
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificates.serverCertificatePem, QSsl::Pem);
    if (chain.isEmpty()) throw std::runtime_error("simulator: server certificate not usable");
    tls_ = QSslConfiguration::defaultConfiguration();
    // Only the first certificate of the PEM is presented.
    tls_.setLocalCertificate(chain.first());
    tls_.setPrivateKey(key);
    tls_.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients are not asked for certificates
    tls_.setProtocol(QSsl::TlsV1_2OrLater);

    // Descriptors: as many as allowed, and connections capped below that. A process
    // that runs out cannot accept, open files or even let the sanitizers probe its
    // memory (their checks then report objects that are fine as invalid).
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        // Raises the soft limit to the hard one, for the whole process. The limit is read back
        // afterwards because setrlimit() can fail, and the cap must follow the value in force.
        if (files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
            ::getrlimit(RLIMIT_NOFILE, &files);
        }
        // A limit of 1024 gives a cap of 1024 - 32 = 992. A limit of 32 or less still gives 1, and
        // an unlimited one leaves descriptorCap_ at its initial maximum.
        if (files.rlim_cur != RLIM_INFINITY)
            descriptorCap_ = std::max<qint64>(1, static_cast<qint64>(files.rlim_cur) - kReservedDescriptors);
    }

    server_ = std::make_unique<SimTlsServer>(this, &tls_);
    // Port 0 lets the system choose a free port; port() then reports the real one.
    if (!server_->listen(QHostAddress::LocalHost, port))
        throw std::runtime_error("simulator: cannot listen: " + server_->errorString().toStdString());
    // Out of descriptors, QTcpServer stops accepting for good; try again once some
    // connections have gone.
    connect(server_.get(), &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        // The pause keeps a lasting shortage from becoming a tight loop of failed accepts. If
        // accepting fails again, acceptError comes again and schedules another try.
        QTimer::singleShot(100, this, [this] {
            if (server_) server_->resumeAccepting();
        });
    });
}

bool Simulator::isListening() const { return server_ && server_->isListening(); }
quint16 Simulator::port() const { return server_ ? server_->serverPort() : 0; }
QString Simulator::caFile() const { return caFile_; }
QByteArray Simulator::caCertificatePem() const { return caPem_; }

std::pair<QByteArray, QByteArray> Simulator::issueCertificate(const QStringList& subjectAltNames) const {
    // start() fills the CA key, so an empty one means there is no CA to sign with yet.
    if (caKeyPem_.isEmpty()) throw std::runtime_error("simulator: not started");
    SimCertificates ca;
    ca.caCertificatePem = caPem_;
    ca.caKeyPem = caKeyPem_;
    const SimCertificates::Issued issued = ca.issue(subjectAltNames);
    return {issued.certificatePem, issued.keyPem};
}
QString Simulator::baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(port()); }
QString Simulator::apiBaseUrl() const { return baseUrl() + QString::fromLatin1(kApiPrefix); }

void Simulator::route(const QString& method, const QString& pattern, SimRouter::Handler handler) {
    router_.add(method, pattern, std::move(handler));
}

void Simulator::controlCommand(const QString& method, const QString& name, SimRouter::Handler handler) {
    // Has the key form that controlAnswer() looks up: "post" and "x" serve POST "/_sim/x".
    // Registering the same pair again replaces the handler.
    controlCommands_.insert(method.toUpper() + u' ' + name, std::move(handler));
}

void Simulator::addPathAlias(PathAlias alias) { aliases_.push_back(std::move(alias)); }

void Simulator::apiRoute(const QString& method, const QString& pattern, SimRouter::Handler handler) {
    route(method, api(pattern), std::move(handler));
}

void Simulator::script(const QString& method, const QString& path, ScriptedAnswer answer) {
    // Read before the answer is moved away on the next line.
    const int left = answer.times;
    scripts_[scriptKey(method, path)].push_back(Script{std::move(answer), left});
}

void Simulator::clearScripts() { scripts_.clear(); }

void Simulator::hold(const QString& method, const QString& path, int times) {
    // Counts add up: two calls with 1 hold the next two requests. Zero and negative counts are
    // ignored.
    if (times > 0) holds_[scriptKey(method, path)] += times;
}

int Simulator::release(const QString& method, const QString& path, int count) {
    const QString key = method.isEmpty() && path.isEmpty() ? QString() : scriptKey(method, path);
    // Due answers are first taken out of held_ and then run. Sending can lead back into the
    // simulator and change held_, which would invalidate the iterator.
    std::vector<std::function<void()>> due;
    for (auto it = held_.begin(); it != held_.end();) {
        // With a count of 2 and three matches, the third stays held. A count of zero or less sets
        // no bound.
        if (count > 0 && int(due.size()) == count) break;
        if (key.isEmpty() || it->key == key) {
            due.push_back(std::move(it->act));
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& act : due) act();
    return int(due.size());
}

int Simulator::hits(const QString& method, const QString& path) const { return hits_.value(scriptKey(method, path)); }

int Simulator::totalHits() const {
    int total = 0;
    for (int count : hits_) total += count;
    return total;
}

QList<SimRequest> Simulator::requests(const QString& method, const QString& path) const {
    QList<SimRequest> found;
    for (const auto& request : captured_) {
        if (!method.isEmpty() && request.method != method.toUpper()) continue;
        if (!path.isEmpty() && request.path != path) continue;
        found.append(request);
    }
    return found;
}

std::optional<SimRequest> Simulator::lastRequest(const QString& method, const QString& path) const {
    const auto found = requests(method, path);
    if (found.isEmpty()) return std::nullopt;
    return found.last();
}

int Simulator::openConnections() const { return static_cast<int>(connections_.size()); }

int Simulator::heldRequests() const {
    const auto stalled = std::count_if(connections_.begin(), connections_.end(),
                                       [](const SimConnection* c) { return c->holdsARequest(); });
    // A held request scripted never to be answered has already stalled its connection and is in
    // the first count, so it is left out here.
    const auto held = std::count_if(held_.begin(), held_.end(), [](const HeldAnswer& h) {
        return h.connection && !h.connection->holdsARequest();
    });
    return static_cast<int>(stalled + held);
}

int Simulator::connectionCap() const {
    return static_cast<int>(std::min<qint64>(limits_.maxConnections, descriptorCap_));
}

void Simulator::clearRecords() {
    hits_.clear();
    captured_.clear();
}

void Simulator::resetControl() {
    // An answer already waiting for its delayMs is in none of these containers and is still sent.
    clearScripts();
    holds_.clear();
    held_.clear();
    clearRecords();
}

// References obtained from state() are invalid after this; the next state() call builds a new
// object.
void Simulator::resetState() { states_.clear(); }

void Simulator::accept(SimConnection* connection) {
    // Ids start at 1, in accept order.
    connection->setId(++connectionsAccepted_);
    connections_.append(connection);
}

void Simulator::forget(SimConnection* connection) { connections_.removeAll(connection); }

void Simulator::capture(const SimRequest& request) {
    SimRequest copy = request;
    // Only the record is shortened; the handler still gets the whole body.
    if (copy.body.size() > limits_.maxCapturedBodyBytes) {
        copy.body.truncate(limits_.maxCapturedBodyBytes);
        copy.bodyTruncated = true;
    }
    captured_.append(std::move(copy));
    // The oldest records go first: with a limit of 100, the 101st request pushes out the first. A
    // limit below 1 still keeps the latest.
    const qsizetype excess = captured_.size() - std::max(1, limits_.maxCapturedRequests);
    if (excess > 0) captured_.remove(0, excess);
}

void Simulator::dispatch(SimConnection* connection, SimRequest request) {
    request.connectionId = connection->id();
    const bool keepAlive = wantsKeepAlive(request);
    // Control requests leave before the lookups below, so scripts and holds do not apply to them.
    if (request.path.startsWith(QStringLiteral("/_sim/"))) {
        connection->respond(controlResponse(request), keepAlive);
        return;
    }
    const QString key = scriptKey(request.method, request.path);
    hits_[key] += 1;
    capture(request);
    // Comes after counting, so a directly connected slot already finds this request in hits() and
    // requests(). It comes before the lookups, so the slot can still add a script or hold for this
    // very request.
    emit requestReceived(request.method, request.path);

    std::optional<ScriptedAnswer> scripted;
    auto found = scripts_.find(key);
    if (found != scripts_.end() && !found->empty()) {
        Script& front = found->front();
        scripted = front.answer;
        // With 2 left, the first use makes it 1 and the second makes it 0 and removes the script.
        // A count that starts at zero or below is not lowered, so that answer stays in front until
        // the scripts are cleared.
        if (front.left > 0 && --front.left == 0) found->pop_front();
    }

    // A held request keeps its connection busy (no deadline fires) until release().
    bool held = false;
    if (auto hold = holds_.find(key); hold != holds_.end() && *hold > 0) {
        held = true;
        if (--*hold == 0) holds_.erase(hold);
    }
    // The answer may run after the connection is deleted; the pointer is null then.
    QPointer<SimConnection> target(connection);
    if (!scripted) {
        if (!held) {
            connection->respond(answerFromRoutes(request), keepAlive);
            return;
        }
        // The handler runs here, while the capture is built, so its effects on endpoint state
        // happen on arrival. Only the sending waits for release().
        held_.push_back({key, target, [target, response = answerFromRoutes(request), keepAlive] {
                             if (target) target->respond(response, keepAlive);
                         }});
        return;
    }
    const ScriptedAnswer answer = *scripted;
    auto act = [target, answer, keepAlive] {
        if (!target) return;
        switch (answer.action) {
            case ScriptedAnswer::Action::respond: target->respond(answer.response, keepAlive); break;
            case ScriptedAnswer::Action::neverAnswer: target->stall(); break;
            case ScriptedAnswer::Action::resetConnection: target->resetConnection(); break;
            case ScriptedAnswer::Action::closeConnection: target->closeConnection(); break;
            case ScriptedAnswer::Action::cutBody: target->cutBody(answer.response); break;
            case ScriptedAnswer::Action::stream: target->stream(answer.response, answer.streamBytes); break;
        }
    };
    // Done now even if the answer is held or delayed, so heldRequests() counts it from the start.
    // The later stall() changes nothing.
    if (answer.action == ScriptedAnswer::Action::neverAnswer) connection->stall();
    // A held answer ignores delayMs; release() alone decides when it goes out.
    if (held) {
        held_.push_back({key, target, act});
        return;
    }
    // The connection is the timer's context object, so the call is dropped if the connection is
    // deleted first.
    if (answer.delayMs > 0)
        QTimer::singleShot(answer.delayMs, connection, act);
    else
        act();
}

SimResponse Simulator::answerInternally(SimRequest request) { return answerFromRoutes(request); }

SimResponse Simulator::answerFromRoutes(SimRequest& request) {
    bool pathKnown = false;
    const SimRouter::Handler* handler = router_.find(request.method, request.path, request.params, pathKnown);
    // Aliases are tried only for a path that no method serves; a known path with the wrong method
    // gets the 405 below.
    if (!handler && !pathKnown) {
        for (const PathAlias& alias : aliases_) {
            const std::optional<QString> target = alias(request.path, *this);
            if (!target) continue;
            SimRequest aliased = request;
            aliased.path = *target;
            // The new path goes through the whole lookup and may be an alias again, so a chain of
            // aliases has to end at a path that needs none.
            return answerFromRoutes(aliased);
        }
    }
    if (!handler) {
        if (pathKnown) return SimResponse::envelope(405, QStringLiteral("Method Not Allowed"), std::nullopt, 405);
        return SimResponse::envelope(404, QStringLiteral("Not Found"), std::nullopt, 404);
    }
    // Checked after the route is found, so 404 and 405 answers do not reach the rate limits, and
    // before the handler, so a limited request changes no endpoint state. For an alias, the path
    // checked is the target.
    if (std::optional<SimResponse> limited = state<RateLimits>().check(request.method, request.path)) return *limited;
    // A failing handler becomes a 500 with its message, so the exception does not travel up into
    // the Qt signal that delivered the request.
    try {
        return (*handler)(request, *this);
    } catch (const std::exception& error) {
        return SimResponse::envelope(500, QStringLiteral("Simulator handler failed: ") + QString::fromUtf8(error.what()),
                                     std::nullopt, 500);
    }
}

}  // namespace nimbara::sim
