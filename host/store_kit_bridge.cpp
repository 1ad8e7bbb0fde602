#include "host/store_kit_bridge.h"

#include <QLoggingCategory>
#include <QPointer>

namespace nimbara {

Q_LOGGING_CATEGORY(lcStoreKit, "nimbara.host.storekit")

namespace {
using storekit::PurchaseResult;
using storekit::Store;
using storekit::StoreError;

const QString kInvalidArgs = QStringLiteral("INVALID_ARGS");

void log(const QString& line) { qCInfo(lcStoreKit).noquote() << "[StoreKitBridge] " + line; }

EncodableValue describe(const storekit::Product& p) {
    return EncodableMap{{"id", p.id}, {"price", p.displayPrice}, {"title", p.displayName}, {"description", p.description}};
}

// The operations are free coroutines holding the store, not the bridge: a call is
// answered whatever happens to the bridge meanwhile.
QCoro::Task<> isAvailable(std::shared_ptr<Store> store, MethodReply reply) {
    try {
        const QStringList probe(QString::fromLatin1(StoreKitBridge::kAvailabilityProbe));
        co_await store->products(probe);
    } catch (const StoreError&) {
        // Reaching the store is not the question; the store framework is there.
    }
    reply.success(true);
}

QCoro::Task<> queryProduct(std::shared_ptr<Store> store, QString productId, MethodReply reply) {
    std::vector<storekit::Product> products;
    try {
        products = co_await store->products(QStringList(productId));
    } catch (const StoreError& e) {
        log("queryProduct error: " + e.localizedDescription());
        reply.error(QStringLiteral("QUERY_ERROR"), e.localizedDescription());
        co_return;
    }
    if (products.empty()) co_return reply.success();
    reply.success(describe(products.front()));
}

QCoro::Task<> purchase(std::shared_ptr<Store> store, QString productId, MethodReply reply) {
    std::vector<storekit::Product> products;
    try {
        products = co_await store->products(QStringList(productId));
    } catch (const StoreError& e) {
        log("Purchase error: " + e.localizedDescription());
        reply.error(QStringLiteral("PURCHASE_ERROR"), e.localizedDescription());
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
    } catch (const StoreError& e) {
        log("Purchase error: " + e.localizedDescription());
        reply.error(QStringLiteral("PURCHASE_ERROR"), e.localizedDescription());
        co_return;
    }
    switch (result.kind) {
    case PurchaseResult::Kind::Success:
        if (!result.transaction) break;
        if (result.verificationError) {
            log("Purchase unverified: " + *result.verificationError);
            reply.error(QStringLiteral("VERIFICATION_FAILED"), "Transaction verification failed: " + *result.verificationError);
            co_return;
        }
        // Not finished here: only once the service has confirmed it (finishTransaction).
        log(QStringLiteral("Purchase completed"));
        reply.success(QString::number(result.transaction->id));
        co_return;
    case PurchaseResult::Kind::UserCancelled:
        log(QStringLiteral("Purchase cancelled by user"));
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
    } catch (const StoreError& e) {
        log("isProductAvailable error: " + e.localizedDescription());
        reply.success(false);
    }
}

QCoro::Task<> finishTransaction(std::shared_ptr<Store> store, quint64 id, MethodReply reply) {
    const bool finished = co_await store->finish(id);
    if (finished) log(QStringLiteral("Transaction finished"));
    reply.success(finished);
}

void unfinishedTransactions(const Store& store, const MethodReply& reply) {
    EncodableList out;
    for (const storekit::Transaction& t : store.unfinished())
        if (t.verified)
            out.push_back(EncodableMap{{"transactionId", QString::number(t.id)}, {"productId", t.productId}});
    reply.success(std::move(out));
}
}  // namespace

StoreKitBridge::StoreKitBridge(std::shared_ptr<Store> store, QObject* parent) : QObject(parent), store_(std::move(store)) {}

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
        const quint64 id = text ? text->toULongLong(&ok) : 0;
        if (!ok) return reply.error(kInvalidArgs, QStringLiteral("transactionId is required"));
        finishTransaction(store_, id, reply);
        return;
    }
    if (m == QLatin1String("unfinishedTransactions")) return unfinishedTransactions(*store_, reply);
    reply.notImplemented();
}

}  // namespace nimbara
