#pragma once

#include "app/backend/envelope/api_response.h"

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;

// The service's server list as ApiService answers it. Never an exception.
class ServerListCalls {
public:
    // GET /public/server: {"status": "success"|"error", "code", "message",
    // "servers": list of server maps, or null on failure}.
    static QCoro::Task<Json> getServers(ApiService& service);
};

}  // namespace nimbara
