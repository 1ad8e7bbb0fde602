/*
 * Turns the account's reward figures into the rows and the progress of a tier display. Figures::of
 * gathers the values from the holder, and build works on those alone, without the holder. It picks
 * the member's current tier, lists that tier's rates from the direct level outward, joins each
 * with its member counts and commission, then measures the totals against the next tier's
 * thresholds. Counts are keyed by level index from 0, commission amounts by level number from 1.
 */
#include "app/referral/tiers/tier_ladder.h"

#include "app/account/state/api_provider.h"
#include "app/backend/models/model_fields.h"
#include "app/referral/tiers/tier_styles.h"

#include <QRegularExpression>

#include <algorithm>

namespace nimbara {

namespace {

qint64 wholeOr(const Json* value, qint64 fallback) {
    return value && value->is_number() ? fields::truncateNumber(*value) : fallback;
}

// "by_distance": level number to cents; keys that are no whole number are skipped.
std::map<qint64, qint64> byDistance(const Json& stats) {
    std::map<qint64, qint64> amounts;
    const Json* table = fields::find(stats, "by_distance");
    if (!table || !table->is_object()) return amounts;
    // At most 18 digits keep toLongLong within 64 bits. "+2" and "2" both land on level 2, where
    // the one visited later wins; a value that is no number counts as 0 cents.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]{1,18}$"));
    for (const auto& [key, value] : table->items()) {
        const QString text = QString::fromStdString(key);
        if (!whole.match(text).hasMatch()) continue;
        amounts[text.toLongLong()] = value.is_number() ? fields::truncateNumber(value) : 0;
    }
    return amounts;
}

TierLadder::Progress progress(qint64 figure, qint64 threshold) {
    TierLadder::Progress result;
    result.figure = figure;
    result.threshold = threshold;
    result.reached = figure >= threshold;
    // A threshold of 0 or below skips the division and shows full. 20 of 50 gives 0.4; 75 of 50 is
    // cut to 1.0.
    result.fraction = threshold <= 0 ? 1.0 : std::clamp(static_cast<double>(figure) / static_cast<double>(threshold), 0.0, 1.0);
    return result;
}

template <typename Map>
qint64 valueAt(const Map& map, int key) {
    const auto found = map.find(key);
    return found == map.end() ? 0 : found->second;
}

}  // namespace

TierLadder::Figures TierLadder::Figures::of(const ApiProvider& holder) {
    Figures figures;
    figures.affiliateTier = holder.affiliateTier();
    figures.rewardTiers = holder.rewardTiers();
    figures.firstCommissionPercent = holder.firstCommissionPercent();
    figures.countsByLevel = holder.downlineCountsByLevel();
    figures.newThisMonthByLevel = holder.downlineNewThisMonthByLevel();
    figures.commissionStats = holder.commissionStats();
    return figures;
}

QString TierLadder::rateText(const Json& rate) {
    if (!rate.is_number()) return QStringLiteral("0%");
    if (rate.is_number_integer()) return QString::number(fields::truncateNumber(rate)) + u'%';
    // Fifteen significant digits hide binary rounding, so 0.1 reads "0.1%", and 'g' drops trailing
    // zeros: 10.0 reads "10%".
    return QString::number(rate.get<double>(), 'g', 15) + u'%';
}

TierLadder TierLadder::build(const AppLocalizations& texts, const Figures& figures) {
    TierLadder ladder;
    ladder.firstCommissionPercent = figures.firstCommissionPercent;
    std::vector<const Json*> tiers;
    if (figures.rewardTiers.is_array())
        for (const Json& tier : figures.rewardTiers) tiers.push_back(&tier);
    // Returning here keeps noTiers true and the rows and totals at their defaults; the first
    // commission percent is already set. It also keeps tiers.size() - 1 below from wrapping round.
    if (tiers.empty()) return ladder;
    ladder.noTiers = false;

    const qint64 tier = figures.affiliateTier;
    // Clamped before the step down: the service's tier may be any 64-bit number.
    const auto index = static_cast<std::size_t>(std::clamp<qint64>(tier, 1, TierStyle::kCount) - 1);
    // The second limit covers a list shorter than the tier: index 3 with three tiers reads the
    // last one, index 2.
    const Json& current = *tiers[std::min(index, tiers.size() - 1)];
    Json rates = Json::array();
    const Json* direct = fields::find(current, "direct_commission");
    rates.push_back(direct && direct->is_number() ? *direct : Json(0));
    if (const Json* indirect = fields::find(current, "indirect_commission"); indirect && indirect->is_array())
        for (const Json& rate : *indirect) rates.push_back(rate);

    ladder.totalEarned = wholeOr(fields::find(figures.commissionStats, "total_earned"), 0);
    const std::map<qint64, qint64> amounts = byDistance(figures.commissionStats);
    for (const auto& [level, count] : figures.countsByLevel) ladder.totalMembers += count;

    // A tier unlocks as many levels as its number, if it has that many rates: tier 2 with rates
    // 10, 5, 2 gives rows for levels 1 and 2. A tier of 0 or below gives none.
    for (std::size_t i = 0; i < rates.size() && static_cast<qint64>(i) < tier; ++i) {
        Row row;
        row.level = static_cast<qint64>(i) + 1;
        row.name = ReferralLevels::nameOf(texts, row.level);
        row.members = valueAt(figures.countsByLevel, static_cast<int>(i));
        row.newThisMonth = valueAt(figures.newThisMonthByLevel, static_cast<int>(i));
        const auto amount = amounts.find(row.level);
        row.commissionCents = amount == amounts.end() ? 0 : amount->second;
        row.commissionRate = rates[i];
        row.rateText = rateText(rates[i]);
        row.icon = ReferralLevels::iconOf(row.level);
        row.colour = ReferralLevels::colourOf(row.level);
        ladder.rows.push_back(std::move(row));
    }

    // Here `tier` counts from 1 and is not clamped, so tier 3 of 3 has no next one.
    if (tier > 1 && tier < static_cast<qint64>(tiers.size()) && index + 1 < tiers.size()) {
        const Json& next = *tiers[index + 1];
        qint64 members = kDefaultMemberThreshold;
        qint64 commission = kDefaultCommissionThreshold;
        if (const Json* threshold = fields::find(next, "threshold")) {
            if (threshold->is_object()) {
                members = wholeOr(fields::find(*threshold, "member"), kDefaultMemberThreshold);
                commission = wholeOr(fields::find(*threshold, "commission"), kDefaultCommissionThreshold);
            } else if (threshold->is_number()) {
                // A bare number sets the members goal alone; the commission goal stays at its
                // default.
                members = fields::truncateNumber(*threshold);
            }
        }
        NextTier upcoming;
        upcoming.styleIndex = static_cast<int>(std::min<std::size_t>(index + 1, TierStyle::kCount - 1));
        const Json* name = fields::find(next, "name");
        upcoming.name = TierStyle::displayName(texts, name && name->is_string() ? fields::textForm(*name) : QString());
        upcoming.members = progress(ladder.totalMembers, members);
        upcoming.commission = progress(ladder.totalEarned, commission);
        ladder.nextTier = upcoming;
    }
    return ladder;
}

}  // namespace nimbara
