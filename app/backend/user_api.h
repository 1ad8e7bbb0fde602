#pragma once

#include "app/backend/endpoint_group.h"
#include "app/backend/user_info.h"

namespace nimbara {

// The signed-in user's record.
class UserApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // POST /user with the session; preloadable.
    QCoro::Task<ApiResponse<UserInfo>> get(bool fast = false) const;
};

}  // namespace nimbara
