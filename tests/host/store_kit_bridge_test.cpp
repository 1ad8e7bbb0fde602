// The storekit channel over the store stand-in: arguments, queries, purchase outcomes,
// and transactions that stay unfinished until the service confirmed them.
#include "host/store_kit_bridge.h"
#include "platform/seams/time_source.h"
#include "platform/storekit/store.h"
#include "platform/toolkit/engine.h"
#include "platform/toolkit/method_channel.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace nimbara::test {
namespace {

using Json = nlohmann::ordered_json;

// Qt takes the message handler as a plain function pointer that can carry no state, so the
// captured lines live at file level. The tests clear them before installing captureLog.
QStringList logLines;
// Keeps the bridge's own lines only, so a test can compare the whole list exactly. Text without
// the prefix is swallowed, since nothing is passed on to the previous handler.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.startsWith(QLatin1String("[StoreKitBridge] "))) logLines << text;
}

struct StoreFixture {
    StoreFixture() { reopen(); }
    // A fresh store and bridge over the same files: what the next start of the host sees.
    void reopen() {
        // The old bridge is destroyed before the new one is built. A plain assignment would build
        // the new one first, and two bridges over the same files would exist for a moment.
        bridge.reset();
        bridge = std::make_unique<StoreKitBridge>(std::make_shared<storekit::Store>(dir.path() + "/store"));
        bridge->setup(engine.hostMessenger());
    }
    // Tests write the catalogue after the fixture has built its store and expect later calls to
    // follow it without a reopen. A failed ASSERT here leaves only this helper, not the test that
    // called it.
    void catalogue(const Json& doc) {
        // QFile creates no folders, so the store's folder has to exist before the open. mkpath
        // also succeeds when it is already there.
        QDir().mkpath(dir.path() + "/store");
        QFile f(dir.path() + "/store/catalogue.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(doc.dump()));
    }
    static Json entry(const std::string& id, const std::string& outcome) {
        return Json{{"id", id}, {"displayName", "Monthly"}, {"description", "One month"}, {"displayPrice", "A$9.99"}, {"outcome", outcome}};
    }
    // Sends from the app's side of the engine and waits for the answer, so consecutive calls run
    // strictly one after the other. Use send() where two must overlap.
    MethodResult call(const QString& method, EncodableValue args = {}) {
        return test::await(MethodChannel(engine.appMessenger(), StoreKitBridge::channelName).invokeMethod(method, std::move(args)));
    }
    // Returns without waiting. The answer is written through the pointer when it arrives, so the
    // optional must outlive the call; until then it stays empty, which is how a test sees that a
    // call is still open.
    void send(const QString& method, EncodableValue args, std::optional<MethodResult>* into) {
        MethodChannel(engine.appMessenger(), StoreKitBridge::channelName)
            .invokeMethod(method, std::move(args), [into](const MethodResult& r) { *into = r; });
    }
    static EncodableValue product(const QString& id) { return EncodableMap{{"productId", id}}; }
    // The ledger file serves as the trace of a purchase: while it is missing, no transaction has
    // been written to disk.
    bool ledgerExists() const { return QFile::exists(dir.path() + "/store/transactions.json"); }

    QTemporaryDir dir;
    Engine engine;
    // Declared last, so it is destroyed first, while the engine whose messenger it was set up on
    // and the folder still exist.
    std::unique_ptr<StoreKitBridge> bridge;
};

TEST(StoreKitBridge, BadArgumentsAreRefusedBeforeTheStoreAndOtherMethodsAreNotImplemented) {
    StoreFixture s;
    for (const char* method : {"queryProduct", "purchase", "isProductAvailable"}) {
        // Four ways to lack a usable productId: no arguments, a number instead of a string, a list
        // instead of a map, and a map without the key. With three methods that makes twelve calls,
        // and they must all get the same code and message.
        for (const EncodableValue& args : {EncodableValue(), EncodableValue(EncodableMap{{"productId", 5}}),
                                           EncodableValue(EncodableList{"HARBELLOWPLANMON"}), EncodableValue(EncodableMap{{"id", "x"}})}) {
            const MethodResult r = s.call(method, args);
            ASSERT_TRUE(r.isError()) << method;
            EXPECT_EQ(r.failure()->code, QStringLiteral("INVALID_ARGS")) << method;
            EXPECT_EQ(r.failure()->message, QStringLiteral("productId is required")) << method;
        }
    }
    // The refused calls included purchases, and none of them may have left a transaction behind.
    EXPECT_FALSE(s.ledgerExists());
    // The id must be a string of digits: "abc" is a string but no number, and 7 is a number but no
    // string.
    for (const EncodableValue& args : {EncodableValue(), EncodableValue(EncodableMap{{"transactionId", "abc"}}),
                                       EncodableValue(EncodableMap{{"transactionId", 7}})})
        EXPECT_EQ(s.call("finishTransaction", args).failure()->code, QStringLiteral("INVALID_ARGS"));
    // An unknown method is reported as such even without arguments, so the argument check does not
    // answer first with INVALID_ARGS.
    EXPECT_TRUE(s.call("restorePurchases").isNotImplemented());
    EXPECT_TRUE(s.call("selectOutbound", EncodableMap{{"productId", "x"}}).isNotImplemented());
}

TEST(StoreKitBridge, QueriesAnswerDescriptionsNullAndFalse) {
    StoreFixture s;  // the built-in catalogue: the six plans
    EXPECT_EQ(s.call("isAvailable").value(), EncodableValue(true));
    const MethodResult q = s.call("queryProduct", StoreFixture::product("HARBELLOWPLANQUA"));
    EXPECT_EQ(q.value(), EncodableValue(EncodableMap{{"id", "HARBELLOWPLANQUA"}, {"price", "A$26.99"},
                                                     {"title", "Quarterly"}, {"description", "Three months of Nimbara"}}));
    // An unknown product is no failure of the query: the call succeeds and carries null.
    EXPECT_TRUE(s.call("queryProduct", StoreFixture::product("NOPE")).isSuccess());
    EXPECT_TRUE(s.call("queryProduct", StoreFixture::product("NOPE")).value().isNull());
    EXPECT_EQ(s.call("isProductAvailable", StoreFixture::product("HARBELLOWPLANTWY")).value(), EncodableValue(true));
    EXPECT_EQ(s.call("isProductAvailable", StoreFixture::product("NOPE")).value(), EncodableValue(false));

    // The store cannot be reached: the probe still says yes, the rest fails as told.
    s.catalogue(Json{{"products", Json::array({StoreFixture::entry("HARBELLOWPLANMON", "verified")})},
                     {"queryError", "Cannot connect to the store"}});
    // The results are collected while the capture is on and checked only after the previous
    // handler is back, so a failing check cannot leave captureLog installed.
    logLines.clear();
    const auto previous = qInstallMessageHandler(captureLog);
    EXPECT_EQ(s.call("isAvailable").value(), EncodableValue(true));
    const MethodResult failed = s.call("queryProduct", StoreFixture::product("HARBELLOWPLANMON"));
    const MethodResult bought = s.call("purchase", StoreFixture::product("HARBELLOWPLANMON"));
    const MethodResult present = s.call("isProductAvailable", StoreFixture::product("HARBELLOWPLANMON"));
    qInstallMessageHandler(previous);
    EXPECT_EQ(failed.failure()->code, QStringLiteral("QUERY_ERROR"));
    EXPECT_EQ(failed.failure()->message, QStringLiteral("Cannot connect to the store"));
    EXPECT_EQ(bought.failure()->code, QStringLiteral("PURCHASE_ERROR"));
    EXPECT_EQ(bought.failure()->message, QStringLiteral("Cannot connect to the store"));
    // This method has no error answer for an unreachable store: it says false, as for an unknown
    // product. Only the log line tells the two apart.
    EXPECT_EQ(present.value(), EncodableValue(false));
    // The order is that of the calls. isAvailable ran first and adds no line.
    EXPECT_EQ(logLines, QStringList({"[StoreKitBridge] queryProduct error: Cannot connect to the store",
                                     "[StoreKitBridge] Purchase error: Cannot connect to the store",
                                     "[StoreKitBridge] isProductAvailable error: Cannot connect to the store"}));
    EXPECT_FALSE(s.ledgerExists());
}

TEST(StoreKitBridge, PurchaseOutcomes) {
    StoreFixture s;
    // The outcome says verified, yet the purchase must fail: purchaseError takes precedence over
    // the outcome.
    Json failing = StoreFixture::entry("FAILING", "verified");
    failing["purchaseError"] = "Payment sheet could not be shown";
    Json unverified = StoreFixture::entry("UNVERIFIED", "unverified");
    unverified["verificationError"] = "signature mismatch";
    s.catalogue(Json{{"products", Json::array({StoreFixture::entry("VERIFIED", "verified"), unverified,
                                               StoreFixture::entry("CANCELLED", "cancelled"),
                                               StoreFixture::entry("PENDING", "pending"),
                                               StoreFixture::entry("OTHER", "other"), failing})}});
    // Cancelled, pending and other all answer success with null, so the app cannot tell them apart
    // by the answer. The log line is what distinguishes them here.
    struct Case {
        const char* product;
        const char* code;     // empty: a success
        const char* message;
        const char* line;
    };
    const Case cases[] = {
        {"UNVERIFIED", "VERIFICATION_FAILED", "Transaction verification failed: signature mismatch", "[StoreKitBridge] Purchase unverified: signature mismatch"},
        {"CANCELLED", "", "", "[StoreKitBridge] Purchase cancelled by user"},
        {"PENDING", "", "", "[StoreKitBridge] Purchase pending"},
        {"OTHER", "", "", "[StoreKitBridge] Unknown purchase result"},
        {"FAILING", "PURCHASE_ERROR", "Payment sheet could not be shown", "[StoreKitBridge] Purchase error: Payment sheet could not be shown"},
        {"MISSING", "PRODUCT_NOT_FOUND", "Product not found: MISSING", "[StoreKitBridge] Product not found: MISSING"},
    };
    for (const Case& c : cases) {
        logLines.clear();
        const auto previous = qInstallMessageHandler(captureLog);
        const MethodResult r = s.call("purchase", StoreFixture::product(c.product));
        qInstallMessageHandler(previous);
        // Looks at the first character: an empty code starts with the terminating zero and so
        // selects the success branch.
        if (*c.code) {
            ASSERT_TRUE(r.isError()) << c.product;
            EXPECT_EQ(r.failure()->code, QString(c.code)) << c.product;
            EXPECT_EQ(r.failure()->message, QString::fromUtf8(c.message)) << c.product;
        } else {
            ASSERT_TRUE(r.isSuccess()) << c.product;
            EXPECT_TRUE(r.value().isNull()) << c.product;
        }
        EXPECT_EQ(logLines, QStringList{c.line}) << c.product;
    }

    logLines.clear();
    const auto previous = qInstallMessageHandler(captureLog);
    const MethodResult ok = s.call("purchase", StoreFixture::product("VERIFIED"));
    qInstallMessageHandler(previous);
    const std::optional<QString> id = ok.value().asString();
    ASSERT_TRUE(id.has_value());
    bool numeric = false;
    // toULongLong also sets numeric, so the flag can only be checked after this line. Text that is
    // no number gives 0 and false.
    EXPECT_GT(id->toULongLong(&numeric), 0u);
    EXPECT_TRUE(numeric) << id->toStdString();
    EXPECT_EQ(logLines, QStringList{"[StoreKitBridge] Purchase completed"});
    // A second purchase is a transaction of its own.
    EXPECT_NE(s.call("purchase", StoreFixture::product("VERIFIED")).value().asString(), id);
}

TEST(StoreKitBridge, AVerifiedPurchaseStaysUnfinishedUntilTheServiceConfirmedIt) {
    StoreFixture s;
    s.catalogue(Json{{"products", Json::array({StoreFixture::entry("HARBELLOWPLANMON", "verified"),
                                               StoreFixture::entry("HARBELLOWPLANYEA", "unverified")})}});
    // A missing id becomes an empty string, so the next line fails the test instead of an empty
    // optional being read.
    const QString first = s.call("purchase", StoreFixture::product("HARBELLOWPLANMON")).value().asString().value_or("");
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(s.call("purchase", StoreFixture::product("HARBELLOWPLANYEA")).isError());  // unverified: never offered
    const EncodableValue listed = EncodableList{EncodableMap{{"transactionId", first}, {"productId", "HARBELLOWPLANMON"}}};
    EXPECT_EQ(s.call("unfinishedTransactions").value(), listed);

    // The host ends before the service confirmed it: the next start offers it again.
    s.reopen();
    // This store has seen no purchase itself, so the transaction can only come from the files in
    // the folder.
    EXPECT_EQ(s.call("unfinishedTransactions").value(), listed);
    EXPECT_EQ(s.call("finishTransaction", EncodableMap{{"transactionId", first}}).value(), EncodableValue(true));
    EXPECT_EQ(s.call("unfinishedTransactions").value(), EncodableValue(EncodableList{}));
    // A well-formed id with nothing left to finish is answered with false, not with an error.
    EXPECT_EQ(s.call("finishTransaction", EncodableMap{{"transactionId", first}}).value(), EncodableValue(false));
    s.reopen();
    // The finish has to be on disk as well, or the purchase would be offered again after a
    // restart.
    EXPECT_EQ(s.call("unfinishedTransactions").value(), EncodableValue(EncodableList{}));
}

// A record it cannot read is set aside, never dropped: it stays in the ledger as it
// was, and every call is answered; the purchases it can read go on.
TEST(StoreKitBridge, ALedgerRecordItCannotReadIsKeptAndEveryCallAnswered) {
    StoreFixture s;
    s.catalogue(Json{{"products", Json::array({StoreFixture::entry("HARBELLOWPLANMON", "verified")})}});
    // A record whose flags are not true or false.
    const QByteArray unreadable = R"({"id": 2000000000000001, "productId": "HARBELLOWPLANMON", "verified": "yes", "finished": 0})";
    QFile ledger(s.dir.path() + "/store/transactions.json");
    // Opening works only because catalogue() has already created the folder.
    ASSERT_TRUE(ledger.open(QIODevice::WriteOnly));
    ledger.write(R"({"nextId": 2000000000000002, "transactions": [)" + unreadable + "]}");
    // Closing flushes the text to disk before the store reads it in the next call.
    ledger.close();
    const MethodResult bought = s.call("purchase", StoreFixture::product("HARBELLOWPLANMON"));
    const MethodResult finished = s.call("finishTransaction", EncodableMap{{"transactionId", "2000000000000001"}});
    const MethodResult listed = s.call("unfinishedTransactions");
    // The new purchase takes the ledger's nextId, 2000000000000002, so the unreadable record does
    // not disturb the numbering.
    EXPECT_EQ(bought.value(), EncodableValue(QStringLiteral("2000000000000002")));
    EXPECT_EQ(finished.value(), EncodableValue(false));
    EXPECT_EQ(listed.value(),
              EncodableValue(EncodableList{EncodableMap{{"transactionId", QStringLiteral("2000000000000002")},
                                                        {"productId", QStringLiteral("HARBELLOWPLANMON")}}}));
    ASSERT_TRUE(ledger.open(QIODevice::ReadOnly));
    const Json kept = Json::parse(ledger.readAll().toStdString());
    ASSERT_EQ(kept["transactions"].size(), 2u);
    // The new purchase stands at index 0 and the unreadable record after it. Both sides are
    // parsed, so spacing does not count, but its values must be unchanged.
    EXPECT_EQ(kept["transactions"][1], Json::parse(unreadable.toStdString()));
}

TEST(StoreKitBridge, CallsRunSideBySide) {
    // Declared before the fixture, so the manual clock is in place when the store is built and
    // outlives it.
    ScopedManualClock time;
    StoreFixture s;
    Json doc = Json::parse(storekit::Store::defaultCatalogue());
    doc["delayMs"] = 1000;
    s.catalogue(doc);
    std::optional<MethodResult> bought;
    std::optional<MethodResult> present;
    s.send("purchase", StoreFixture::product("HARBELLOWPLANDAY"), &bought);
    s.send("isProductAvailable", StoreFixture::product("HARBELLOWPLANDAY"), &present);
    // Lets the event loop run without moving the manual clock: neither call may be answered before
    // its delay has passed.
    spinUntil([] { return false; }, 50);
    EXPECT_FALSE(bought || present);
    time.clock.advance(1000);  // both queries end; the purchase goes on to the store's sheet
    ASSERT_TRUE(spinUntil([&] { return present.has_value(); }));
    EXPECT_EQ(present->value(), EncodableValue(true));
    // The purchase takes two delays, 1000 for the query and 1000 for the sheet, the other call
    // only one. Had the second call queued behind the purchase, it could not have been answered at
    // 1000.
    EXPECT_FALSE(bought.has_value());
    time.clock.advance(1000);
    ASSERT_TRUE(spinUntil([&] { return bought.has_value(); }));
    EXPECT_TRUE(bought->value().asString().has_value());
}

}  // namespace
}  // namespace nimbara::test
