#pragma once

#include "app/backend/models/bonus.h"
#include "app/backend/models/bonus_claim_request.h"
#include "app/backend/api/endpoint_group.h"

#include <vector>

namespace nimbara {

// The account's bonuses.
class BonusApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // GET /bonus with the session; only a bare array yields bonuses; preloadable.
    QCoro::Task<ApiResponse<std::vector<Bonus>>> list(bool fast = false) const;
    // POST /bonus; never sent twice once it may have reached the service.
    QCoro::Task<ApiResponse<Bonus>> claim(const BonusClaimRequest& request) const;
};

}  // namespace nimbara
