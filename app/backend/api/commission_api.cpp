/*
 * Both calls use the same path without a body, so the HTTP method alone selects statistics or
 * history and must stay paired with its parser.
 */
#include "app/backend/api/commission_api.h"

namespace nimbara {

QCoro::Task<ApiResponse<CommissionStats>> CommissionApi::stats() const {
    return send<CommissionStats>("GET", QStringLiteral("/commission"), &CommissionStats::parse,
                                 Send::session());
}

QCoro::Task<ApiResponse<CommissionList>> CommissionApi::history() const {
    return send<CommissionList>("POST", QStringLiteral("/commission"), &CommissionList::parse,
                                Send::session());
}

}  // namespace nimbara
