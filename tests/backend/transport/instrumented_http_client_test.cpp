/*
 * Checks the HTTP client beneath the request routine: how Qt errors are reduced to failure kinds,
 * and how the shared client is handed out, counted and replaced. A request counts as in flight
 * until its headers arrive and as unfinished until its body ends. A replaced client gives way to a
 * new one at once but closes only when nothing is in flight. The tests therefore keep their own
 * pointer to the old client before resetting the shared one.
 */
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/startup_trace.h"
#include "backend/support/sim_fixture.h"

#include <QSignalSpy>

namespace nimbara::test {
namespace {

using sim::ScriptedAnswer;
using sim::Simulator;

// Timeouts form one kind, and connections closed by the peer or failing for an unknown reason form
// socketWithoutOsError; the rest are otherTransport. The proxy variants follow their direct
// counterparts: ProxyTimeoutError maps like TimeoutError, ProxyConnectionClosedError like
// RemoteHostClosedError. NoError has no row because it is not a failure.
TEST(ClassifyNetworkError, MapsEveryQtErrorToAFailureKind) {
    using E = QNetworkReply;
    using K = TransportFailureKind;
    const std::vector<std::pair<QNetworkReply::NetworkError, TransportFailureKind>> table{
        {E::ConnectionRefusedError, K::otherTransport},
        {E::RemoteHostClosedError, K::socketWithoutOsError},
        {E::HostNotFoundError, K::otherTransport},
        {E::TimeoutError, K::timeOut},
        {E::OperationCanceledError, K::otherTransport},
        {E::SslHandshakeFailedError, K::otherTransport},
        {E::TemporaryNetworkFailureError, K::otherTransport},
        {E::NetworkSessionFailedError, K::otherTransport},
        {E::BackgroundRequestNotAllowedError, K::otherTransport},
        {E::TooManyRedirectsError, K::otherTransport},
        {E::InsecureRedirectError, K::otherTransport},
        {E::UnknownNetworkError, K::socketWithoutOsError},
        {E::ProxyConnectionRefusedError, K::otherTransport},
        {E::ProxyConnectionClosedError, K::socketWithoutOsError},
        {E::ProxyNotFoundError, K::otherTransport},
        {E::ProxyTimeoutError, K::timeOut},
        {E::ProxyAuthenticationRequiredError, K::otherTransport},
        {E::UnknownProxyError, K::otherTransport},
        {E::ContentAccessDenied, K::otherTransport},
        {E::ContentOperationNotPermittedError, K::otherTransport},
        {E::ContentNotFoundError, K::otherTransport},
        {E::AuthenticationRequiredError, K::otherTransport},
        {E::ContentReSendError, K::otherTransport},
        {E::ContentConflictError, K::otherTransport},
        {E::ContentGoneError, K::otherTransport},
        {E::UnknownContentError, K::otherTransport},
        {E::ProtocolUnknownError, K::otherTransport},
        {E::ProtocolInvalidOperationError, K::otherTransport},
        {E::ProtocolFailure, K::otherTransport},
        {E::InternalServerError, K::otherTransport},
        {E::OperationNotImplementedError, K::otherTransport},
        {E::ServiceUnavailableError, K::otherTransport},
        {E::UnknownServerError, K::otherTransport},
    };
    for (const auto& [error, kind] : table) {
        SCOPED_TRACE(static_cast<int>(error));
        EXPECT_EQ(classifyNetworkError(error), kind);
    }
}

class HttpClientTest : public SimFixture {
protected:
    // The path is appended to the simulator's base address as it stands. These tests script plain
    // paths without Simulator::api, so the script and the request must use the same string.
    QNetworkRequest request(const QString& path) const { return QNetworkRequest(QUrl(sim.baseUrl() + path)); }
};

TEST_F(HttpClientTest, AReplacedClientClosesOnceItsLastRequestHasHeaders) {
    // The 150 ms delay keeps the headers away while the client is replaced. The 50 ms wait further
    // down falls inside it, so the old client is observed while it is closing but not yet closed.
    sim.script(QStringLiteral("GET"), QStringLiteral("/slow"), ScriptedAnswer::envelope(0, "ok").after(150));
    // This local hides the fixture's client member and keeps the old client alive after the shared
    // one has been replaced.
    const auto client = sharedHttpClient();
    QSignalSpy closed(client.get(), &InstrumentedHttpClient::closedInner);
    QNetworkReply* reply = client->send(request(QStringLiteral("/slow")), "GET", std::nullopt);
    EXPECT_EQ(client->inFlight(), 1);

    resetSharedHttpClient();
    EXPECT_NE(sharedHttpClient(), client);
    EXPECT_TRUE(client->isClosing());
    EXPECT_FALSE(client->isClosed());
    settle(50);
    EXPECT_EQ(closed.count(), 0);

    // Replacing the client must not abort its running request: the reply still delivers its full
    // body, and the old client has closed by then, exactly once.
    ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->readAll(), QByteArray(R"({"code":0,"message":"ok"})"));
    EXPECT_TRUE(client->isClosed());
    EXPECT_EQ(client->inFlight(), 0);
    EXPECT_EQ(closed.count(), 1);
    reply->deleteLater();
}

// A reply whose headers came while its body still streams has no answer yet: a
// manual clock that moved on here would fire the request's time limit first.
TEST_F(HttpClientTest, AReplyIsUnfinishedUntilItsBodyEnds) {
    sim.script(QStringLiteral("GET"), QStringLiteral("/endless"), ScriptedAnswer::stream(-1));
    const auto client = sharedHttpClient();
    QNetworkReply* reply = client->send(request(QStringLiteral("/endless")), "GET", std::nullopt);
    EXPECT_EQ(client->unfinished(), 1);
    // The headers alone bring inFlight to 0. The wait after it gives the body time to end if it
    // could, and unfinished must still be 1.
    ASSERT_TRUE(spinUntil([&] { return client->inFlight() == 0; }));
    settle(50);
    EXPECT_FALSE(reply->isFinished());
    EXPECT_EQ(client->unfinished(), 1);
    // Aborting finishes the reply within the call, so the count falls without the event loop.
    // Deleting the reply afterwards must not lower it a second time.
    reply->abort();
    EXPECT_EQ(client->unfinished(), 0);
    delete reply;
    EXPECT_EQ(client->unfinished(), 0);

    // One that goes before it ends is not left counted.
    QNetworkReply* dropped = client->send(request(QStringLiteral("/endless")), "GET", std::nullopt);
    dropped->setParent(nullptr);
    // This reply is destroyed without having finished or been aborted, so destruction itself has
    // to lower the count.
    delete dropped;
    EXPECT_EQ(client->unfinished(), 0);
}

TEST_F(HttpClientTest, AnIdleClientClosesAtOnceAndOnlyTheCurrentOneIsReplaced) {
    const auto first = sharedHttpClient();
    QSignalSpy closed(first.get(), &InstrumentedHttpClient::closedInner);
    // With an argument, the reset applies only if that client is still the current one. This lets
    // a caller that saw a failure replace the client it used without discarding a newer one.
    // Nothing is in flight here, so the close completes inside the call.
    resetSharedHttpClient(first.get());
    EXPECT_TRUE(first->isClosed());
    EXPECT_EQ(closed.count(), 1);

    const auto second = sharedHttpClient();
    resetSharedHttpClient(first.get());  // already replaced: nothing happens
    EXPECT_EQ(sharedHttpClient(), second);
    EXPECT_FALSE(second->isClosing());
}

TEST_F(HttpClientTest, MarksTheFirstRequestAndResponse) {
    // The "first" marks outlast a single client, so they are cleared before the test to make its
    // requests count as first, and again at the end for later tests.
    StartupTrace::clearForTesting();
    QStringList lines;
    // The sink writes to lines by reference and must be removed before lines goes out of scope.
    // Other tags are filtered out so that they cannot disturb the count.
    const int sink = addDevLogSink([&](const DevLogLine& line) {
        if (line.tag == QStringLiteral("StartupTrace")) lines << line.message;
    });
    client.setToken(QStringLiteral("tok"));
    RequestOptions options;
    options.requiresAuth = true;
    await(client.sendApiRequest(QStringLiteral("GET"), QStringLiteral("/member"), options));
    await(client.sendApiRequest(QStringLiteral("GET"), QStringLiteral("/member"), options));
    removeDevLogSink(sink);

    // Two requests produce two lines, one for the first send and one for the first response; the
    // second request adds none. Only the line endings are compared, which leaves the text before
    // them open.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("first request sent  (GET 127.0.0.1/v1/member)"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("first response  (HTTP 200)"))) << lines[1].toStdString();
    StartupTrace::clearForTesting();
}

TEST_F(HttpClientTest, TrustsTheSimulatorOnlyThroughTheExtraCa) {
    // The setting is cleared before the reset because the replacement client has to be built
    // without the extra certificate. The TLS handshake then fails before any HTTP is exchanged,
    // which is why the simulator counts no hits.
    BuildSettings::current().extraCaFile.clear();
    resetSharedHttpClient();
    RequestOptions once;
    once.retry = false;
    const auto refused = await(client.sendApiRequest(QStringLiteral("GET"), QStringLiteral("/public/server"), once));
    EXPECT_EQ(refused.code, -1);
    EXPECT_TRUE(refused.message.contains(QStringLiteral("SSL"), Qt::CaseInsensitive)) << refused.message.toStdString();
    EXPECT_EQ(sim.totalHits(), 0);
}

}  // namespace
}  // namespace nimbara::test
