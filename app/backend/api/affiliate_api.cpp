/*
 * Sends both referral requests to one path, told apart by the method: GET parses the account
 * record, POST carries the request's JSON and parses the downline. Both use the session send
 * options.
 */
#include "app/backend/api/affiliate_api.h"

namespace nimbara {

QCoro::Task<ApiResponse<AffiliateAccount>> AffiliateApi::get() const {
    return send<AffiliateAccount>("GET", QStringLiteral("/affiliate"), &AffiliateAccount::parse,
                                  Send::session());
}

QCoro::Task<ApiResponse<Downline>> AffiliateApi::downline(const DownlineRequest& request) const {
    return send<Downline>("POST", QStringLiteral("/affiliate"), &Downline::parse,
                          Send::session().withBody(request.toJson()));
}

}  // namespace nimbara
