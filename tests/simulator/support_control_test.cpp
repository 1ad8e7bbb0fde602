// The control commands for notices, roles, tickets and the legal document, over the
// simulator's own HTTPS port as the child process offers them.
#include "simulator/simulator.h"
#include "support/test_support.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <gtest/gtest.h>

namespace nimbara::sim {
namespace {

// Control commands under "/_sim" change the simulator's state, and the public API under "/v1" is
// then read to see what a signed-in user would get. SetUp() starts the simulator and signs in the
// member, and the token it stores is what api() adds to its requests. Control commands go through
// call() without a token. GoogleTest builds a new fixture for each test, so notices, roles and
// tickets do not carry over.
class SupportControl : public ::testing::Test {
protected:
    // The simulator has to be started before call() uses its address and CA file. A fatal failure
    // here makes GoogleTest skip the test body, so no test runs with an empty token.
    void SetUp() override {
        sim.start();
        const Json login = call("POST", QStringLiteral("/v1/auth/login"),
                                R"({"email":"member@nimbara.test","password":"password123","name":"T","serial":"S-1","system":"linux"})")
                               .json;
        token = QByteArray::fromStdString(login["data"].value("token", ""));
        ASSERT_FALSE(token.isEmpty());
    }
    // An answer that is not JSON leaves a discarded value in json and does not throw.
    struct Answer {
        int status = 0;
        Json json;
    };
    // Blocks by running the event loop until the reply finishes, then copies out the status and
    // parsed body before the reply is released. Error statuses return normally, so refusals can be
    // checked like successes.
    Answer call(const QByteArray& verb, const QString& path, const QByteArray& body = {}, const QByteArray& bearer = {}) {
        QNetworkRequest request(QUrl(sim.baseUrl() + path));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(sim.caFile()));
        request.setSslConfiguration(tls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        if (!bearer.isEmpty()) request.setRawHeader("Authorization", "Bearer " + bearer);
        QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
        test::spinUntil([&] { return reply->isFinished(); });
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      Json::parse(reply->readAll().toStdString(), nullptr, false)};
        reply->deleteLater();
        return answer;
    }
    Answer api(const QByteArray& verb, const char* path, const QByteArray& body = {}) {
        return call(verb, QStringLiteral("/v1") + QString::fromLatin1(path), body, token);
    }

    // Members are destroyed in reverse order, so the network manager goes away before the
    // simulator it talks to.
    Simulator sim;
    QNetworkAccessManager manager;
    QByteArray token;
};

TEST_F(SupportControl, NoticesFromTheOperatorAndTheRoleThatMayPublish) {
    EXPECT_EQ(call("POST", QStringLiteral("/_sim/notices"),
                   R"({"title":"Planned work","content":"Nodes restart.","created_at":"2024-05-01T10:00:00"})")
                  .status,
              200);
    const Json notices = api("GET", "/notices").json["data"]["notices"];
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0]["title"], "Planned work");
    EXPECT_EQ(notices[0]["created_at"], "2024-05-01T10:00:00");  // written without a zone
    EXPECT_EQ(notices[0]["is_read"], false);
    // Three kinds of bad input: a missing content field, a body that is not an object, and a date
    // that cannot be read.
    for (const QByteArray& bad : {QByteArray(R"({"title":"x"})"), QByteArray(R"([1])"),
                                  QByteArray(R"({"title":"x","content":"y","created_at":"soon"})")})
        EXPECT_EQ(call("POST", QStringLiteral("/_sim/notices"), bad).status, 400) << bad.toStdString();

    const QByteArray notice = R"({"title":"Hello everyone","content":"A notice for all users."})";
    // The same body and token are sent again at the end of the role change: 403 as an ordinary
    // user, 200 as an admin.
    EXPECT_EQ(api("POST", "/admin/notices", notice).status, 403);
    EXPECT_EQ(call("POST", QStringLiteral("/_sim/role"), R"({"email":"member@nimbara.test","role":"admin"})").status, 200);
    // The role is looked up for the existing token, so the change takes effect without a new
    // login.
    EXPECT_EQ(api("POST", "/user", "{}").json["data"]["role"], "admin");
    EXPECT_EQ(api("POST", "/admin/notices", notice).status, 200);
    // An account can be named by username as well as by email; an unknown one is refused with 400.
    EXPECT_EQ(call("POST", QStringLiteral("/_sim/role"), R"({"username":"operator01","role":"user"})").status, 200);
    EXPECT_EQ(call("POST", QStringLiteral("/_sim/role"), R"({"email":"nobody@nimbara.test","role":"admin"})").status, 400);
}

