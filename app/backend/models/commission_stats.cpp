/*
 * Reads the commission totals and the amounts per referral distance, whose JSON keys are numbers
 * in text form. parse turns those keys into integers and merges equal ones, so amountAt and toJson
 * meet each distance once.
 */
#include "app/backend/models/commission_stats.h"

#include "app/backend/models/model_fields.h"

#include <QRegularExpression>

#include <algorithm>

namespace nimbara {

CommissionStats CommissionStats::parse(const Json& map) {
    fields::requireObject(map, "CommissionStats");
    CommissionStats stats;
    stats.totalEarned = fields::integer(map, "total_earned");
    stats.thisMonth = fields::integer(map, "this_month");
    stats.totalCount = fields::integer(map, "total_count");
    stats.totalCommission = fields::integer(map, "total_commission");
    if (const Json* byDistance = fields::find(map, "by_distance")) {
        if (!byDistance->is_object()) throw ModelParseError("Field \"by_distance\" must be an object");
        // Up to 18 digits fit in a qint64, so the conversion below cannot overflow. The pattern is
        // compiled once and reused.
        static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]{1,18}$"));
        for (const auto& [key, value] : byDistance->items()) {
            const QString keyText = QString::fromStdString(key);
            if (!decimal.match(keyText).hasMatch())
                throw ModelParseError("A \"by_distance\" key must be a decimal integer");
            const qint64 distance = keyText.toLongLong();
            // The value is wrapped in a small object so that it goes through the same integer
            // reader as the named fields.
            Json entry = Json::object();
            entry["amount"] = value;
            const qint64 amount = fields::integer(entry, "amount");
            // Different keys can mean one number: "1", "+1" and "01" are all distance 1. The last
            // amount wins and keeps the place of the first.
            auto same = std::find_if(stats.byDistance.begin(), stats.byDistance.end(),
                                     [distance](const auto& pair) { return pair.first == distance; });
            if (same != stats.byDistance.end())
                same->second = amount;
            else
                stats.byDistance.emplace_back(distance, amount);
        }
    }
    return stats;
}

Json CommissionStats::toJson() const {
    Json map = Json::object();
    map["total_earned"] = totalEarned;
    map["this_month"] = thisMonth;
    map["total_count"] = totalCount;
    map["total_commission"] = totalCommission;
    Json distances = Json::object();
    // Keys come out in plain form, so an input key "+2" is written as "2".
    for (const auto& [distance, amount] : byDistance) distances[std::to_string(distance)] = amount;
    map["by_distance"] = std::move(distances);
    return map;
}

// An unknown distance gives 0, the same as a stored amount of 0.
qint64 CommissionStats::amountAt(qint64 distance) const {
    for (const auto& [key, amount] : byDistance)
        if (key == distance) return amount;
    return 0;
}

}  // namespace nimbara
