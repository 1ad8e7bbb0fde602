#pragma once

#include "app/backend/api/endpoint_group.h"
#include "app/backend/models/membership.h"

namespace nimbara {

// The membership and the member's engine configuration.
class MemberApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // GET /member with the session; preloadable.
    QCoro::Task<ApiResponse<Membership>> get(bool fast = false) const;
    // POST /member with the session: the engine configuration as Base64 text ("" when
    // the answer has none). An answer with code 401 also fires the client's
    // authentication-required callback.
    QCoro::Task<ApiResponse<QString>> getConfig() const;
};

}  // namespace nimbara
