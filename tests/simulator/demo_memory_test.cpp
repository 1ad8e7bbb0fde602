// The demo service's memory: a guest who buys and then registers keeps what was
// bought, and the service remembers its accounts and sessions across a restart.
#include "simulator/service_state.h"
#include "simulator/simulator.h"
#include "simulator/state_file.h"
#include "support/test_support.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nimbara;
using namespace nimbara::sim;

namespace {

// Each test runs one or more complete services in this process and looks at them from two sides:
// over HTTPS, as a client would, and directly through the live ServiceState. The helpers put a
// paid order straight into that state, then read tokens, expiry and order ids from the parsed
// HTTPS answers, so the checks show what a client would see. Services share nothing with each
// other. In the restart test, what one service knows reaches the next only through the saved file.
class DemoMemoryTest : public ::testing::Test {
protected:
    // A service on its own port, answering over HTTPS.
    struct Service {
        Simulator sim;
        QSslConfiguration tls;
        QNetworkAccessManager manager;
        Service() {
            sim.start();
            tls = QSslConfiguration::defaultConfiguration();
            // This replaces the default CA list, so the requests of call() accept only
            // certificates issued by this simulator's own CA.
            tls.setCaCertificates(QSslCertificate::fromPath(sim.caFile()));
        }
        // Returns a reference to the running service's state, so a change made through it shows in
        // the next answer.
        ServiceState& state() { return sim.state<ServiceState>(); }
        // Sends one request and waits for its end, so calls made one after another reach the
        // service in that order. The HTTP status is not reported; callers judge by the JSON alone.
        Json call(const QByteArray& verb, const char* path, const QByteArray& token, const QByteArray& body = {}) {
            QNetworkRequest request(QUrl(sim.baseUrl() + QString::fromLatin1(path)));
            request.setSslConfiguration(tls);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            // An empty token sends no Authorization header at all, which is how a device without
            // an account registers.
            if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
            QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
            test::spinUntil([&] { return reply->isFinished(); });
            const QByteArray answer = reply->readAll();
            reply->deleteLater();
            // With exceptions off, an answer that is not JSON becomes a discarded value, which
            // tokenOf() turns into an empty token.
            return Json::parse(answer.toStdString(), nullptr, false);
        }
    };

    static QByteArray tokenOf(const Json& answer) {
        // "data" must be known to be an object before value() is called on it, as value() throws
        // on other types.
        if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_object()) return {};
        return QByteArray::fromStdString(answer["data"].value("token", ""));
    }
    // Asks the service rather than the state, so the result also depends on which account the
    // token leads to.
    static std::string expiryOf(Service& service, const QByteArray& token) {
        const Json member = service.call("GET", "/v1/member", token);
        return member["data"].value("expired_at", "");
    }
    static std::vector<qint64> orderIdsOf(Service& service, const QByteArray& token) {
        std::vector<qint64> ids;
        const Json answer = service.call("GET", "/v1/order", token);
        for (const Json& order : answer["data"]["orders"]) ids.push_back(order["id"]);
        return ids;
    }

    // A guest of device "D-1" with a paid order.
    static std::pair<QByteArray, qint64> guestWithAnOrder(Service& service) {
        // No username or password is sent, so this makes a guest. The serial D-1 is what a later
        // registration can be matched by.
        const QByteArray guest =
            tokenOf(service.call("POST", "/v1/auth/register", {}, R"({"name":"Desk","serial":"D-1","system":"linux"})"));
        ServiceState& state = service.state();
        const ServiceState::Session& session = state.sessions.at(QString::fromUtf8(guest));
        ServiceState::Order order;
        // The id comes from the service's own counter, so it cannot clash with ids handed out
        // later.
        order.id = state.takeId();
        order.accountId = session.accountId;
        order.productId = state.products.front().id;
        order.productName = state.products.front().name;
        order.price = state.products.front().price;
        order.createdAt = order.updatedAt = ServiceState::now();
        state.orders[order.id] = order;
        // Settles the stored order, not the local copy, so that its changes stay in the state. The
        // tests rely on this step for the guest's membership expiry.
        state.settleOrder(state.orders[order.id]);
        return {guest, order.id};
    }
};

