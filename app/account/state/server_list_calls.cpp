/*
 * Asks for the server list and folds every outcome into one map of four keys. A code other than 0
 * and a thrown exception both end as "error" with null servers, so a caller needs no try block of
 * its own.
 */
#include "app/account/state/server_list_calls.h"

#include "app/backend/api/api_service.h"
#include "app/backend/api/result_map.h"
#include "app/backend/api/server_api.h"

namespace nimbara {

namespace {

Json answer(const char* status, int code, const QString& message, Json servers) {
    Json map = Json::object();
    map["status"] = status;
    map["code"] = code;
    map["message"] = message.toStdString();
    map["servers"] = std::move(servers);
    return map;
}

}  // namespace

QCoro::Task<Json> ServerListCalls::getServers(ApiService& service) {
    try {
        const ApiResponse<std::vector<ServerNode>> response = co_await service.group<ServerApi>().list();
        // The service's own code is passed on; its message too, unless it is empty.
        if (response.code != 0)
            co_return answer("error", response.code,
                             response.message.isEmpty() ? QStringLiteral("Failed to get servers") : response.message,
                             Json());
        // Starts as an array, so a success without data gives [] and null stays the mark of a
        // failure.
        Json servers = Json::array();
        if (response.data)
            for (const ServerNode& node : *response.data) servers.push_back(node.toJson());
        co_return answer("success", 0, QStringLiteral("Servers retrieved successfully"), std::move(servers));
    } catch (const std::exception& error) {
        co_return answer("error", 500, QStringLiteral("Failed to get servers: ") + results::errorText(error), Json());
    }
}

}  // namespace nimbara
