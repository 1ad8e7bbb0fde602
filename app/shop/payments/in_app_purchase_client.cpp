/*
 * Makes each store operation one awaited call on the host channel and folds its failures into
 * false or none. Outside the App Store build the operations return before the channel is used. The
 * id that purchase returns is what finishTransaction takes, and unfinishedTransactions lists the
 * ids still open. Availability is the only state kept between calls, and purchase does not consult
 * it, so a caller that cares must ask first.
 */
#include "app/shop/payments/in_app_purchase_client.h"

#include "app/shell/settings/dev_log.h"
#include "app/shop/plans/plan_prices.h"
#include "platform/toolkit/engine.h"

namespace nimbara {

namespace {

void logStore(const QString& line) { logEvent(line, QStringLiteral("AppleIAP")); }

}  // namespace

// Built on first use from the current engine's messenger, so an engine must exist by then. Later
// calls return the same client, still on that first messenger.
InAppPurchaseClient& InAppPurchaseClient::instance() {
    static InAppPurchaseClient client(Engine::current()->appMessenger());
    return client;
}

InAppPurchaseClient::InAppPurchaseClient(BinaryMessenger& messenger) : channel_(messenger, QString::fromLatin1(kChannel)) {}

QCoro::Task<bool> InAppPurchaseClient::isAvailable() {
    if (!isAppStoreBuild()) {
        logStore(QStringLiteral("[AppleIAP] Not an Apple platform"));
        co_return false;
    }
    if (storeAvailable_) {
        logStore(QStringLiteral("[AppleIAP] Already initialized, skipping"));
        co_return true;
    }
    const MethodResult result = co_await channel_.invokeMethod(QStringLiteral("isAvailable"));
    if (const ChannelError* error = result.failure()) {
        logStore(QStringLiteral("[AppleIAP] Initialize error: ") + error->toString());
        co_return false;
    }
    // A reply that is not a boolean counts as not available.
    const bool available = result.value().asBool().value_or(false);
    logStore(QStringLiteral("[AppleIAP] Store available: %1 (StoreKit 2)").arg(available ? "true" : "false"));
    // Only a yes is kept: after a no or a channel failure the next call asks the host again.
    if (available) storeAvailable_ = true;
    co_return available;
}

QCoro::Task<std::optional<QString>> InAppPurchaseClient::purchase(QString productId) {
    if (!isAppStoreBuild()) {
        logStore(QStringLiteral("[AppleIAP] Not Apple platform, cannot purchase"));
        co_return std::nullopt;
    }
    logStore(QStringLiteral("[AppleIAP] Starting purchase for: ") + productId);
    EncodableMap arguments;
    arguments.set(QStringLiteral("productId"), productId);
    const MethodResult result = co_await channel_.invokeMethod(QStringLiteral("purchase"), std::move(arguments));
    if (const ChannelError* error = result.failure()) {
        // Both kinds of failure return none; the difference, a code with a message or a general
        // description, shows in the log alone.
        if (result.isError())
            logStore(QStringLiteral("[AppleIAP] Purchase error: %1 - %2").arg(error->code, error->message));
        else
            logStore(QStringLiteral("[AppleIAP] Purchase exception: ") + error->toString());
        co_return std::nullopt;
    }
    logStore(QStringLiteral("[AppleIAP] Purchase completed"));
    std::optional<QString> transaction = result.value().asString();
    // An empty id could not be finished later, so it becomes none, and callers need to test for
    // one case only.
    if (transaction && transaction->isEmpty()) transaction.reset();
    co_return transaction;
}

QCoro::Task<bool> InAppPurchaseClient::finishTransaction(QString transactionId) {
    if (!isAppStoreBuild()) co_return false;
    EncodableMap arguments;
    arguments.set(QStringLiteral("transactionId"), transactionId);
    const MethodResult result =
        co_await channel_.invokeMethod(QStringLiteral("finishTransaction"), std::move(arguments));
    if (const ChannelError* error = result.failure()) {
        logStore(QStringLiteral("[AppleIAP] finishTransaction error: ") + error->toString());
        co_return false;
    }
    // Anything but true from the host, such as a null reply, counts as not finished.
    co_return result.value().asBool().value_or(false);
}

QCoro::Task<std::optional<std::vector<InAppPurchaseClient::PendingTransaction>>> InAppPurchaseClient::unfinishedTransactions() {
    std::vector<PendingTransaction> pending;
    if (!isAppStoreBuild()) co_return std::nullopt;
    const MethodResult result = co_await channel_.invokeMethod(QStringLiteral("unfinishedTransactions"));
    if (const ChannelError* error = result.failure()) {
        logStore(QStringLiteral("[AppleIAP] unfinishedTransactions error: ") + error->toString());
        co_return std::nullopt;
    }
    const EncodableList* list = result.value().asList();
    // A reply that is not a list gives none instead of an empty vector, because an empty vector
    // tells the caller that nothing is pending.
    if (!list) co_return std::nullopt;
    for (const EncodableValue& entry : *list) {
        const auto id = entry.at(QStringLiteral("transactionId")).asString();
        const auto product = entry.at(QStringLiteral("productId")).asString();
        // An entry without a transaction id is skipped, as there would be nothing to finish it by.
        // A missing product id does not drop the entry; it is passed on as an empty string.
        if (id && !id->isEmpty()) pending.push_back({*id, product.value_or(QString())});
    }
    co_return pending;
}

}  // namespace nimbara
