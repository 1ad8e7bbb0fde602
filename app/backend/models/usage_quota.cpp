/*
 * Converts the monthly traffic figures and limits to and from their JSON map. Both flags are taken
 * from the service as sent; nothing here derives them by comparing the byte counts.
 */
#include "app/backend/models/usage_quota.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

UsageQuota UsageQuota::parse(const Json& map) {
    fields::requireObject(map, "UsageQuota");
    UsageQuota usage;
    usage.monthBytes = fields::wholeNumber(map, "month_bytes");
    usage.capBytes = fields::wholeNumber(map, "cap_bytes");
    usage.showWarning = fields::flag(map, "show_warning");
    usage.overQuota = fields::flag(map, "over_quota");
    usage.allowedCountries = fields::textList(map, "allowed_countries");
    // Kept as text, not parsed into a date, so toJson can hand it on unchanged.
    usage.resetsAt = fields::text(map, "resets_at");
    return usage;
}

Json UsageQuota::toJson() const {
    Json map = Json::object();
    map["month_bytes"] = monthBytes;
    map["cap_bytes"] = capBytes;
    map["show_warning"] = showWarning;
    map["over_quota"] = overQuota;
    // Starts as an array so that an empty list is written as [] and not as null.
    Json countries = Json::array();
    for (const QString& country : allowedCountries) countries.push_back(country.toStdString());
    map["allowed_countries"] = std::move(countries);
    map["resets_at"] = resetsAt.toStdString();
    return map;
}

}  // namespace nimbara
