#pragma once

#include "app/referral/tiers/referral_levels.h"
#include "app/referral/tiers/tier_ladder.h"

#include <QString>
#include <QWidget>

namespace nimbara {

class AppLocalizations;
struct IconGlyph;

// The "Rewards" tab's body: the first-payment card when its percent is known, one
// card per referral level the member's tier unlocks, and the progress towards the
// next tier. Built from the ladder's figures; holds nothing.
class TierLadderView : public QWidget {
    Q_OBJECT
public:
    TierLadderView(const AppLocalizations& texts, const TierLadder& ladder, QWidget* parent = nullptr);

    // The icon of a tier style's icon name; a medal for any other name.
    static IconGlyph tierIcon(const QString& iconName);
    static IconGlyph levelIcon(ReferralLevelIcon icon);

private:
    QWidget* firstPaymentCard(const AppLocalizations& texts, qint64 percent);
    QWidget* levelCard(const AppLocalizations& texts, const TierLadder::Row& row, bool direct);
    QWidget* nextTierCard(const AppLocalizations& texts, const TierLadder::NextTier& next, qint64 totalEarned);
};

}  // namespace nimbara
