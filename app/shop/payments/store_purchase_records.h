#pragma once

#include <QString>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace nimbara {

// The order each store purchase paid, kept in the preferences from the moment the
// store sold it until the service has taken it: a purchase the service did not
// confirm is sent again, with the same transaction for the same order, at the next
// start. A record is never dropped at sign-out (it is money paid).
struct StorePurchaseRecord {
    QString transactionId;
    QString orderId;
    QString accountId;  // whose order it is
    QString productId;
    std::optional<QString> promoCode;

    bool operator==(const StorePurchaseRecord&) const = default;
};

class StorePurchaseRecords {
public:
    StorePurchaseRecords() = delete;

    // Every record, oldest first; none when the store is not open or holds no
    // readable list.
    static std::vector<StorePurchaseRecord> load();
    // Adds or replaces the record of its transaction; true once it reached the file.
    static QCoro::Task<bool> add(StorePurchaseRecord record);
    static QCoro::Task<bool> remove(QString transactionId);
};

}  // namespace nimbara