TEST_F(SupportControl, StaffRepliesStatusesAndTheLegalDocument) {
    const Json made = api("POST", "/ticket", R"({"subject":"Slow","content":"Tokyo is slow"})").json["data"];
    const qint64 id = made["id"].get<qint64>();
    const Json listed = call("GET", QStringLiteral("/_sim/tickets")).json["tickets"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], id);

    // The id is written as a JSON number, without quotes. The status command further down refuses
    // an id sent as a string.
    const QByteArray reply = QByteArray(R"({"id":)") + QByteArray::number(id) + R"(,"text":"We are on it"})";
    EXPECT_EQ(call("POST", QStringLiteral("/_sim/tickets/reply"), reply).status, 200);
    Json ticket = api("GET", "/ticket").json["data"]["tickets"][0];
    EXPECT_EQ(ticket["status"], "admin_responded");
    // The responses field is a string that itself contains JSON, so it needs a second parse before
    // its messages can be counted.
    const Json messages = Json::parse(ticket["responses"].get<std::string>());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["from"], "admin");
    EXPECT_EQ(messages[0]["txt"], "We are on it");

    // The user answers: the service marks it.
    const QByteArray path = "/ticket/" + QByteArray::number(id);
    // The status follows whoever wrote last: "admin_responded" after the staff reply,
    // "user_responded" after this one.
    EXPECT_EQ(api("PUT", path.constData(), R"({"response":"Thanks"})").status, 200);
    EXPECT_EQ(api("GET", "/ticket").json["data"]["tickets"][0]["status"], "user_responded");
    EXPECT_EQ(call("POST", QStringLiteral("/_sim/tickets/status"),
                   QByteArray(R"({"id":)") + QByteArray::number(id) + R"(,"status":"closed"})")
                  .status,
              200);
    // Closing the ticket stops the user's replies: the request that succeeded before now gets 400
    // with a message.
    const Answer refused = api("PUT", path.constData(), R"({"response":"Again"})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json["message"], "Ticket is closed");
    EXPECT_EQ(call("POST", QStringLiteral("/_sim/tickets/reply"), R"({"id":99999,"text":"x"})").status, 400);
    EXPECT_EQ(call("POST", QStringLiteral("/_sim/tickets/status"), R"({"id":"7","status":"open"})").status, 400);

    EXPECT_EQ(call("POST", QStringLiteral("/_sim/legal"),
                   R"({"legal":{"id":2,"hash":"h","user_agreement":"New terms","privacy_policy":"New privacy"}})")
                  .status,
              200);
    EXPECT_EQ(api("GET", "/public/legal").json["data"]["legal"]["user_agreement"], "New terms");
    // An explicit null withdraws the document, and the public answer changes from a "legal" object
    // to an empty "legals" list. Leaving the key out is not the same and gets 400, as does a
    // number.
    EXPECT_EQ(call("POST", QStringLiteral("/_sim/legal"), R"({"legal":null})").status, 200);
    EXPECT_EQ(api("GET", "/public/legal").json["data"], Json::parse(R"({"legals":[]})"));
    EXPECT_EQ(call("POST", QStringLiteral("/_sim/legal"), R"({"legal":5})").status, 400);
    EXPECT_EQ(call("POST", QStringLiteral("/_sim/legal"), R"({})").status, 400);
}

}  // namespace
}  // namespace nimbara::sim
