#pragma once

#include "app/backend/api/endpoint_group.h"
#include "app/backend/models/wallet_balance.h"
#include "app/backend/models/wallet_detail.h"
#include "app/backend/models/withdrawal_request.h"

namespace nimbara {

// The wallet: balance, transactions and withdrawals.
class WalletApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // GET /wallet.
    QCoro::Task<ApiResponse<WalletBalance>> balance() const;
    // POST /wallet without a body: the WalletDetail's map form
    // (WalletDetail::mapFormOf).
    QCoro::Task<ApiResponse<Json>> detail() const;
    // PUT /wallet; never sent twice once it may have reached the service.
    QCoro::Task<ApiResponse<Json>> withdraw(const WithdrawalRequest& request) const;
};

}  // namespace nimbara
