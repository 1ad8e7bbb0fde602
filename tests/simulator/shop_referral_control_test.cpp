// The shop's and the referral programme's control commands, over HTTPS as a child
// process's user would send them, and what the service then answers.
#include "simulator/service_state.h"
#include "simulator/simulator.h"
#include "support/test_support.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

using namespace nimbara;
using namespace nimbara::sim;

namespace {

// The fixture signs a member in and then sends every request with that member's token, control
// commands and ordinary API calls alike. The tests follow one pattern: a control command or a
// direct edit of ServiceState sets up data, and the public answers are compared with figures
// worked out by hand. Each test has its own simulator, so seeded accounts, orders and rules do not
// leak into another. Within a test the order matters, as later checks build on earlier commands.
class ShopReferralControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim.start();
        tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(sim.caFile()));
        // The token is still empty at this point, so call() sends the login without an
        // Authorization header; requests after it carry the token.
        const Json login = call("POST", "/v1/auth/login",
                                R"({"email":"member@nimbara.test","password":"password123","name":"T","serial":"S","system":"linux"})");
        token = QByteArray::fromStdString(login["data"].value("token", ""));
        ASSERT_FALSE(token.isEmpty());
    }

    // Waits for the reply, so a command has been answered before the next one goes out. An answer
    // that is not JSON comes back as a discarded value instead of an exception.
    Json call(const QByteArray& verb, const char* path, const QByteArray& body = {}) {
        QNetworkRequest request(QUrl(sim.baseUrl() + QString::fromLatin1(path)));
        request.setSslConfiguration(tls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
        QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
        test::spinUntil([&] { return reply->isFinished(); });
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        return Json::parse(answer.toStdString(), nullptr, false);
    }

    Simulator sim;
    QSslConfiguration tls;
    QNetworkAccessManager manager;
    QByteArray token;
};

TEST_F(ShopReferralControlTest, SeededReferralFiguresLargeEnoughToPage) {
    // The three levels add up to the accounts reported: 12 + 3 + 1 = 16. The fixed "now" keeps the
    // dates checked below independent of the clock.
    EXPECT_EQ(call("POST", "/_sim/referral/seed",
                   R"({"email":"member@nimbara.test","levels":[12,3,1],"commissions":120,"now":"2027-01-15T08:00:00Z"})"),
              Json::parse(R"({"ok":true,"accounts":16})"));
    const Json affiliate = call("GET", "/v1/affiliate");
    EXPECT_EQ(affiliate["data"]["tier"], 2);
    // Only the first level counts here: 12 direct referrals, not all 16 accounts.
    EXPECT_EQ(affiliate["data"]["total_count"], 12);
    const Json deep = call("POST", "/v1/affiliate", R"({"depth":3})");
    ASSERT_EQ(deep["data"]["downline"].size(), 3u);
    EXPECT_EQ(deep["data"]["downline"][1].size(), 3u);
    // Dates are reckoned back from the given "now": this one is 40 days before 2027-01-15, at the
    // same hour.
    EXPECT_EQ(deep["data"]["downline"][0][1]["created_at"], "2026-12-06T08:00:00Z");
    EXPECT_EQ(call("POST", "/v1/affiliate", R"({"depth":1})")["data"]["downline"].size(), 1u);
    const Json history = call("POST", "/v1/commission");
    EXPECT_EQ(history["data"]["total"], 120);
    EXPECT_EQ(history["data"]["commissions"][0]["distance"], 1);
    const Json stats = call("GET", "/v1/commission");
    EXPECT_EQ(stats["data"]["total_count"], 120);
    EXPECT_EQ(stats["data"]["by_distance"].size(), 3u);

    // One case each of an unknown account, a negative level size, a count given as text, and a
    // body that is not an object.
    for (const char* refused : {R"({"email":"nobody@nimbara.test"})", R"({"email":"member@nimbara.test","levels":[-1]})",
                                R"({"email":"member@nimbara.test","commissions":"many"})", "[]"})
        EXPECT_EQ(call("POST", "/_sim/referral/seed", refused)["ok"], false) << refused;
}

