/*
 * Turns method calls from the storekit channel into operations on the store and answers them
 * through the reply object. setup() installs the handler, handle() checks the arguments and picks
 * the operation, and the operation, a coroutine in all but one case, waits for the store and
 * replies itself. The coroutines share nothing but the store, which each holds through its own
 * shared_ptr. Store failures arrive as exceptions; each operation catches them and chooses between
 * an error reply and a plain value.
 */
#include "host/store_kit_bridge.h"

#include <QLoggingCategory>
#include <QPointer>

#include <exception>

namespace nimbara {

Q_LOGGING_CATEGORY(lcStoreKit, "nimbara.host.storekit")

namespace {
using storekit::PurchaseResult;
using storekit::Store;
using storekit::StoreError;

const QString kInvalidArgs = QStringLiteral("INVALID_ARGS");

void log(const QString& line) { qCInfo(lcStoreKit).noquote() << "[StoreKitBridge] " + line; }

// The description a failure is answered with. Besides its own errors the store can
// meet records of its own it cannot read (a value of an unexpected type in the
// ledger); such a failure is answered too, never left to end the call unanswered.
QString describeFailure(const std::exception& e) {
    // A StoreError's own text goes into the reply; the text of another exception goes only to the
    // log, and App gets a fixed sentence.
    if (const auto* own = dynamic_cast<const StoreError*>(&e)) return own->localizedDescription();
    qCWarning(lcStoreKit).noquote() << "[StoreKitBridge] unreadable store records: " + QString::fromUtf8(e.what());
    return QStringLiteral("The store's records cannot be read");
}

EncodableValue describe(const storekit::Product& p) {
    return EncodableMap{{"id", p.id}, {"price", p.displayPrice}, {"title", p.displayName}, {"description", p.description}};
}

// The operations are free coroutines holding the store, not the bridge: a call is
// answered whatever happens to the bridge meanwhile.
QCoro::Task<> isAvailable(std::shared_ptr<Store> store, MethodReply reply) {
    // The result of the lookup is dropped and an exception swallowed, so both paths reply true,
    // once the lookup has ended.
    try {
        const QStringList probe(QString::fromLatin1(StoreKitBridge::kAvailabilityProbe));
        co_await store->products(probe);
    } catch (const std::exception&) {
        // Reaching the store is not the question; the store framework is there.
    }
    reply.success(true);
}

QCoro::Task<> queryProduct(std::shared_ptr<Store> store, QString productId, MethodReply reply) {
    std::vector<storekit::Product> products;
    try {
        products = co_await store->products(QStringList(productId));
    } catch (const std::exception& e) {
        const QString description = describeFailure(e);
        log("queryProduct error: " + description);
        reply.error(QStringLiteral("QUERY_ERROR"), description);
        co_return;
    }
    // No match is not an error: the reply is a success without a value, which App can tell from
    // QUERY_ERROR.
    if (products.empty()) co_return reply.success();
    reply.success(describe(products.front()));
}

// Looks the product up first, since the store buys a Product, not an id. Each early way out
// replies once and leaves, so a failed lookup, an unknown product and a failed purchase do not
// reach the switch.
QCoro::Task<> purchase(std::shared_ptr<Store> store, QString productId, MethodReply reply) {
    std::vector<storekit::Product> products;
    try {
        products = co_await store->products(QStringList(productId));
    } catch (const std::exception& e) {
        const QString description = describeFailure(e);
        log("Purchase error: " + description);
        reply.error(QStringLiteral("PURCHASE_ERROR"), description);
        co_return;
    }
    if (products.empty()) {
        log("Product not found: " + productId);
        reply.error(QStringLiteral("PRODUCT_NOT_FOUND"), "Product not found: " + productId);
        co_return;
    }
    PurchaseResult result;
    try {
        result = co_await store->purchase(products.front());
    } catch (const std::exception& e) {
        const QString description = describeFailure(e);
        log("Purchase error: " + description);
        reply.error(QStringLiteral("PURCHASE_ERROR"), description);
        co_return;
    }
    switch (result.kind) {
    case PurchaseResult::Kind::Success:
        // A success without a transaction has no id to hand out; the break leads to the same reply
        // as an unknown result.
        if (!result.transaction) break;
        if (result.verificationError) {
            log("Purchase unverified: " + *result.verificationError);
            reply.error(QStringLiteral("VERIFICATION_FAILED"), "Transaction verification failed: " + *result.verificationError);
            co_return;
        }
        // Not finished here: only once the service has confirmed it (finishTransaction).
        log(QStringLiteral("Purchase completed"));
        // The id travels as decimal text, which holds the whole quint64 range, and
        // "finishTransaction" parses it back: 42 goes out as "42".
        reply.success(QString::number(result.transaction->id));
        co_return;
    case PurchaseResult::Kind::UserCancelled:
        log(QStringLiteral("Purchase cancelled by user"));
        // Cancelled, pending and unknown results look alike to App, a success without a value;
        // only the log tells them apart.
        co_return reply.success();
    case PurchaseResult::Kind::Pending:
        log(QStringLiteral("Purchase pending"));
        co_return reply.success();
    case PurchaseResult::Kind::Other:
        break;
    }
    log(QStringLiteral("Unknown purchase result"));
    reply.success();
}

QCoro::Task<> isProductAvailable(std::shared_ptr<Store> store, QString productId, MethodReply reply) {
    try {
        const auto products = co_await store->products(QStringList(productId));
        reply.success(!products.empty());
    } catch (const std::exception& e) {
        log("isProductAvailable error: " + describeFailure(e));
        // A failed lookup counts as not available, where queryProduct would answer with an error.
        reply.success(false);
    }
}

QCoro::Task<> finishTransaction(std::shared_ptr<Store> store, quint64 id, MethodReply reply) {
    bool finished = false;
    try {
        finished = co_await store->finish(id);
    } catch (const std::exception& e) {
        log("finishTransaction error: " + describeFailure(e));
    }
    if (finished) log(QStringLiteral("Transaction finished"));
    reply.success(finished);
}

// Reads the list without suspending, so a plain reference to the store is enough here. Unverified
// transactions are left out, and an exception gives an empty list rather than an error.
void unfinishedTransactions(const Store& store, const MethodReply& reply) {
    std::vector<storekit::Transaction> unfinished;
    try {
        unfinished = store.unfinished();
    } catch (const std::exception& e) {
        log("unfinishedTransactions error: " + describeFailure(e));
    }
    EncodableList out;
    for (const storekit::Transaction& t : unfinished)
        if (t.verified)
            out.push_back(EncodableMap{{"transactionId", QString::number(t.id)}, {"productId", t.productId}});
    reply.success(std::move(out));
}
}  // namespace

StoreKitBridge::StoreKitBridge(std::shared_ptr<Store> store, QObject* parent) : QObject(parent), store_(std::move(store)) {}

// Takes the handler off the channel so that no new call comes in; operations already running go on
// with their own store and reply.
StoreKitBridge::~StoreKitBridge() {
    if (methodChannel_) methodChannel_->setMethodCallHandler({});
}

void StoreKitBridge::setup(BinaryMessenger& messenger) {
    methodChannel_.emplace(messenger, QString::fromLatin1(channelName));
    QPointer<StoreKitBridge> weak(this);
    methodChannel_->setMethodCallHandler([weak](const MethodCall& call, MethodReply reply) {
        if (weak) weak->handle(call, reply);
    });
}

void StoreKitBridge::handle(const MethodCall& call, const MethodReply& reply) {
    const QString& m = call.method;
    if (m == QLatin1String("isAvailable")) {
        // The returned task is dropped: a QCoro task starts at once and runs on without it. That
        // is why the operations take their arguments by value, kept in the coroutine's frame.
        isAvailable(store_, reply);
        return;
    }
    const bool takesProduct = m == QLatin1String("queryProduct") || m == QLatin1String("purchase") ||
                              m == QLatin1String("isProductAvailable");
    if (takesProduct) {
        const std::optional<QString> productId = call.arguments.at(QStringLiteral("productId")).asString();
        if (!productId) return reply.error(kInvalidArgs, QStringLiteral("productId is required"));
        if (m == QLatin1String("queryProduct"))
            queryProduct(store_, *productId, reply);
        else if (m == QLatin1String("purchase"))
            purchase(store_, *productId, reply);
        else
            isProductAvailable(store_, *productId, reply);
        return;
    }
    if (m == QLatin1String("finishTransaction")) {
        const std::optional<QString> text = call.arguments.at(QStringLiteral("transactionId")).asString();
        bool ok = false;
        // The ok flag decides, not the number: a missing id, "-5" and "12x" leave it false and are
        // refused, while "0" passes as 0.
        const quint64 id = text ? text->toULongLong(&ok) : 0;
        if (!ok) return reply.error(kInvalidArgs, QStringLiteral("transactionId is required"));
        finishTransaction(store_, id, reply);
        return;
    }
    if (m == QLatin1String("unfinishedTransactions")) return unfinishedTransactions(*store_, reply);
    reply.notImplemented();
}

}  // namespace nimbara
