/*
 * Keeps the fixed looks of the reward tiers in one table and turns tier names into the user's
 * language. Styles are picked by position, names by exact text.
 */
#include "app/referral/tiers/tier_styles.h"

#include "app/catalogue/app_localizations.h"

#include <algorithm>

namespace nimbara {

namespace {

constexpr TierStyle kDefaultTierStyles[TierStyle::kCount] = {
    {"Bronze", "workspace_premium", 0xFF8B6914, 0xFF8B6914, 0xFFCD7F32},
    {"Silver", "military_tech", 0xFF607D8B, 0xFF607D8B, 0xFF90A4AE},
    {"Gold", "emoji_events", 0xFFD4AF37, 0xFFD4AF37, 0xFFF4E19B},
    {"Platinum", "stars", 0xFF9C27B0, 0xFF9C27B0, 0xFFE1BEE7},
    {"Diamond", "diamond", 0xFF00BCD4, 0xFF00BCD4, 0xFF80DEEA},
};

}  // namespace

const TierStyle (&TierStyle::defaults())[TierStyle::kCount] { return kDefaultTierStyles; }

const TierStyle& TierStyle::at(qint64 index) {
    // Clamped, so an index out of range still gives a style: -3 gives Bronze, 9 gives Diamond.
    return kDefaultTierStyles[std::clamp<qint64>(index, 0, kCount - 1)];
}

// The match is case-sensitive, so "gold" comes back unchanged, as does an empty name.
QString TierStyle::displayName(const AppLocalizations& texts, const QString& name) {
    if (name == QLatin1String("Bronze")) return texts.tierBronze();
    if (name == QLatin1String("Silver")) return texts.tierSilver();
    if (name == QLatin1String("Gold")) return texts.tierGold();
    if (name == QLatin1String("Platinum")) return texts.tierPlatinum();
    if (name == QLatin1String("Diamond")) return texts.tierDiamond();
    return name;
}

}  // namespace nimbara
