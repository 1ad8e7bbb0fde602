#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QSslConfiguration>

#include <map>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace nimbara {

// How a failed exchange counts for the request routine.
enum class TransportFailureKind {
    timeOut,                // the platform gave up waiting: answered like the attempt limit
    socketWithoutOsError,   // the peer closed or reset the connection, or an unknown socket fault
    otherTransport,         // refused, no route, DNS, TLS, proxy, redirects, ...
    refusedRedirect,        // a redirect to a target we do not follow: sending again cannot help
};

// The kind of each QNetworkReply::NetworkError that ends an exchange without an
// HTTP answer.
TransportFailureKind classifyNetworkError(QNetworkReply::NetworkError error);

// The one HTTP client of App: a QNetworkAccessManager with pooled keep-alive
// connections (idle ones are dropped after 10 s), a 45 s limit on making the
// connection, and the build's extra CA trusted besides the system roots for
// loopback hosts only. Redirects are followed to HTTPS targets only, and never from
// a host that trusts the extra CA to one that does not. It counts
// requests whose answer headers have not arrived, so a replaced client closes only
// once its last request in flight has its headers (bodies already streaming are not
// cut). It marks "first request sent" and "first response" in the start-up trace.
class InstrumentedHttpClient : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kConnectionTimeoutMs = 45'000;
    static constexpr int kIdleTimeoutSeconds = 10;
    static inline const QString kConnectionTimedOutText = QStringLiteral("HTTP connection timed out");
    static inline const QString kRedirectRefusedText = QStringLiteral("Redirect refused: ");

    // 127.0.0.0/8, ::1 (also IPv4-mapped) and "localhost": the only hosts for which the
    // extra CA counts.
    static bool isLoopbackHost(const QString& host);
    // The TLS settings a request to `url` gets: the extra CA only for loopback hosts.
    const QSslConfiguration& tlsFor(const QUrl& url) const;

    explicit InstrumentedHttpClient(QObject* parent = nullptr);
    ~InstrumentedHttpClient() override;

    // Sends one request; `body` is sent for verbs that carry one (none sends no body).
    // The caller owns the reply and deleteLater()s it when done; a closed client
    // keeps its platform client until the last of its replies is gone.
    //
    // The platform client silently sends a request again when its connection closes
    // before any answer. `resendable` false forbids that for writes that must not
    // happen twice: the body goes out from a one-shot stream that cannot be rewound,
    // so such a close ends the reply with QNetworkReply::ContentReSendError instead.
    QNetworkReply* send(QNetworkRequest request, const QByteArray& verb, const std::optional<QByteArray>& body,
                        bool resendable = true);

    // Closes the inner client: connections in use finish first.
    void close();
    // Marks the client closing; it closes as soon as nothing is in flight.
    void closeWhenIdle();

    // Requests without their answer's headers yet.
    int inFlight() const { return inFlight_; }
    // Requests whose reply has not ended: after the headers the body may still be on
    // its way. A manual clock moved while one is out can fire its time limit first.
    int unfinished() const { return unfinished_; }
    bool isClosing() const { return closing_; }
    bool isClosed() const { return closed_; }

    // Whether the reply's request was handed to the connection (it may have reached
    // the server).
    static bool requestWasSent(const QNetworkReply* reply);
    // Whether a finished reply carries a whole HTTP answer (any status). A reply cut
    // off after its headers does not.
    static bool hasHttpAnswer(const QNetworkReply* reply);
    // The failure of a reply that ended without an HTTP answer: its kind and text.
    struct Failure {
        TransportFailureKind kind;
        QString text;
    };
    static Failure failureOf(const QNetworkReply* reply);

signals:
    // The inner client was closed (once per client).
    void closedInner();

private:
    void ensureManager();
    void runCloseWhenIdle();
    void releaseManagerIfDone();

    QNetworkAccessManager* manager_ = nullptr;
    std::map<QString, qint64> lastUse_;  // per scheme, host and port: last request start or end
    QSslConfiguration tls_;          // the system roots
    QSslConfiguration loopbackTls_;  // the system roots and the extra CA
    bool hasExtraCa_ = false;
    int inFlight_ = 0;
    int unfinished_ = 0;
    int liveReplies_ = 0;  // replies not yet destroyed (bodies may still stream)
    bool closing_ = false;
    bool closed_ = false;
};

// The shared client, made when the slot is empty.
std::shared_ptr<InstrumentedHttpClient> sharedHttpClient();

// Empties the slot so the next user gets a fresh client; the old one closes once
// idle. With `onlyIf`, nothing happens unless that client is still the shared one.
void resetSharedHttpClient(const InstrumentedHttpClient* onlyIf = nullptr);

}  // namespace nimbara
