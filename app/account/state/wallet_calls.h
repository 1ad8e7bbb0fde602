#pragma once

#include "app/backend/envelope/api_response.h"

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;

// The wallet as ApiService answers it: {code, message, data}. Signed out: 401
// "Authentication required" without a request. Never an exception.
class WalletCalls {
public:
    // GET /wallet: data {"id", "balance", "held_balance", "clearing_balance",
    // "available_balance", "next_available_at", "currency", "status"}.
    static QCoro::Task<Json> getWalletInfo(ApiService& service);
    // POST /wallet: data {"wallet_id", "balance", "currency", "transactions"}.
    static QCoro::Task<Json> getTransactions(ApiService& service);
};

}  // namespace nimbara
