// The account's orders and wallet in the holder.
#include "member_fixture.h"

#include "app/account/state/order_calls.h"
#include "app/account/state/wallet_calls.h"
#include "simulator/shop_referral_control.h"

using namespace nimbara;
using namespace nimbara::test;

namespace {

class OrdersWalletTest : public MemberFixture {
protected:
    // The ids of the holder's orders, and their statuses.
    static std::map<QString, QString> statuses(const Json& orders) {
        std::map<QString, QString> byId;
        for (const Json& order : orders)
            byId[QString::fromStdString(order.value("id", ""))] = QString::fromStdString(order.value("status", ""));
        return byId;
    }
};

}  // namespace

TEST_F(OrdersWalletTest, OrdersAndTheirLastGoodList) {
    auto& h = makeHolders();
    // Signed out: nothing is sent, the failure is kept, the list stays.
    run(h.loadOrders());
    EXPECT_EQ(hits("GET", "/order"), 0);
    EXPECT_EQ(h.lastError(), std::optional<QString>(QStringLiteral("Authentication required")));
    EXPECT_EQ(run(OrderCalls::getOrders(*service)).dump(),
              R"({"code":401,"message":"Authentication required","data":{"orders":[],"total":0,"offset":0,"limit":50}})");

    signedIn();
    // The first load failing without a list: no data, the holder's list stays empty.
    script("GET", QStringLiteral("/order"), sim::ScriptedAnswer::envelope(503, QString(), std::nullopt, 503));
    const Json failed = run(OrderCalls::getOrders(*service));
    EXPECT_EQ(failed["code"], 503);
    EXPECT_EQ(failed["data"], Json());

    // Orders of every status, one of a plan no longer sold.
    sim::seedOrder(serviceState(), member(), QStringLiteral("2"), QStringLiteral("completed"));
    const qint64 pending = sim::seedOrder(serviceState(), member(), QStringLiteral("1"), QStringLiteral("pending")).id;
    sim::seedOrder(serviceState(), member(), QStringLiteral("9"), QStringLiteral("refunded"), 2,
                   QStringLiteral("Lifetime"), 49900);
    sim::seedOrder(serviceState(), member(), QStringLiteral("3"), QStringLiteral("cancelled"));
    run(h.loadOrders());
    EXPECT_EQ(h.lastError(), std::nullopt);
    EXPECT_FALSE(h.busy());
    ASSERT_EQ(h.orders().size(), 4u);
    const Json& gone = h.orders()[2];
    EXPECT_EQ(gone["status"], "refunded");
    EXPECT_EQ(gone["product_name"], "Lifetime");
    EXPECT_EQ(gone["price"], 49900);
    EXPECT_EQ(gone["amount"], 2);
    EXPECT_EQ(h.orders()[0]["status"], "completed");
    const Json had = h.orders();
    // The same list again keeps its revision: the page keeps its rows without taking
    // and comparing them.
    const quint64 revision = h.ordersRevision();
    run(h.loadOrders());
    EXPECT_EQ(h.ordersRevision(), revision);

    // A rate limit or a failure answers the last good list, marked; the holder keeps
    // its own and reports the failure.
    const struct {
        const char* name;
        sim::ScriptedAnswer answer;
        int code;
        const char* message;
    } faults[] = {
        {"rate limit", sim::ScriptedAnswer::envelope(429, QStringLiteral("slow down"), std::nullopt, 429), 429,
         "Rate limit exceeded. Using cached data."},
        {"service error", sim::ScriptedAnswer::envelope(500, QString(), std::nullopt, 500), 500, "Failed to fetch orders"},
        {"no connection", sim::ScriptedAnswer::reset(0), -1, nullptr},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        sim.resetControl();
        script("GET", QStringLiteral("/order"), fault.answer);
        const Json answer = runThroughRetries(OrderCalls::getOrders(*service));
        EXPECT_EQ(answer["code"], fault.code);
        if (fault.message) {
            EXPECT_EQ(answer["message"], fault.message);
        }
        EXPECT_EQ(answer["data"]["fromCache"], true);
        EXPECT_EQ(answer["data"]["orders"], had);
        script("GET", QStringLiteral("/order"), fault.answer);
        runThroughRetries(h.loadOrders());
        EXPECT_EQ(h.orders(), had);
        EXPECT_TRUE(h.lastError().has_value());
    }
    sim.resetControl();

    // Cancelling: the service's answer, then the list again.
    EXPECT_TRUE(run(h.cancelOrder(QString::number(pending))));
    EXPECT_EQ(statuses(h.orders())[QString::number(pending)], QStringLiteral("cancelled"));
    EXPECT_GT(h.ordersRevision(), revision) << "another list counts it up";
    EXPECT_EQ(hits("DELETE", QString::fromLatin1("/order/%1").arg(pending).toLatin1().constData()), 1);
    EXPECT_FALSE(run(h.cancelOrder(QString::fromStdString(h.orders()[0]["id"].get<std::string>()))));
    EXPECT_EQ(h.lastError(), std::optional<QString>(QStringLiteral("Order already paid")));
    // An order id is one path segment; an empty one is refused without a request.
    EXPECT_FALSE(run(h.cancelOrder(QStringLiteral("7/../1"))));
    EXPECT_EQ(sim.lastRequest(QStringLiteral("DELETE"), {})->path, sim::Simulator::api(QStringLiteral("/order/7%2F..%2F1")));
    const int deletes = int(sim.requests(QStringLiteral("DELETE")).size());
    EXPECT_FALSE(run(h.cancelOrder(QString())));
    EXPECT_EQ(int(sim.requests(QStringLiteral("DELETE")).size()), deletes);
    // A cancellation that may have reached the service is not sent again.
    const qint64 another = sim::seedOrder(serviceState(), member(), QStringLiteral("1"), QStringLiteral("pending")).id;
    const QString path = QString::fromLatin1("/order/%1").arg(another);
    script("DELETE", path, sim::ScriptedAnswer::reset());
    EXPECT_FALSE(run(h.cancelOrder(QString::number(another))));
    EXPECT_EQ(sim.hits(QStringLiteral("DELETE"), sim::Simulator::api(path)), 1);
}

