/*
 * Reshapes server maps into flat entries, derives the host to probe for latency, and orders
 * entries so that countries alternate. Texts are read through one tolerant helper, so a missing or
 * mistyped field becomes an empty string instead of an exception.
 */
#include "app/backend/models/server_entry.h"

#include "platform/seams/build_settings.h"

#include <string>
#include <vector>

namespace nimbara {

namespace {

using Json = ServerEntry::Json;

// The type is tested before get, which would throw on a number or null.
std::string textOf(const Json& map, const char* key) {
    if (!map.is_object()) return {};
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Json ServerEntry::fromServerNode(const Json& node) {
    const std::string zone = textOf(node, "zone");
    const std::string country = textOf(node, "country");
    const std::string city = textOf(node, "city");
    bool premium = false;
    if (node.is_object()) {
        const auto it = node.find("premium");
        premium = it != node.end() && it->is_boolean() && it->get<bool>();
    }
    Json entry = Json::object();
    entry["id"] = zone;
    entry["country"] = country;
    entry["city"] = city;
    entry["zone"] = zone;
    entry["addr"] = textOf(node, "addr");
    entry["premium"] = premium;
    // The separator is added even when a part is empty: city "Oslo" without a country gives "Oslo,
    // ".
    entry["name"] = city + ", " + country;
    return entry;
}

QString ServerEntry::probeHost(const Json& entry) {
    const QString zone = QString::fromStdString(textOf(entry, "zone"));
    if (!zone.isEmpty()) return zone.toLower() + u'.' + BuildSettings::current().nodeDomain;
    return QString::fromStdString(textOf(entry, "addr"));
}

Json ServerEntry::groupByCountry(const Json& entries) {
    if (!entries.is_array()) return Json::array();
    std::vector<std::string> order;
    // Points into `entries` instead of copying, which holds because `entries` is not changed
    // before the return.
    std::vector<std::vector<const Json*>> groups;
    for (const Json& entry : entries) {
        const std::string country = textOf(entry, "country");
        size_t g = 0;
        while (g < order.size() && order[g] != country) ++g;
        if (g == order.size()) {
            order.push_back(country);
            groups.emplace_back();
        }
        groups[g].push_back(&entry);
    }
    if (groups.size() <= 1) return entries;
    Json out = Json::array();
    // Each pass takes one entry per country. Groups [a1, a2, a3] and [b1] give a1, b1, a2, a3; the
    // fourth pass adds nothing and ends the loop.
    for (size_t pass = 0;; ++pass) {
        bool added = false;
        for (const auto& group : groups) {
            if (pass < group.size()) {
                out.push_back(*group[pass]);
                added = true;
            }
        }
        if (!added) break;
    }
    return out;
}

}  // namespace nimbara
