// The simulator under clients that misbehave: it answers or closes, and goes on.
#include "platform/json/json_nesting.h"
#include "simulator/simulator.h"
#include "support/test_support.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace nimbara::sim {
namespace {

// A TLS connection to the simulator that sends raw bytes.
class RawClient {
public:
    // Only starts the connection; encrypted() waits for it. The reading handler is connected
    // first, so no early bytes are missed. It captures this, so the object must stay where it was
    // made; the tests that keep several hold them by pointer.
    RawClient(quint16 port, const QString& caFile) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(caFile));
        socket_.setSslConfiguration(tls);
        QObject::connect(&socket_, &QSslSocket::readyRead, [this] { received += socket_.readAll(); });
        socket_.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }
    // Stops waiting as soon as the connection closes, so a refused client fails at once instead of
    // using up the whole patience. The second check tells the two ends of the wait apart.
    bool encrypted() {
        return test::spinUntil([&] { return socket_.isEncrypted() || isClosed(); }) && socket_.isEncrypted();
    }
    bool isEncrypted() const { return socket_.isEncrypted(); }
    bool isClosed() const { return socket_.state() == QAbstractSocket::UnconnectedState; }
    void send(const QByteArray& bytes) { socket_.write(bytes); }
    // Also true for a connection that never came about, so tests that need a real one call
    // encrypted() first.
    bool closedByPeer(int ms = test::kPatienceMs) {
        return test::spinUntil([&] { return socket_.state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    // All bytes received so far, already decrypted. Declared before socket_, so it is destroyed
    // after the socket whose handler writes to it.
    QByteArray received;

private:
    QSslSocket socket_;
};

class SimulatorRobustness : public ::testing::Test {
protected:
    // A new simulator for each test, so limits, scripts and captured requests start fresh.
    void SetUp() override { sim.start(); }

    struct Answer {
        // Stays 0 when no HTTP status arrived, for example after a failed connection.
        int status = 0;
        QByteArray body;
    };
    // Sends one request and waits for its end, so it suits only answers that do end. The endless
    // and the held answers below are requested without it.
    Answer call(const QByteArray& verb, const QString& path, const QByteArray& body = {}) {
        QNetworkRequest request(QUrl(sim.baseUrl() + path));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(sim.caFile()));
        request.setSslConfiguration(tls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
        test::spinUntil([&] { return reply->isFinished(); });
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return answer;
    }

    Simulator sim;
    QNetworkAccessManager manager;
};

TEST_F(SimulatorRobustness, ControlOrdersWithWrongTypesOrRangesAnswer400) {
    // The numbers sit where a careless conversion goes wrong: 18446744073709551615 is the largest
    // unsigned 64-bit value and would turn into -1 as a signed one, 9999999999 does not fit 32
    // bits, and 1e300 fits no integer type. The \r\n inside the raw string is a JSON escape, so
    // the parsed header value holds a real line break, which would otherwise start a second
    // header.
    const std::vector<QByteArray> orders{
        R"([1, 2])",
        R"({"method": 7, "path": "/v1/x"})",
        R"({"method": "GET", "path": ["/v1/x"]})",
        R"({"method": "GET", "path": "/v1/x", "status": "503"})",
        R"({"method": "GET", "path": "/v1/x", "status": 2.5})",
        R"({"method": "GET", "path": "/v1/x", "status": 99999})",
        R"({"method": "GET", "path": "/v1/x", "status": 50})",
        R"({"method": "GET", "path": "/v1/x", "status": 18446744073709551615})",
        R"({"method": "GET", "path": "/v1/x", "delay_ms": -5})",
        R"({"method": "GET", "path": "/v1/x", "delay_ms": 1e300})",
        R"({"method": "GET", "path": "/v1/x", "times": "all"})",
        R"({"method": "GET", "path": "/v1/x", "times": 9999999999})",
        R"({"method": "GET", "path": "/v1/x", "action": 3})",
        R"({"method": "GET", "path": "/v1/x", "action": "explode"})",
        R"({"method": "GET", "path": "/v1/x", "body": {"a": 1}})",
        R"({"method": "GET", "path": "/v1/x", "headers": "X: y"})",
        R"({"method": "GET", "path": "/v1/x", "headers": {"X-A": 5}})",
        R"({"method": "GET", "path": "/v1/x", "headers": [["X-A"]]})",
        R"({"method": "GET", "path": "/v1/x", "headers": {"X-A": "ok\r\nSet-Cookie: evil"}})",
        R"({"method": "GET", "path": "/v1/x", "headers": {"Bad Name": "v"}})",
        R"({"method": "GET", "path": "/v1/x", "action": "stream", "length": -7})",
    };
    for (const QByteArray& order : orders) {
        SCOPED_TRACE(order.toStdString());
        const Answer answer = call("POST", QStringLiteral("/_sim/script"), order);
        EXPECT_EQ(answer.status, 400);
        EXPECT_TRUE(answer.body.contains(R"("ok":false)")) << answer.body.toStdString();
    }
    // Still serving, and a sound order works.
    EXPECT_EQ(call("POST", QStringLiteral("/_sim/script"),
                   R"({"method":"GET","path":"/v1/x","status":503,"headers":[["X-A","b"]],"body":"down"})")
                  .status,
              200);
    const Answer scripted = call("GET", QStringLiteral("/v1/x"));
    EXPECT_EQ(scripted.status, 503);
    EXPECT_EQ(scripted.body, QByteArray("down"));
}

// Bodies are read up to the nesting App's reader takes; deeper ones are refused as
// unreadable instead of being copied level by level on the stack.
TEST_F(SimulatorRobustness, BodiesNestedDeeperThanAppReadsAreRefused) {
    // For a depth of 3 this gives {"email": [[]]}: the object and two arrays.
    const auto inObject = [](int depth) {  // the object is one level
        return "{\"email\": " + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
    };
    struct Case {
        QString path;
        QByteArray body;
        const char* says;
    };
    const QString login = Simulator::api(QStringLiteral("/auth/login"));
    // Every case is answered with 400, so the text has to tell them apart. At the limit the body
    // is parsed and refused only because the email is no usable value; one level deeper the parser
    // refuses it. The 100'000 levels would show a reader that recurses before it checks.
    const Case cases[] = {
        {login, inObject(kMaxJsonNesting), "Email or username is required"},
        {login, inObject(kMaxJsonNesting + 1), "Invalid request body"},
        {login, inObject(100'000), "Invalid request body"},
        {QStringLiteral("/_sim/script"), inObject(100'000), R"("ok":false)"},
    };
    for (const Case& c : cases) {
        // Names the case by its size, as the body itself can be some 200'000 characters long.
        SCOPED_TRACE(c.path.toStdString() + " " + std::to_string(c.body.size()));
        const Answer answer = call("POST", c.path, c.body);
        EXPECT_EQ(answer.status, 400);
        EXPECT_TRUE(answer.body.contains(c.says)) << answer.body.left(300).toStdString();
    }
    // A plain request still works, so the deep bodies did not bring the simulator down.
    EXPECT_EQ(call("GET", QStringLiteral("/_sim/hits")).status, 200);
}

TEST_F(SimulatorRobustness, HeaderBytesThatAreNotUtf8AreKeptAndReportedAsValidJson) {
    RawClient client(sim.port(), sim.caFile());
    ASSERT_TRUE(client.encrypted());
    // The literal is split after \xfe because the b that follows is a hex digit and would be read
    // as part of the escape. In the second header's name, \xc3 opens a two-byte character that
    // \x28 cannot complete. The body holds a zero byte, so its length of 3 is given explicitly and
    // matches Content-Length.
    client.send(QByteArray("POST /v1/anything HTTP/1.1\r\nX-Raw: a\xff\xfe" "b\r\nX-\xc3\x28: v\r\nContent-Length: 3\r\n\r\n") +
                QByteArray("\xff\x00z", 3));
    // The blank line ends the answer's headers; once it is here, the request has been handled and
    // can be looked up.
    ASSERT_TRUE(test::spinUntil([&] { return client.received.contains("\r\n\r\n"); }));

    const auto captured = sim.lastRequest(QStringLiteral("POST"), QStringLiteral("/v1/anything"));
    ASSERT_TRUE(captured);
    // The capture keeps the bytes as they were sent; only the JSON report below replaces them.
    EXPECT_EQ(captured->header("X-Raw"), QByteArray("a\xff\xfe" "b"));
    EXPECT_EQ(captured->body, QByteArray("\xff\x00z", 3));

    const Answer report = call("GET", QStringLiteral("/_sim/requests?method=POST&path=/v1/anything"));
    ASSERT_EQ(report.status, 200);
    const Json parsed = Json::parse(report.body.constData(), report.body.constData() + report.body.size(), nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << report.body.toStdString();
    const Json& headers = parsed["requests"][0]["headers"];
    // EF BF BD is the UTF-8 form of the replacement character U+FFFD. Each of the two invalid
    // bytes gets one of its own, and the a and b around them stay.
    EXPECT_EQ(headers[0][1].get<std::string>(), "a\xef\xbf\xbd\xef\xbf\xbd" "b");
}

TEST_F(SimulatorRobustness, SlowHeadersGet408AndIdleConnectionsAreClosed) {
    SimLimits limits;
    // Both limits are short so that the test need not wait long; each of the first two clients
    // runs into one of them.
    limits.headerTimeoutMs = 150;
    limits.idleTimeoutMs = 150;
    sim.setLimits(limits);

    RawClient slow(sim.port(), sim.caFile());
    ASSERT_TRUE(slow.encrypted());
    slow.send("GET /v1/member HTTP/1.1\r\nHost: x\r\n");  // never finished
    ASSERT_TRUE(slow.closedByPeer());
    EXPECT_TRUE(slow.received.startsWith("HTTP/1.1 408 ")) << slow.received.toStdString();

    RawClient idle(sim.port(), sim.caFile());
    ASSERT_TRUE(idle.encrypted());
    // A complete request that does not ask for a close, so the connection stays open after the
    // answer until the idle limit ends it.
    idle.send("GET /_sim/hits HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(idle.closedByPeer());
    EXPECT_TRUE(idle.received.startsWith("HTTP/1.1 200 ")) << idle.received.toStdString();
    // The count has to be back at 0 here, as the next part waits for exactly one connection.
    EXPECT_TRUE(test::spinUntil([&] { return sim.openConnections() == 0; }));

    // The header time-out counts from the handshake's end (a busy machine's handshake
    // can take longer than it); a client that never makes its handshake is dropped.
    limits.handshakeTimeoutMs = 150;
    sim.setLimits(limits);
    // A plain TCP socket never sends the first TLS message, so the handshake cannot begin.
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, sim.port());
    // Seeing the connection counted first gives the later wait for 0 its meaning: it was accepted
    // and then dropped.
    ASSERT_TRUE(test::spinUntil([&] { return sim.openConnections() == 1; }));
    EXPECT_TRUE(test::spinUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(test::spinUntil([&] { return sim.openConnections() == 0; }));
}

TEST_F(SimulatorRobustness, ConnectionsBeyondTheCapAreClosedAtOnce) {
    SimLimits limits;
    limits.maxConnections = 2;
    sim.setLimits(limits);
    RawClient first(sim.port(), sim.caFile());
    RawClient second(sim.port(), sim.caFile());
    // Both handshakes are awaited before the third client connects, so the third is surely the one
    // over the cap of 2.
    ASSERT_TRUE(first.encrypted());
    ASSERT_TRUE(second.encrypted());
    RawClient third(sim.port(), sim.caFile());
    EXPECT_TRUE(third.closedByPeer());
    // The refused connection goes into its own counter and does not add to the open ones.
    EXPECT_EQ(sim.connectionsRefused(), 1);
    EXPECT_EQ(sim.openConnections(), 2);
}

TEST_F(SimulatorRobustness, CapturedBodiesAndRecordsAreBounded) {
    SimLimits limits;
    limits.maxCapturedBodyBytes = 10;
    limits.maxCapturedRequests = 3;
    sim.setLimits(limits);
    // Each call waits for its answer, so the requests are recorded in the order of i.
    for (int i = 0; i < 5; ++i) call("POST", QStringLiteral("/v1/echo%1").arg(i), QByteArray(100, 'x'));
    const QList<SimRequest> captured = sim.requests();
    ASSERT_EQ(captured.size(), 3);
    // Of the five records the newest three stay, echo2 to echo4. Each body of 100 bytes is cut to
    // 10 and marked as truncated.
    EXPECT_EQ(captured.first().path, QStringLiteral("/v1/echo2"));
    EXPECT_EQ(captured.last().body, QByteArray(10, 'x'));
    EXPECT_TRUE(captured.last().bodyTruncated);
    EXPECT_EQ(sim.hits(QStringLiteral("POST"), QStringLiteral("/v1/echo0")), 1);  // counts are kept
}

TEST_F(SimulatorRobustness, StreamsLongAndEndlessBodiesWithoutHoldingThem) {
    // The 7 bytes over 3 MiB make 3145735, a length that does not divide evenly into blocks of a
    // round size, so a lost remainder would show.
    sim.script(QStringLiteral("GET"), QStringLiteral("/v1/long"), ScriptedAnswer::stream(3 * 1024 * 1024 + 7));
    const Answer whole = call("GET", QStringLiteral("/v1/long"));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), 3 * 1024 * 1024 + 7);

    // A length of -1 makes the body endless. call() would wait for an end that never comes, so the
    // request is made by hand.
    sim.script(QStringLiteral("GET"), QStringLiteral("/v1/endless"), ScriptedAnswer::stream(-1));
    QNetworkRequest request(QUrl(sim.baseUrl() + QStringLiteral("/v1/endless")));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(sim.caFile()));
    request.setSslConfiguration(tls);
    QNetworkReply* reply = manager.get(request);
    qint64 received = 0;
    // Each piece is taken out and only counted, so the client does not pile up the endless body
    // either.
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { received += reply->readAll().size(); });
    EXPECT_TRUE(test::spinUntil([&] { return received > 8 * 1024 * 1024; }));
    // More than 8 MiB have arrived and the answer still goes on, which sets it apart from a merely
    // long one.
    EXPECT_FALSE(reply->isFinished());
    reply->abort();
    reply->deleteLater();
    // After the abort the simulator has to notice that its reader is gone and stop sending.
    EXPECT_TRUE(test::spinUntil([&] { return sim.openConnections() == 0; }));
    EXPECT_EQ(call("GET", QStringLiteral("/_sim/hits")).status, 200);
}

TEST_F(SimulatorRobustness, HeldAnswersWaitForTheirReleaseAndKeepWhatWasTrueOnArrival) {
    // Sends the request without waiting for the answer, so that two can be under way at the same
    // time.
    auto start = [this](const QString& path) {
        QNetworkRequest request(QUrl(sim.baseUrl() + path));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(sim.caFile()));
        request.setSslConfiguration(tls);
        return manager.get(request);
    };
    const QString first = QStringLiteral("/v1/first");
    const QString second = QStringLiteral("/v1/second");
    sim.script(QStringLiteral("GET"), first, ScriptedAnswer::envelope(0, QStringLiteral("made on arrival")));
    sim.hold(QStringLiteral("GET"), first);
    sim.hold(QStringLiteral("GET"), second);
    QNetworkReply* one = start(first);
    QNetworkReply* two = start(second);
    // Both requests must have arrived before the script is replaced, or the first could still be
    // answered with the new one.
    ASSERT_TRUE(test::spinUntil([&] { return sim.heldAnswers() == 2; }));
    // A script set after the arrival does not change the held answer.
    sim.script(QStringLiteral("GET"), first, ScriptedAnswer::envelope(0, QStringLiteral("too late")));

    // release() returns how many answers it let go. With a method and path it frees the matching
    // ones; called without arguments, as further down, it frees all that remain.
    EXPECT_EQ(sim.release(QStringLiteral("GET"), first), 1);
    ASSERT_TRUE(test::spinUntil([&] { return one->isFinished(); }));
    EXPECT_TRUE(one->readAll().contains("made on arrival"));
    EXPECT_FALSE(two->isFinished());
    EXPECT_EQ(sim.heldAnswers(), 1);

    EXPECT_EQ(sim.release(), 1);
    ASSERT_TRUE(test::spinUntil([&] { return two->isFinished(); }));
    // Nothing was scripted for this path, so the held answer is the ordinary 404.
    EXPECT_EQ(two->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    // One hold is one request: the next one is answered at once.
    EXPECT_EQ(call("GET", second).status, 404);
    EXPECT_EQ(sim.release(), 0);
    one->deleteLater();
    two->deleteLater();
}

// More connections than descriptors: the simulator caps connections below its
// descriptor limit, refuses the rest and serves again once they go. (A process
// that runs out entirely also blinds UBSan, whose type checks then report sound
// objects as invalid; its stderr stays clean here.)
TEST(SimulatorProcessLimits, SurvivesRunningOutOfDescriptors) {
    QProcess process;
    // bash lowers its own descriptor limit and then exec replaces it with the simulator, whose
    // path arrives as $0. The process started here is therefore the simulator itself, so
    // terminate() and the exit code below concern it and not a shell.
    process.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("ulimit -n 100 && exec \"$0\""),
                                           QStringLiteral(NIMBARA_SIM_PATH)});
    ASSERT_TRUE(process.waitForStarted(5000));
    QByteArray out;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            // Output may come in pieces, so it is gathered until both lines are complete.
            out += process.readAllStandardOutput();
            return out.count('\n') >= 2;
        }));
    const QList<QByteArray> lines = out.split('\n');
    // The port follows a prefix of five characters on the first line, and the CA file's path one
    // of three characters on the second.
    const quint16 port = static_cast<quint16>(lines[0].mid(5).toUInt());
    const QString caFile = QString::fromUtf8(lines[1].mid(3));

    {
        std::vector<std::unique_ptr<RawClient>> held;
        // With 150 clients against 100 descriptors, some are bound to be refused.
        for (int i = 0; i < 150; ++i) held.push_back(std::make_unique<RawClient>(port, caFile));
        // The condition is never true, so this simply runs for 1500 ms and gives the connections
        // time to proceed.
        test::spinUntil([] { return false; }, 1500);
    }  // all released at once

    // It notices the released connections as it gets to them: a client it still
    // refuses meanwhile tries again.
    std::unique_ptr<RawClient> after;
    // An encrypted client ends the wait, a closed or missing one is replaced by a new attempt, and
    // one still connecting is left alone until the next round.
    ASSERT_TRUE(test::spinUntil([&] {
        if (after && after->isEncrypted()) return true;
        if (!after || after->isClosed()) after = std::make_unique<RawClient>(port, caFile);
        return false;
    }));
    // Asking for the close lets closedByPeer() mark the end of the answer without waiting for the
    // idle limit.
    after->send("GET /_sim/hits HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(after->closedByPeer());
    EXPECT_TRUE(after->received.startsWith("HTTP/1.1 200 ")) << after->received.toStdString();

    process.terminate();  // SIGTERM to the child we started
    ASSERT_TRUE(process.waitForFinished(10000));
    const QByteArray errors = process.readAllStandardError();
    EXPECT_FALSE(errors.contains("runtime error")) << errors.toStdString();
    EXPECT_FALSE(errors.contains("AddressSanitizer")) << errors.toStdString();
    // Exit code 0 asks for an orderly end: the simulator must shut down in its normal way after
    // the signal, within the ten seconds allowed above.
    EXPECT_EQ(process.exitCode(), 0) << errors.toStdString();
}

}  // namespace
}  // namespace nimbara::sim
