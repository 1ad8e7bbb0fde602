/*
 * Reads the id and token of a sign-in answer and writes both back as strings.
 */
#include "app/backend/models/auth_token.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

AuthToken AuthToken::parse(const Json& map) {
    fields::requireObject(map, "AuthToken");
    // The values follow the member order, id before token, and are read in that order.
    return AuthToken{fields::text(map, "id"), fields::string(map, "token")};
}

Json AuthToken::toJson() const {
    Json map = Json::object();
    map["id"] = id.toStdString();
    map["token"] = token.toStdString();
    return map;
}

}  // namespace nimbara
