#pragma once

#include "app/backend/models/affiliate_account.h"
#include "app/backend/models/downline.h"
#include "app/backend/models/downline_request.h"
#include "app/backend/api/endpoint_group.h"

namespace nimbara {

// The referral programme: the account's affiliate record and its downline.
class AffiliateApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // GET /affiliate.
    QCoro::Task<ApiResponse<AffiliateAccount>> get() const;
    // POST /affiliate {"depth"?}.
    QCoro::Task<ApiResponse<Downline>> downline(const DownlineRequest& request = {}) const;
};

}  // namespace nimbara
