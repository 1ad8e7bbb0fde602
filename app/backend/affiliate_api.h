#pragma once

#include "app/backend/affiliate_account.h"
#include "app/backend/downline.h"
#include "app/backend/downline_request.h"
#include "app/backend/endpoint_group.h"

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
