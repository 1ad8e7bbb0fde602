#pragma once

#include "app/backend/models/commission_list.h"
#include "app/backend/models/commission_stats.h"
#include "app/backend/api/endpoint_group.h"

namespace nimbara {

// Commissions earned through referrals.
class CommissionApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // GET /commission.
    QCoro::Task<ApiResponse<CommissionStats>> stats() const;
    // POST /commission without a body.
    QCoro::Task<ApiResponse<CommissionList>> history() const;
};

}  // namespace nimbara
