#pragma once

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiProvider;
class InAppPurchaseClient;

// Store purchases the service has not confirmed, also from an earlier run: each is
// sent again, with its own transaction, for the order it paid (never bought again).
// Once the service has taken it the order is confirmed and the transaction finished
// at the store; until then it stays unfinished and is tried again at the next start.
class UnfinishedPurchases {
public:
    UnfinishedPurchases() = delete;

    // Runs after the session is restored and checked (the store build only). Sends
    // the signed-in account's purchases, one at a time; answers how many the service
    // took now. Records of transactions the store has finished are dropped.
    static QCoro::Task<int> resume(ApiProvider* holder, InAppPurchaseClient* client = nullptr);
};

}  // namespace nimbara
