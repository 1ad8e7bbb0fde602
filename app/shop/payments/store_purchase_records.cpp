/*
 * Keeps the purchase records as one JSON array in a single preference string. There is no copy in
 * memory: load, add and remove each read the list afresh, and the last two write it back whole.
 * Without an opened preference store, load gives an empty list and the other two give false.
 */
#include "app/shop/payments/store_purchase_records.h"

#include "app/backend/envelope/json.h"
#include "app/shell/settings/preference_keys.h"
#include "platform/seams/preferences.h"

#include <nlohmann/json.hpp>

namespace nimbara {

namespace {

// A missing key and a value that is not a string both give an empty string; read then decides
// which fields a record cannot do without.
QString text(const Json& entry, const char* key) {
    const auto found = entry.find(key);
    return found != entry.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

std::vector<StorePurchaseRecord> read(const Preferences& store) {
    std::vector<StorePurchaseRecord> records;
    std::optional<QString> stored;
    try {
        stored = store.getString(prefkeys::storePurchaseOrders);
    } catch (const PreferenceKindError&) {
        // A preference of another kind reads as no records, so the exception does not reach the
        // callers.
        return records;
    }
    if (!stored) return records;
    const QByteArray bytes = stored->toUtf8();
    // Parsing does not throw here: broken text gives a discarded value, which is not an array and
    // so ends as an empty list.
    const Json list = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!list.is_array()) return records;
    for (const Json& entry : list) {
        if (!entry.is_object()) continue;
        StorePurchaseRecord record{text(entry, "transaction_id"), text(entry, "order_id"), text(entry, "account"),
                                   text(entry, "product_id"), std::nullopt};
        if (const QString promo = text(entry, "promo_code"); !promo.isEmpty()) record.promoCode = promo;
        // Both ids are required, since a record ties a transaction to its order. An empty account
        // or product id does not drop the record.
        if (!record.transactionId.isEmpty() && !record.orderId.isEmpty()) records.push_back(std::move(record));
    }
    return records;
}

// Both references must outlive the task; add and remove see to that by awaiting it while their
// list is in scope.
QCoro::Task<bool> write(Preferences& store, const std::vector<StorePurchaseRecord>& records) {
    // An empty list removes the key instead of storing "[]"; load returns no records either way.
    if (records.empty()) co_return co_await store.remove(QString(prefkeys::storePurchaseOrders));
    Json list = Json::array();
    for (const StorePurchaseRecord& record : records) {
        Json entry{{"transaction_id", record.transactionId.toStdString()},
                   {"order_id", record.orderId.toStdString()},
                   {"account", record.accountId.toStdString()},
                   {"product_id", record.productId.toStdString()}};
        // The key is left out when there is no code, and read turns its absence back into none.
        if (record.promoCode) entry["promo_code"] = record.promoCode->toStdString();
        list.push_back(std::move(entry));
    }
    const QString value = QString::fromStdString(list.dump());
    co_return co_await store.setString(QString(prefkeys::storePurchaseOrders), value);
}

}  // namespace

std::vector<StorePurchaseRecord> StorePurchaseRecords::load() {
    const Preferences* store = Preferences::openedInstance();
    return store ? read(*store) : std::vector<StorePurchaseRecord>();
}

QCoro::Task<bool> StorePurchaseRecords::add(StorePurchaseRecord record) {
    Preferences* store = Preferences::openedInstance();
    if (!store) co_return false;
    std::vector<StorePurchaseRecord> records = read(*store);
    // This keeps one record per transaction, and a replaced one moves to the end: A, B with a new
    // A gives B, A. The erase must run before the move below, because it still reads the id of the
    // new record.
    std::erase_if(records, [&](const StorePurchaseRecord& r) { return r.transactionId == record.transactionId; });
    records.push_back(std::move(record));
    co_return co_await write(*store, records);
}

QCoro::Task<bool> StorePurchaseRecords::remove(QString transactionId) {
    Preferences* store = Preferences::openedInstance();
    if (!store) co_return false;
    std::vector<StorePurchaseRecord> records = read(*store);
    const auto removed = std::erase_if(records, [&](const StorePurchaseRecord& r) { return r.transactionId == transactionId; });
    // An unknown transaction counts as removed, without a write, so a repeated call also succeeds.
    if (removed == 0) co_return true;
    co_return co_await write(*store, records);
}

}  // namespace nimbara
