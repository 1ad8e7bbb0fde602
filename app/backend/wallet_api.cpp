/*
 * Three authenticated calls share the path "/wallet" and differ in verb: GET reads the balance,
 * POST reads the detail and PUT asks for a withdrawal.
 */
#include "app/backend/wallet_api.h"

#include "app/backend/answer_parsers.h"

namespace nimbara {

QCoro::Task<ApiResponse<WalletBalance>> WalletApi::balance() const {
    return send<WalletBalance>("GET", QStringLiteral("/wallet"), &WalletBalance::parse, {.requiresAuth = true});
}

QCoro::Task<ApiResponse<WalletDetail>> WalletApi::detail() const {
    return send<WalletDetail>("POST", QStringLiteral("/wallet"), &WalletDetail::parse, {.requiresAuth = true});
}

QCoro::Task<ApiResponse<Json>> WalletApi::withdraw(const WithdrawalRequest& request) const {
    // Marked as not idempotent, since a repeated withdrawal is not the same as one.
    return send<Json>("PUT", QStringLiteral("/wallet"), &answers::rawMap,
                      {.requiresAuth = true, .idempotent = false, .body = request.toJson()});
}

}  // namespace nimbara
