#pragma once

#include "platform/toolkit/method_channel.h"

#include <QString>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace nimbara {

class BinaryMessenger;

// App's client of the host's in-app purchase channel. It works in the App Store build
// only, never throws, and reports every failure as false or none (the reason goes to
// the developer log). One process-wide instance; tests make their own.
class InAppPurchaseClient {
public:
    static constexpr const char* kChannel = "com.torvane.nimbara/storekit";

    struct PendingTransaction {
        QString transactionId;
        QString productId;
    };

    // The instance on the running engine's App side.
    static InAppPurchaseClient& instance();
    explicit InAppPurchaseClient(BinaryMessenger& messenger);

    // True once the host reported the store available; it is not asked again after.
    QCoro::Task<bool> isAvailable();
    // The verified transaction's id, or none (cancelled, pending, refused, failed).
    QCoro::Task<std::optional<QString>> purchase(QString productId);
    // The service confirmed the transaction: the store may forget it. False when the
    // host did not finish it.
    QCoro::Task<bool> finishTransaction(QString transactionId);
    // Verified purchases not finished yet, also from earlier runs; none when the host
    // did not tell (which says nothing about the purchases).
    QCoro::Task<std::optional<std::vector<PendingTransaction>>> unfinishedTransactions();

    bool storeAvailable() const { return storeAvailable_; }

private:
    MethodChannel channel_;
    bool storeAvailable_ = false;
};

}  // namespace nimbara
