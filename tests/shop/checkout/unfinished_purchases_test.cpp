// A store purchase the service did not take survives a restart and is sent again,
// with the same transaction for the same order, until the service confirms it.
#include "shop/checkout/checkout_fixture.h"

#include "app/shop/checkout/unfinished_purchases.h"
#include "app/shop/payments/store_purchase_records.h"

namespace nimbara::test {
namespace {

using Stage = PaymentState;
using sim::ScriptedAnswer;

class UnfinishedPurchasesTest : public InAppFixture {
protected:
    // Buys the Monthly plan at the store while the service does not answer the payment,
    // then leaves: the order is kept, the transaction stays unfinished.
    void buyWhileTheServiceFails() {
        outcome("verified");
        CheckoutFlow& checkout = openFlow();
        orderId = *checkout.orderId();
        failPayments(1);
        pay(QStringLiteral("apple"));
        ASSERT_EQ(checkout.stage(), Stage::error);
        ASSERT_EQ(store->unfinished().size(), 1u);
        transaction = QString::number(store->unfinished().front().id);
        run(checkout.leave());
        ASSERT_TRUE(closed);
        flow.reset();
    }
    void failPayments(int times) {
        sim.script(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/payment")),
                   ScriptedAnswer::envelope(503, QStringLiteral("Service unavailable"), std::nullopt, 503).repeat(times));
    }
    // The app starts again over the same files, secret store and store.
    void restart() {
        startProcess();
        makeHolders();
        ASSERT_TRUE(holder->isSignedIn());
    }
    int resume() { return run(UnfinishedPurchases::resume(holder.get(), inApp)); }

    QString orderId;
    QString transaction;
};

TEST_F(UnfinishedPurchasesTest, APurchaseTheServiceDidNotTakeIsSentAgainAtTheNextStart) {
    buyWhileTheServiceFails();
    EXPECT_EQ(cancels(), 0);
    EXPECT_EQ(order(orderId).status, QStringLiteral("pending"));
    const std::vector<StorePurchaseRecord> records = StorePurchaseRecords::load();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().transactionId, transaction);
    EXPECT_EQ(records.front().orderId, orderId);
    EXPECT_EQ(records.front().productId, QStringLiteral("HARBELLOWPLANMON"));
    const QDateTime expiryBefore = account().expiresAt;

    // The service still fails at the next start: everything stays for the one after.
    failPayments(1);
    restart();
    EXPECT_EQ(resume(), 0);
    EXPECT_EQ(store->unfinished().size(), 1u);
    EXPECT_EQ(StorePurchaseRecords::load().size(), 1u);
    EXPECT_EQ(order(orderId).status, QStringLiteral("pending"));

    restart();
    EXPECT_EQ(resume(), 1);
    const QString paymentPath = sim::Simulator::api(QStringLiteral("/payment"));
    const auto sent = sim.requests(QStringLiteral("POST"), paymentPath);
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& request : sent) {
        EXPECT_EQ(request.json()->value("token", ""), transaction.toStdString());
        EXPECT_EQ(request.json()->value("id", ""), orderId.toStdString());
    }
    EXPECT_EQ(order(orderId).status, QStringLiteral("completed"));
    EXPECT_GT(account().expiresAt, expiryBefore);
    EXPECT_EQ(confirmations(), 1);
    EXPECT_TRUE(store->unfinished().empty());
    EXPECT_TRUE(StorePurchaseRecords::load().empty());
    EXPECT_TRUE(ledgerProblems().isEmpty());

    // Nothing is left for the start after.
    restart();
    EXPECT_EQ(resume(), 0);
    EXPECT_EQ(sim.requests(QStringLiteral("POST"), paymentPath).size(), 3u);
}

TEST_F(UnfinishedPurchasesTest, OnlyTheSignedInAccountsPurchasesGoOut) {
    buyWhileTheServiceFails();
    run(holder->logout());
    ASSERT_TRUE(run(holder->createGuestSilently()));
    const int before = paymentRequests();
    EXPECT_EQ(resume(), 0);
    EXPECT_EQ(paymentRequests(), before);
    // Kept for the account that paid, also across the sign-out.
    EXPECT_EQ(StorePurchaseRecords::load().size(), 1u);
    EXPECT_EQ(store->unfinished().size(), 1u);
}

TEST_F(UnfinishedPurchasesTest, ARecordOfAFinishedTransactionIsDropped) {
    buyWhileTheServiceFails();
    ASSERT_TRUE(test::await(store->finish(transaction.toULongLong())));
    const int before = paymentRequests();
    EXPECT_EQ(resume(), 0);
    EXPECT_EQ(paymentRequests(), before);
    EXPECT_TRUE(StorePurchaseRecords::load().empty());
}

// A host that does not list the unfinished purchases says nothing about them: the
// records stay for a start that can tell.
TEST_F(UnfinishedPurchasesTest, WithoutTheStoresListEveryRecordStays) {
    buyWhileTheServiceFails();
    bridge.reset();
    const int before = paymentRequests();
    EXPECT_EQ(resume(), 0);
    EXPECT_EQ(paymentRequests(), before);
    EXPECT_EQ(StorePurchaseRecords::load().size(), 1u);
}

}  // namespace
}  // namespace nimbara::test
