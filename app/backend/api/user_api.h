#pragma once

#include "app/backend/api/endpoint_group.h"
#include "app/backend/models/user_info.h"

namespace nimbara {

// The signed-in user's record.
class UserApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // POST /user with the session; preloadable.
    QCoro::Task<ApiResponse<UserInfo>> get(bool fast = false) const;
};

}  // namespace nimbara