// Each entry of the downline: its referrer, its own direct referrals, and what the
// caller earned from it alone (not what others earned from it, not from others).
TEST_F(ShopReferralControlTest, DownlineEntriesCarryTheirReferrerCountAndCommission) {
    auto& state = sim.state<ServiceState>();
    // The reference is used again after further accounts are created, so the state must keep
    // existing accounts in place when it adds one.
    ServiceState::Account& me = *state.findByEmail(QStringLiteral("member@nimbara.test"));
    // Creates an account and sets its referrer directly, without a registration. It hands back the
    // id, which is all the rows below need.
    const auto referred = [&](qint64 by) {
        ServiceState::Account& made = state.createAccount(QString(), QString(), QString(), QStringLiteral("active"));
        made.referrerId = by;
        return made.id;
    };
    // The tree under the caller is a and b; then a1 and a2 under a, and b1 under b; then a11 under
    // a1. The expected lists follow this order of creation.
    const qint64 a = referred(me.id), b = referred(me.id);
    const qint64 a1 = referred(a), a2 = referred(a), b1 = referred(b);
    const qint64 a11 = referred(a1);
    // The stranger was referred by an account outside the caller's network, so the 9 earned from
    // it must not show in any entry.
    const qint64 stranger = referred(state.createAccount(QString(), QString(), QString(), QStringLiteral("active")).id);
    const QDateTime at = ServiceState::now();
    // The first entry names std::tuple so that the braced ones after it take the same type. For a
    // the caller earned 300 + 20 = 320; the 1000 that a earned from a1 must not be added to a1's
    // 50.
    for (const auto& [earner, source, amount] :
         {std::tuple{me.id, a, 300}, {me.id, a, 20}, {me.id, a1, 50}, {me.id, b1, 7}, {a, a1, 1000}, {me.id, stranger, 9}})
        state.commissions.push_back({state.takeId(), earner, source, amount, 1, at});

    const Json levels = call("POST", "/v1/affiliate", R"({"depth":3})")["data"]["downline"];
    ASSERT_EQ(levels.size(), 3u);
    struct Expected {
        qint64 id, referrer, count, commission;
    };
    // One list per level, nearest first. The count covers direct referrals only: a has 2 (a1 and
    // a2), and a11 counts for a1 alone.
    const std::vector<std::vector<Expected>> expected{
        {{a, me.id, 2, 320}, {b, me.id, 1, 0}},
        {{a1, a, 1, 50}, {a2, a, 0, 0}, {b1, b, 0, 7}},
        {{a11, a1, 0, 0}},
    };
    for (std::size_t level = 0; level < expected.size(); ++level) {
        // The sizes must match before entries are read by index, hence an assertion that ends the
        // test.
        ASSERT_EQ(levels[level].size(), expected[level].size()) << "level " << level;
        for (std::size_t i = 0; i < expected[level].size(); ++i) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", entry " << i);
            const Json& entry = levels[level][i];
            const Expected& want = expected[level][i];
            EXPECT_EQ(entry["id"], want.id);
            // The entry's own id is a number, while user_id and referrer_id carry ids as text.
            EXPECT_EQ(entry["user_id"], std::to_string(want.id));
            EXPECT_EQ(entry["referrer_id"], std::to_string(want.referrer));
            EXPECT_EQ(entry["count"], want.count);
            EXPECT_EQ(entry["commission"], want.commission);
        }
    }
    // A network deeper than asked for is cut at the depth.
    EXPECT_EQ(call("POST", "/v1/affiliate", R"({"depth":2})")["data"]["downline"].size(), 2u);
}

