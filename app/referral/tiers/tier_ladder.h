#pragma once

#include "app/backend/envelope/json.h"

#include <nlohmann/json.hpp>
#include "app/referral/tiers/referral_levels.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace nimbara {

class ApiProvider;
class AppLocalizations;

// The "Rewards" tab's figures: one row per referral level the member's tier
// unlocks, and the progress towards the next tier. Computed from the holder's
// figures on each build; nothing is kept. Missing figures count as 0, a missing
// threshold as 50 members or 50000 cents; a threshold of 0 or below counts as
// reached.
struct TierLadder {
    static constexpr qint64 kDefaultMemberThreshold = 50;
    static constexpr qint64 kDefaultCommissionThreshold = 50'000;

    // What the ladder is computed from (TierLadder::Figures::of reads the holder).
    struct Figures {
        qint64 affiliateTier = 1;
        Json rewardTiers = Json::array();
        std::optional<qint64> firstCommissionPercent;
        std::map<int, qint64> countsByLevel;
        std::map<int, qint64> newThisMonthByLevel;
        Json commissionStats = Json::object();

        static Figures of(const ApiProvider& holder);
    };

    struct Row {
        qint64 level = 1;  // from 1
        QString name;
        qint64 members = 0;
        qint64 newThisMonth = 0;
        qint64 commissionCents = 0;
        Json commissionRate;  // the tier's percent as it arrived
        QString rateText;     // "10%", "2.5%"
        ReferralLevelIcon icon = ReferralLevelIcon::person;
        quint32 colour = 0;
    };

    struct Progress {
        qint64 figure = 0;
        qint64 threshold = 0;
        bool reached = false;
        double fraction = 0.0;  // 0 to 1
    };

    struct NextTier {
        int styleIndex = 0;  // TierStyle::at(styleIndex)
        QString name;        // the catalogue's name of a known tier, else as it came
        Progress members;
        Progress commission;  // cents
    };

    std::optional<qint64> firstCommissionPercent;
    // No tiers at all: the tab shows only "Server returned empty response".
    bool noTiers = true;
    std::vector<Row> rows;
    // Shown for a tier above 1 with a higher tier in the list.
    std::optional<NextTier> nextTier;
    qint64 totalMembers = 0;  // every level, also those the tier does not unlock
    qint64 totalEarned = 0;   // cents

    static TierLadder build(const AppLocalizations& texts, const Figures& figures);

    // A percent as it arrived: 10 reads "10%", 2.5 reads "2.5%".
    static QString rateText(const Json& rate);
};

}  // namespace nimbara
