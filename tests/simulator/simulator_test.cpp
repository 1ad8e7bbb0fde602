// The simulator's own parts: the request reader, the routing table and the child
// process with its control endpoint.
#include "simulator/discovery_sources.h"
#include "simulator/http_request_parser.h"
#include "simulator/simulator.h"
#include "simulator/sim_router.h"
#include "support/test_support.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace nimbara::sim {
namespace {

// The tests work from the inside out: request bytes go through the parser, paths through the
// routing table, then whole HTTPS requests go to a child process and to an in-process simulator.
// Parser tests append raw bytes and call next() until it reports a request, a need for more bytes
// or an error status. The process test must first read the port and CA path from standard output,
// because later requests depend on both. Its steps share one child, so scripted answers, hit
// counts, revoked tokens and rate limits build on what earlier calls left behind.
TEST(HttpRequestParser, ReadsRequestsInPiecesAndBackToBack) {
    HttpRequestParser parser;
    const QByteArray first = "POST /v1/member?x=1 HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n"
                             "X-Room-Id: r\r\nContent-Length: 7\r\n\r\n{\"a\":1}";
    const QByteArray second = "GET /v1/devices/a%2Fb HTTP/1.1\r\nHost: a\r\n\r\n";
    SimRequest request;
    int status = 0;
    // Cuts inside the request line: the 20 bytes end with the space before "HTTP/1.1".
    parser.append(first.left(20));
    EXPECT_EQ(parser.next(request, status), HttpRequestParser::Result::needMore);
    // Holds back the last three bytes, so the headers are complete but only 4 of the 7 promised
    // body bytes have arrived. A complete header block alone must not yield a request.
    parser.append(first.mid(20, first.size() - 23));
    EXPECT_EQ(parser.next(request, status), HttpRequestParser::Result::needMore);
    parser.append(first.right(3) + second);

    ASSERT_EQ(parser.next(request, status), HttpRequestParser::Result::request);
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.path, QStringLiteral("/v1/member"));
    EXPECT_EQ(request.query, QStringLiteral("x=1"));
    EXPECT_EQ(request.body, QByteArray("{\"a\":1}"));
    ASSERT_EQ(request.headers.size(), 4);
    // Headers keep their arrival order and spelling in the list, while the header() lookup below
    // ignores case.
    EXPECT_EQ(request.headers[2].first, QByteArray("X-Room-Id"));
    EXPECT_EQ(request.header("content-type"), QByteArray("application/json"));

    ASSERT_EQ(parser.next(request, status), HttpRequestParser::Result::request);
    // The path stays percent-encoded here. Decoding %2F this early would turn one segment into two
    // before the router could match it.
    EXPECT_EQ(request.path, QStringLiteral("/v1/devices/a%2Fb"));
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(parser.next(request, status), HttpRequestParser::Result::needMore);
}