// The registration links to the guest account of the token it carries, or of its
// device: the same account, its membership and its orders.
TEST_F(DemoMemoryTest, AGuestWhoRegistersKeepsTheMembershipAndTheOrder) {
    for (const bool withToken : {true, false}) {
        SCOPED_TRACE(withToken ? "the guest's token" : "the device's serial");
        Service service;
        const auto [guest, orderId] = guestWithAnOrder(service);
        const std::string expiry = expiryOf(service, guest);
        ASSERT_FALSE(expiry.empty());
        // Counted once the guest exists: an unchanged count after the registration means that no
        // second account was made.
        const std::size_t accounts = service.state().accounts.size();

        const QByteArray member = tokenOf(service.call(
            "POST", "/v1/auth/register", withToken ? guest : QByteArray(),
            R"({"username":"linkeduser1","password":"password123","name":"Desk","serial":"D-1","system":"linux"})"));
        ASSERT_FALSE(member.isEmpty());
        EXPECT_EQ(service.state().accounts.size(), accounts);
        EXPECT_EQ(expiryOf(service, member), expiry);
        EXPECT_EQ(orderIdsOf(service, member), std::vector<qint64>{orderId});
        // A new sign-in gives a token of its own, so the order must hang on the account and not on
        // the registration's session.
        const Json signedIn = service.call(
            "POST", "/v1/auth/login", {},
            R"({"username":"linkeduser1","password":"password123","name":"Desk","serial":"D-1","system":"linux"})");
        EXPECT_EQ(orderIdsOf(service, tokenOf(signedIn)), std::vector<qint64>{orderId});
    }
}

TEST_F(DemoMemoryTest, AnotherDevicesRegistrationMakesANewAccount) {
    Service service;
    const auto [guest, orderId] = guestWithAnOrder(service);
    Q_UNUSED(guest);
    // Neither link applies here: no token is sent, and D-2 is not the guest's D-1.
    const QByteArray member = tokenOf(service.call(
        "POST", "/v1/auth/register", {},
        R"({"username":"otheruser1","password":"password123","name":"Laptop","serial":"D-2","system":"linux"})"));
    ASSERT_FALSE(member.isEmpty());
    EXPECT_TRUE(orderIdsOf(service, member).empty());
}

// Saved and read into a new service: the same token still names the same account
// (not a new one made for an unknown token), with its order and membership.
TEST_F(DemoMemoryTest, TheServiceRemembersItsAccountsAcrossARestart) {
    QTemporaryDir dir;
    // The "nimbara" folder does not exist in the new temporary directory, so save() has to create
    // it.
    const QString path = dir.filePath(QStringLiteral("nimbara/demo-service.json"));
    QByteArray guest;
    qint64 orderId = 0;
    std::string expiry;
    std::size_t accounts = 0;
    {
        // The inner scope ends the first service before the second starts; only the variables
        // declared above outlive it.
        Service first;
        std::tie(guest, orderId) = guestWithAnOrder(first);
        first.call("POST", "/v1/ticket", guest, R"({"subject":"Hello","content":"Slow today"})");
        expiry = expiryOf(first, guest);
        accounts = first.state().accounts.size();
        // save() returns the error text, so an empty string means success.
        ASSERT_EQ(StateFile(path).save(first.state()), QString());
    }
    Service second;
    QString why;
    ASSERT_TRUE(StateFile(path).load(second.state(), &why)) << why.toStdString();
    EXPECT_EQ(expiryOf(second, guest), expiry);
    EXPECT_EQ(orderIdsOf(second, guest), std::vector<qint64>{orderId});
    // Counted after the token was used twice, as an account made for an unknown token would raise
    // the number.
    EXPECT_EQ(second.state().accounts.size(), accounts);
    // New ids never reuse the remembered ones.
    EXPECT_GT(second.state().takeId(), orderId);

    // A file that cannot be read is set aside and the service starts empty.
    QFile broken(path);
    // Truncating replaces the good state with invalid JSON, and closing writes it out before
    // load() reads the file.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{not json");
    broken.close();
    Service third;
    EXPECT_FALSE(StateFile(path).load(third.state(), &why));
    // Together these two checks show a move and not a copy: the content sits under the new name
    // and the old path is free.
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".unreadable")));
    EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
