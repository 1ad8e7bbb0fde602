/*
 * Maps three wallet operations onto one path, told apart by the HTTP verb, each naming the parser
 * for its answer.
 */
#include "app/backend/api/wallet_api.h"

#include "app/backend/models/answer_parsers.h"

namespace nimbara {

QCoro::Task<ApiResponse<WalletBalance>> WalletApi::balance() const {
    return send<WalletBalance>("GET", QStringLiteral("/wallet"), &WalletBalance::parse, Send::session());
}

QCoro::Task<ApiResponse<Json>> WalletApi::detail() const {
    return send<Json>("POST", QStringLiteral("/wallet"), &WalletDetail::mapFormOf, Send::session());
}

// Only this call adds once(): a repeated withdrawal could pay out twice, which repeating a read
// cannot.
QCoro::Task<ApiResponse<Json>> WalletApi::withdraw(const WithdrawalRequest& request) const {
    return send<Json>("PUT", QStringLiteral("/wallet"), &answers::rawMap,
                      Send::session().once().withBody(request.toJson()));
}

}  // namespace nimbara
