/*
 * Fetches the server list without a session and parses it into nodes.
 */
#include "app/backend/api/server_api.h"

#include "app/backend/models/answer_parsers.h"

namespace nimbara {

QCoro::Task<ApiResponse<std::vector<ServerNode>>> ServerApi::list() const {
    // Fixes the key and the element parser, leaving a parser of the data alone.
    std::function<std::vector<ServerNode>(const Json&)> parser = [](const Json& data) {
        return answers::listUnder<ServerNode>(data, "servers", &ServerNode::parse);
    };
    return send<std::vector<ServerNode>>("GET", QStringLiteral("/public/server"), std::move(parser), Send());
}

}  // namespace nimbara