TEST_F(ShopReferralControlTest, SeededOrdersWalletAndTheRuleShapes) {
    const Json seeded = call("POST", "/_sim/shop/seed",
                             R"({"email":"member@nimbara.test","orders":[{"product_id":"2","status":"completed"},)"
                             R"({"product_id":"77","status":"refunded","product_name":"Lifetime","price":49900,"amount":2}],)"
                             R"("transactions":8,"balance":90000,"held":10000,"remove_products":["5"]})");
    ASSERT_EQ(seeded["ok"], true);
    const Json orders = call("GET", "/v1/order")["data"]["orders"];
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0]["status"], "completed");
    // The first seeded order gives no name, so this one has to come from product 2. The second
    // brings its own name and price, which are reported as given.
    EXPECT_EQ(orders[0]["product_name"], "Monthly");
    EXPECT_EQ(orders[1]["status"], "refunded");
    EXPECT_EQ(orders[1]["price"], 49900);
    EXPECT_EQ(orders[0]["payment_methods"][0], "balance");
    EXPECT_EQ(call("POST", "/v1/public/product")["data"]["products"].size(), 4u);

    const Json wallet = call("GET", "/v1/wallet")["data"];
    // The held part is taken off the balance: 90000 - 10000 = 80000.
    EXPECT_EQ(wallet["available_balance"], 80000);
    const Json transactions = call("POST", "/v1/wallet")["data"]["transactions"];
    ASSERT_EQ(transactions.size(), 8u);
    for (const Json& transaction : transactions) {
        EXPECT_TRUE(transaction["type"] == "credit" || transaction["type"] == "debit");
        EXPECT_TRUE(transaction.contains("reason") && transaction.contains("reference"));
    }

    // A pending order paid from the balance completes with a purchase transaction.
    const Json order = call("POST", "/v1/order", R"({"product_id":"1","amount":1})");
    // dump() gives the id as JSON text, which fits unquoted into the payment's body and again into
    // the expected reference.
    const QByteArray id = QByteArray::fromStdString(order["data"]["id"].dump());
    const Json paid = call("POST", "/v1/payment", R"({"id":)" + id + R"(,"method":"balance","promo_code":"SPRING10"})");
    EXPECT_EQ(paid["data"]["status"], "succeeded");
    // Index 2 is the new order, listed after the two seeded ones.
    EXPECT_EQ(call("GET", "/v1/order")["data"]["orders"][2]["status"], "completed");
    const Json purchase = call("POST", "/v1/wallet")["data"]["transactions"].back();
    EXPECT_EQ(purchase["reason"], "purchase");
    EXPECT_EQ(purchase["reference"], "order:" + id.toStdString() + ",product:1");
    // 10 % of 199 is 19.9, which leaves 179.1; the amount is kept as the whole number 179.
    EXPECT_EQ(purchase["amount"], 179);  // 1.99 less 10 %

    // The rule: nested, listed or flat, the display prices beside it, a payout fee
    // and conversion factors.
    const struct {
        const char* shape;
        // The key under "data" where this shape is expected to put the rule.
        const char* where;
    } shapes[] = {{"rules", "rules"}, {"flat", "default_commission_rates"}, {"rule", "rule"}};
    // "rule" has to stay last: the checks after the loop read the nested form that it leaves in
    // force.
    for (const auto& c : shapes) {
        SCOPED_TRACE(c.shape);
        ASSERT_EQ(call("POST", "/_sim/rule", QByteArray(R"({"shape":")") + c.shape + "\"}")["ok"], true);
        const Json data = call("GET", "/v1/public/rule")["data"];
        EXPECT_TRUE(data.contains(c.where));
        EXPECT_TRUE(data["display_prices"].is_object());
    }
    const Json rule = call("GET", "/v1/public/rule")["data"]["rule"];
    EXPECT_EQ(rule["withdrawal_fee_config"], 200);
    EXPECT_EQ(rule["rate_fee_config"]["HKD"], 0.97);
    EXPECT_EQ(call("POST", "/_sim/rule", R"({"shape":"round"})")["ok"], false);
    // The payout currencies: set as given; a bad list changes nothing, not even the shape.
    ASSERT_EQ(call("POST", "/_sim/rule", R"({"supported_currencies":["AUD","JPY"]})")["ok"], true);
    EXPECT_EQ(call("GET", "/v1/public/rule")["data"]["rule"]["supported_currencies"], Json::parse(R"(["AUD","JPY"])"));
    // The cases are text in place of a list, a list with a number in it, an empty currency name,
    // and a command that sets nothing.
    for (const char* bad : {R"({"shape":"flat","supported_currencies":"JPY"})", R"({"shape":"flat","supported_currencies":["AUD",5]})",
                            R"({"supported_currencies":[""]})", "{}"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(call("POST", "/_sim/rule", bad)["ok"], false);
    }
    // Reading through "rule" checks both halves: had one of the refused commands switched the
    // shape to flat, the list would no longer be found here.
    EXPECT_EQ(call("GET", "/v1/public/rule")["data"]["rule"]["supported_currencies"], Json::parse(R"(["AUD","JPY"])"));

    const Json bonuses = call("GET", "/v1/bonus")["data"];
    // The share bonus is expected at the end of the list, so the order of the bonuses matters to
    // this check.
    EXPECT_EQ(bonuses.back()["name"], "share_bonus");
}

}  // namespace
