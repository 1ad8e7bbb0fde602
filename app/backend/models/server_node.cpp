/*
 * Converts one server between the service's JSON map and a typed struct. Both directions use the
 * same nine keys, so a key has to change in parse and toJson together.
 */
#include "app/backend/models/server_node.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

ServerNode ServerNode::parse(const Json& map) {
    fields::requireObject(map, "ServerNode");
    ServerNode node;
    node.id = fields::integer(map, "id");
    node.zone = fields::string(map, "zone");
    node.addr = fields::string(map, "addr");
    node.city = fields::string(map, "city");
    node.country = fields::string(map, "country");
    // The fallback equals the member's default in the header; keep the two in step.
    node.status = fields::string(map, "status", QStringLiteral("active"));
    node.premium = fields::flag(map, "premium");
    node.createdAt = fields::utcTime(map, "created_at");
    node.updatedAt = fields::utcTime(map, "updated_at");
    return node;
}

Json ServerNode::toJson() const {
    Json map = Json::object();
    map["id"] = id;
    // ServerEntry::fromServerNode looks up "zone", "addr", "city", "country" and "premium" by
    // these names.
    map["zone"] = zone.toStdString();
    map["addr"] = addr.toStdString();
    map["city"] = city.toStdString();
    map["country"] = country.toStdString();
    map["status"] = status.toStdString();
    map["premium"] = premium;
    map["created_at"] = fields::isoJson(createdAt);
    map["updated_at"] = fields::isoJson(updatedAt);
    return map;
}

}  // namespace nimbara
