/*
 * Goes through the locally stored purchase records and compares them with the store's list of
 * unfinished transactions. A record missing from that list is dropped; one of the signed-in
 * account is sent to the service, its order confirmed, the transaction finished at the store and
 * the record removed, in that order. Every wait may outlast the provider or the session, so both
 * are tested again before the loop goes on.
 */
#include "app/shop/checkout/unfinished_purchases.h"

#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/api/order_api.h"
#include "app/backend/api/payment_api.h"
#include "app/backend/transport/api_client.h"
#include "app/shell/settings/dev_log.h"
#include "app/shop/payments/in_app_purchase_client.h"
#include "app/shop/payments/store_purchase_records.h"
#include "app/shop/plans/plan_prices.h"

#include <QPointer>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace nimbara {

namespace {

void logRecovery(const QString& line) { logEvent(line, QStringLiteral("Payment")); }

// Gives an empty string for an error code, for missing data or data that is no object, and for a
// status that is absent or not a string. The caller compares with fixed words, so all of these
// count as not taken.
QString statusOf(const ApiResponse<Json>& answer) {
    if (answer.code != 0 || !answer.data || !answer.data->is_object()) return {};
    const auto found = answer.data->find("status");
    return found != answer.data->end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

}  // namespace

QCoro::Task<int> UnfinishedPurchases::resume(ApiProvider* holderIn, InAppPurchaseClient* clientIn) {
    // The provider may be destroyed while the coroutine is suspended; the QPointer then turns
    // null.
    const QPointer<ApiProvider> holder(holderIn);
    if (!holder || !isAppStoreBuild() || !holder->isSignedIn()) co_return 0;
    const std::vector<StorePurchaseRecord> records = StorePurchaseRecords::load();
    if (records.empty()) co_return 0;
    InAppPurchaseClient* store = clientIn ? clientIn : &InAppPurchaseClient::instance();
    const std::optional<std::vector<InAppPurchaseClient::PendingTransaction>> listed = co_await store->unfinishedTransactions();
    // Without the store's list nothing can be told finished: every record stays.
    if (!holder || !listed) co_return 0;
    const std::vector<InAppPurchaseClient::PendingTransaction>& pending = *listed;
    // Taken together with the account id, so that the ticket tells whether the session the records
    // are matched against is still the current one.
    const SessionTicket ticket = holder->sessionTicket();
    const QString account = holder->userId();
    ApiClient& client = holder->apiService().client();
    int taken = 0;
    for (const StorePurchaseRecord& record : records) {
        const bool unfinished = std::any_of(pending.begin(), pending.end(), [&](const auto& p) {
            return p.transactionId == record.transactionId;
        });
        if (!unfinished) {
            // Finished at the store, which happens only once the service took it.
            co_await StorePurchaseRecords::remove(record.transactionId);
            if (!holder || !ticket) co_return taken;
            continue;
        }
        // Comes after the clean-up above: finished records are dropped whichever account they
        // belong to, but unfinished ones wait for their own account.
        if (record.accountId != account) continue;
        if (!client.hasEndpoint()) {
            co_await client.ensureEndpoint();
            if (!holder || !ticket) co_return taken;
        }
        // Read anew for each record, as the token may have changed during the waits of the one
        // before.
        const std::optional<QString> token = holder->token();
        if (!token || token->isEmpty()) co_return taken;
        client.setToken(token);
        client.applyRoomId();
        logRecovery(QStringLiteral("[Payment] Apple IAP: sending an unconfirmed purchase again for order ") + record.orderId);
        const PaymentApi payments(client);
        const QString method = QStringLiteral("apple");
        const std::optional<QString> transaction = record.transactionId;
        const ApiResponse<Json> answer = co_await payments.create(record.orderId, method, transaction, record.promoCode);
        if (!holder || !ticket) co_return taken;
        const QString status = statusOf(answer);
        logRecovery(QStringLiteral("[Payment] Apple IAP: Backend response: success=%1, status=%2")
                .arg(answer.code == 0 ? QStringLiteral("true") : QStringLiteral("false"), status));
        // With any other status the record and the transaction stay as they are, and the loop goes
        // on to the next purchase.
        if (status != QLatin1String("succeeded") && status != QLatin1String("completed")) continue;
        const OrderApi orders(client);
        const ApiResponse<Order> confirmed = co_await orders.confirm(record.orderId);
        if (!holder || !ticket) co_return taken;
        logRecovery(QStringLiteral("[Payment] Apple IAP: confirmOrder: orderId=%1, code=%2").arg(record.orderId).arg(confirmed.code));
        // Counts what the service accepted; the confirmation's code is only logged and does not
        // change the count.
        ++taken;
        const QString id = record.transactionId;
        const bool finished = co_await store->finishTransaction(id);
        // The record goes only after the store reports the transaction finished. If that fails it
        // is kept, so a later run can still match it.
        if (finished) co_await StorePurchaseRecords::remove(id);
        if (!holder || !ticket) co_return taken;
    }
    // One refresh covers all accepted purchases, and none is made when nothing was accepted.
    if (taken > 0 && holder && ticket) co_await holder->refreshMembership();
    co_return taken;
}

}  // namespace nimbara
