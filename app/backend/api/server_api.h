#pragma once

#include "app/backend/api/endpoint_group.h"
#include "app/backend/models/server_node.h"

#include <vector>

namespace nimbara {

// The server list.
class ServerApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // GET /public/server: the list under "servers", or a bare array; no session; preloadable.
    QCoro::Task<ApiResponse<std::vector<ServerNode>>> list() const;
};

}  // namespace nimbara