TEST_F(OrdersWalletTest, WalletFigures) {
    auto& h = signedIn();
    member().balance = 120'000;
    member().held = 20'000;
    sim::seedTransactions(serviceState(), member(), 5, QDateTime::currentDateTimeUtc());
    // The wallet's own loading flag leaves an earlier error in place.
    h.setLastError(QStringLiteral("an earlier failure"));
    run(h.loadWallet());
    EXPECT_EQ(h.walletBalance(), 120'000);
    EXPECT_EQ(h.balance(), 120'000);
    EXPECT_EQ(h.clearingBalance(), 20'000);
    EXPECT_EQ(h.availableBalance(), 100'000);
    EXPECT_EQ(h.walletId(), QStringLiteral("wallet-%1").arg(member().id));
    // The account's record again (a refresh) carries no balance and keeps the wallet's.
    ASSERT_FALSE(service->user()->contains("balance"));
    service->setUser(*service->user());
    EXPECT_EQ(h.walletBalance(), 120'000);
    ASSERT_EQ(h.transactions().size(), 5u);
    EXPECT_EQ(h.transactions()[1]["type"], "debit");
    EXPECT_EQ(h.transactions()[1]["reason"], "purchase");
    EXPECT_EQ(h.transactions()[1]["reference"], "order:9001,product:2");
    EXPECT_EQ(h.lastError(), std::optional<QString>(QStringLiteral("an earlier failure")));
    EXPECT_FALSE(h.busy());
    const quint64 revision = h.transactionsRevision();
    run(h.loadWallet());
    EXPECT_EQ(h.transactionsRevision(), revision) << "the same list again";

    // Each half keeps its figures when its answer fails or cannot be read; a
    // transaction without a type is kept as it came.
    const auto data = [](const char* text) {
        return sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"), Json::parse(text));
    };
    const struct {
        const char* name;
        std::optional<sim::ScriptedAnswer> wallet;
        std::optional<sim::ScriptedAnswer> detail;
        qint64 balance;
        qint64 clearing;
        qint64 available;
        std::size_t transactions;
    } cases[] = {
        {"wallet refused", sim::ScriptedAnswer::envelope(500, QStringLiteral("down"), std::nullopt, 500), std::nullopt,
         120'000, 20'000, 100'000, 5},
        {"balance as text", data(R"({"id":"w","balance":"900","currency":"AUD","status":"active"})"), std::nullopt,
         120'000, 20'000, 100'000, 5},
        {"balance beyond the integer range", data(R"({"id":"w","balance":1e20,"currency":"AUD","status":"active"})"),
         std::nullopt, 120'000, 20'000, 100'000, 5},
        {"held amount only, no available figure",
         data(R"({"id":"w","balance":900,"held_balance":300,"currency":"AUD","status":"active"})"), std::nullopt, 900, 300,
         900, 5},
        {"transactions of the wrong kind", std::nullopt,
         data(R"({"wallet_id":"w","balance":1,"currency":"AUD","transactions":[{"amount":5},7]})"), 120'000, 20'000,
         100'000, 5},
        {"a transaction without a type",
         std::nullopt, data(R"({"wallet_id":"w","balance":1,"currency":"AUD","transactions":[{"amount":-250}]})"),
         120'000, 20'000, 100'000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.resetControl();
        if (c.wallet) script("GET", QStringLiteral("/wallet"), *c.wallet);
        if (c.detail) script("POST", QStringLiteral("/wallet"), *c.detail);
        run(h.loadWallet());
        EXPECT_EQ(h.walletBalance(), c.balance);
        EXPECT_EQ(h.clearingBalance(), c.clearing);
        EXPECT_EQ(h.availableBalance(), c.available);
        EXPECT_EQ(h.transactions().size(), c.transactions);
        EXPECT_EQ(hits("POST", "/wallet"), 1);  // the transactions are asked for also after a failed balance
        sim.resetControl();
        run(h.loadWallet());
    }
    EXPECT_EQ(run(WalletCalls::getWalletInfo(*service))["message"], "Wallet info retrieved");
    run(h.logout(true));
    EXPECT_EQ(run(WalletCalls::getTransactions(*service)).dump(),
              R"({"code":401,"message":"Authentication required","data":null})");
    EXPECT_EQ(hits("POST", "/wallet"), 1);
}