TEST(HttpRequestParser, RefusesWhatItCannotRead) {
    // Each input pairs with the status expected from next(). Both oversized lengths give 413, even
    // the one too large for a 64-bit integer, so overflow counts as too large and not as
    // malformed. The last input has no blank line to end its headers: the size limit has to act
    // while they are still incomplete.
    const std::vector<std::pair<QByteArray, int>> cases{
        {"GARBAGE\r\n\r\n", 400},
        {"GET nopath HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nBroken header\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: -4\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"POST / HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n", 413},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 413},
        {"POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\nhello", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", 400},
        // Two lengths that disagree: where the body ends would be a guess.
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 5, 6\r\n\r\nhello!", 400},
        {"GET / HTTP/1.1\r\nX: " + QByteArray(HttpRequestParser::kMaxHeaderBytes + 10, 'a'), 431},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(bytes.left(40).toStdString());
        // A new parser for each case keeps leftover bytes and an earlier error from affecting the
        // next one.
        HttpRequestParser parser;
        parser.append(bytes);
        SimRequest request;
        int status = 0;
        EXPECT_EQ(parser.next(request, status), HttpRequestParser::Result::error);
        EXPECT_EQ(status, expected);
    }
}

TEST(HttpRequestParser, RepeatedContentLengthsThatAgreeAreOne) {
    HttpRequestParser parser;
    // The length 5 appears three times, across two header lines and one comma list. The second
    // request follows "hello" directly, so a body read one byte too long or too short would spoil
    // its method.
    parser.append("POST / HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 5, 5\r\n\r\nhelloGET / HTTP/1.1\r\n\r\n");
    SimRequest request;
    int status = 0;
    ASSERT_EQ(parser.next(request, status), HttpRequestParser::Result::request);
    EXPECT_EQ(request.body, QByteArray("hello"));
    ASSERT_EQ(parser.next(request, status), HttpRequestParser::Result::request);
    EXPECT_EQ(request.method, QStringLiteral("GET"));
}

TEST(SimRouter, MatchesSegmentsAndDecodesParameters) {
    SimRouter router;
    int called = 0;
    // Registered in lower case but looked up as "DELETE" below, so the method's case must not
    // matter when a route is added.
    router.add(QStringLiteral("delete"), QStringLiteral("/v1/devices/{serial}"), [&](const SimRequest&, Simulator&) {
        ++called;
        return SimResponse();
    });
    QMap<QString, QString> params;
    bool known = false;
    // The path is split at slashes before its parameters are decoded, so "a%2Fb%20c" remains one
    // segment and becomes "a/b c".
    EXPECT_TRUE(router.find(QStringLiteral("DELETE"), QStringLiteral("/v1/devices/a%2Fb%20c"), params, known));
    EXPECT_EQ(params.value(QStringLiteral("serial")), QStringLiteral("a/b c"));
    EXPECT_FALSE(router.find(QStringLiteral("GET"), QStringLiteral("/v1/devices/x"), params, known));
    // The path fits a route and only the method differs. This flag is how a caller tells that case
    // from an unknown path.
    EXPECT_TRUE(known);
    // A literal slash makes four segments against the pattern's three. The flag was true from the
    // previous lookup, so find() has to reset it as well as set it.
    EXPECT_FALSE(router.find(QStringLiteral("DELETE"), QStringLiteral("/v1/devices/a/b"), params, known));
    EXPECT_FALSE(known);
    // An empty last segment does not satisfy {serial}.
    EXPECT_FALSE(router.find(QStringLiteral("DELETE"), QStringLiteral("/v1/devices/"), params, known));
}

// The executable: prints its port and CA path, serves the API and the control endpoint.
TEST(SimulatorProcess, PrintsPortAndCaAndTakesControlOverHttp) {
    QProcess process;
    // The 30 days given here are what make the guest registered near the end of this test an
    // active member.
    process.start(QStringLiteral(NIMBARA_SIM_PATH), {QStringLiteral("--guest-membership-days"), QStringLiteral("30")});
    ASSERT_TRUE(process.waitForStarted(5000));
    QByteArray out;
    // Output can arrive in fragments, so it is collected until two line ends are present.
    // Splitting earlier could cut the port or the path short.
    ASSERT_TRUE(test::spinUntil(
        [&] {
            out += process.readAllStandardOutput();
            return out.count('\n') >= 2;
        }));
    const QList<QByteArray> lines = out.split('\n');
    ASSERT_TRUE(lines[0].startsWith("port=")) << out.toStdString();
    ASSERT_TRUE(lines[1].startsWith("ca=")) << out.toStdString();
    const int port = lines[0].mid(5).toInt();
    const QString caFile = QString::fromUtf8(lines[1].mid(3));
    ASSERT_TRUE(QFile::exists(caFile));

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Replaces the default CA list with the child's own certificate; without it the TLS handshake
    // would fail verification.
    tls.setCaCertificates(QSslCertificate::fromPath(caFile));
    QNetworkAccessManager manager;
    // Makes an asynchronous request look synchronous by running the event loop until the reply
    // finishes. The body is returned whatever the HTTP status was, which lets the scripted 503 be
    // compared by its text. No Authorization header is sent, so requests that need a token are
    // built separately below.
    auto call = [&](const QByteArray& verb, const QString& path, const QByteArray& body = {}) {
        QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path)));
        request.setSslConfiguration(tls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
        test::spinUntil([&] { return reply->isFinished(); });
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        return answer;
    };
    EXPECT_EQ(call("POST", QStringLiteral("/_sim/script"),
                   R"({"method":"GET","path":"/v1/member","status":503,"headers":{"Content-Type":"text/html"},"body":"<h1>down</h1>"})"),
              QByteArray(R"({"ok":true})"));
    EXPECT_EQ(call("GET", QStringLiteral("/v1/member")), QByteArray("<h1>down</h1>"));
    // The request answered by the script still counts as a hit.
    EXPECT_EQ(call("GET", QStringLiteral("/_sim/hits?method=GET&path=/v1/member")), QByteArray(R"({"ok":true,"hits":1})"));
    EXPECT_TRUE(call("GET", QStringLiteral("/_sim/requests?method=GET&path=/v1/member")).contains(R"("path":"/v1/member")"));

    // Account flows: the mailed code is read back, sessions end on demand, limits answer 429.
    const QByteArray device = R"("name":"T","serial":"S-1","system":"linux 6.1")";
    // Registering with an email but no code yields code 401 in the JSON answer, and the mailbox
    // read next must then hold a code. The device fragment has no braces because it is spliced
    // into this body and the login body.
    EXPECT_TRUE(call("POST", QStringLiteral("/v1/auth/register"),
                     R"({"email":"new@nimbara.test","password":"long-enough-1",)" + device + "}")
                    .contains(R"("code":401)"));
    const QByteArray mailbox = call("GET", QStringLiteral("/_sim/mailbox?email=new@nimbara.test"));
    // The code's value is not known in advance, so only the opening of a list holding a string is
    // compared.
    EXPECT_TRUE(mailbox.startsWith(R"({"ok":true,"codes":[")")) << mailbox.toStdString();
    const QByteArray signedIn = call("POST", QStringLiteral("/v1/auth/login"),
                                     R"({"email":"member@nimbara.test","password":"password123",)" + device + "}");
    // With exceptions turned off, text that is not JSON gives a discarded value. The token then
    // stays empty and the assertion prints the raw answer.
    const Json answer = Json::parse(signedIn.toStdString(), nullptr, false);
    const QByteArray token = answer.is_object() ? QByteArray::fromStdString(answer["data"].value("token", "")) : QByteArray();
    ASSERT_FALSE(token.isEmpty()) << signedIn.toStdString();
    // Revoking comes after a successful login, so the "Invalid token" answer below concerns a
    // token that had been issued.
    EXPECT_EQ(call("POST", QStringLiteral("/_sim/revoke"), R"({"token":")" + token + R"("})"), QByteArray(R"({"ok":true})"));
    QNetworkRequest user(QUrl(QStringLiteral("https://127.0.0.1:%1/v1/user").arg(port)));
    user.setSslConfiguration(tls);
    user.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply* refused = manager.post(user, QByteArray("{}"));
    test::spinUntil([&] { return refused->isFinished(); });
    EXPECT_TRUE(refused->readAll().contains("Invalid token"));
    refused->deleteLater();
    // One request is allowed: the first call below gets code 0 and the second gets 429.
    EXPECT_EQ(call("POST", QStringLiteral("/_sim/rate_limit"), R"({"method":"GET","path":"/v1/public/server","allowed":1})"),
              QByteArray(R"({"ok":true})"));
    EXPECT_TRUE(call("GET", QStringLiteral("/v1/public/server")).contains(R"("code":0)"));
    EXPECT_TRUE(call("GET", QStringLiteral("/v1/public/server")).contains(R"("code":429)"));

    // The demo's guest starts with a membership.
    const Json guest = Json::parse(call("POST", QStringLiteral("/v1/auth/register"), R"({"name":"T","serial":"S-2","system":"linux"})")
                                       .toStdString(),
                                   nullptr, false);
    const QByteArray guestToken = guest.is_object() ? QByteArray::fromStdString(guest["data"].value("token", "")) : QByteArray();
    ASSERT_FALSE(guestToken.isEmpty());
    QNetworkRequest member(QUrl(QStringLiteral("https://127.0.0.1:%1/v1/member").arg(port)));
    member.setSslConfiguration(tls);
    member.setRawHeader("Authorization", "Bearer " + guestToken);
    QNetworkReply* membership = manager.get(member);
    test::spinUntil([&] { return membership->isFinished(); });
    EXPECT_TRUE(membership->readAll().contains(R"("status":"active")"));
    membership->deleteLater();

    process.terminate();  // SIGTERM to the child we started
    // The CA file is removed during shutdown, so the exit has to be awaited before checking that
    // it is gone.
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_FALSE(QFile::exists(caFile));
}

TEST(SimulatorCandidates, EveryTrustedCandidateServesTheWholeApiFromOneState) {
    Simulator sim;
    sim.start();
    // Taken by reference so that the entries added below reach the simulator that is already
    // running.
    DiscoverySources& sources = sim.state<DiscoverySources>();
    sources.endpoints[QStringLiteral("alpha")] = DiscoverySources::KeyAnswer::trusted;
    sources.endpoints[QStringLiteral("beta")] = DiscoverySources::KeyAnswer::wrongKey;

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(sim.caFile()));
    QNetworkAccessManager manager;
    struct Answer {
        int status;
        QByteArray body;
    };
    // Returns the status along with the body, since the checks below tell served paths from
    // refused ones by 200 and 404. The Authorization header is left out when the token is empty.
    auto call = [&](const QByteArray& verb, const QString& path, const QByteArray& body = {},
                    const QByteArray& token = {}) {
        QNetworkRequest request(QUrl(sim.baseUrl() + path));
        request.setSslConfiguration(tls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
        QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
        test::spinUntil([&] { return reply->isFinished(); });
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return answer;
    };

    EXPECT_TRUE(call("GET", QStringLiteral("/ep/alpha/v1/ed25519.pub")).body.contains("nimbara-api-2025"));
    const Answer guest = call("POST", QStringLiteral("/ep/alpha/v1/auth/register"),
                              R"({"name":"Test Box","serial":"serial-1","system":"linux 6.1"})");
    ASSERT_EQ(guest.status, 200) << guest.body.toStdString();
    const auto parsed = nlohmann::json::parse(guest.body.toStdString(), nullptr, false);
    // A missing "data" or "token" falls back to an empty string, which the next assertion reports
    // together with the body.
    const QByteArray token = QByteArray::fromStdString(parsed.value("data", nlohmann::json::object()).value("token", std::string()));
    ASSERT_FALSE(token.isEmpty()) << guest.body.toStdString();
    // The same account answers under the candidate and under "/v1".
    const Answer member = call("GET", QStringLiteral("/ep/alpha/v1/member"), {}, token);
    EXPECT_EQ(member.status, 200) << member.body.toStdString();
    EXPECT_EQ(call("GET", QStringLiteral("/v1/member"), {}, token).status, 200);
    // Hits are counted under the path as requested: two member requests were made, but only one
    // used the candidate's prefix.
    EXPECT_EQ(sim.hits(QStringLiteral("GET"), QStringLiteral("/ep/alpha/v1/member")), 1);

    // A candidate discovery cannot settle on, or an unlisted one, serves nothing.
    EXPECT_EQ(call("GET", QStringLiteral("/ep/beta/v1/member"), {}, token).status, 404);
    EXPECT_EQ(call("GET", QStringLiteral("/ep/ghost/v1/member"), {}, token).status, 404);
    // Even a trusted candidate serves nothing under "/v2". The token used in these three checks
    // worked above, so the 404s come from the path and not from the sign-in.
    EXPECT_EQ(call("GET", QStringLiteral("/ep/alpha/v2/member"), {}, token).status, 404);
}

}  // namespace
}  // namespace nimbara::sim
