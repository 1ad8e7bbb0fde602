/*
 * Maps a level number to its colour, name, icon and short label, and reads that number from a
 * commission. No level is rejected: numbers outside 1 to 5 get the grey, a numbered name and the
 * globe.
 */
#include "app/referral/tiers/referral_levels.h"

#include "app/backend/models/model_fields.h"
#include "app/catalogue/app_localizations.h"

namespace nimbara {

quint32 ReferralLevels::colourOf(qint64 level) {
    return level >= 1 && level <= 5 ? kLevelColours[level - 1] : kOtherLevelColour;
}

QString ReferralLevels::nameOf(const AppLocalizations& texts, qint64 level) {
    switch (level) {
    case 1: return texts.directReferralLabel();
    case 2: return texts.secondaryReferral();
    case 3: return texts.tertiaryReferral();
    case 4: return texts.quaternaryReferral();
    case 5: return texts.quinaryReferral();
    default: return texts.directReferralLabel() + QStringLiteral(" L") + QString::number(level);
    }
}

ReferralLevelIcon ReferralLevels::iconOf(qint64 level) {
    switch (level) {
    case 1: return ReferralLevelIcon::person;
    case 2: return ReferralLevelIcon::people;
    case 3: return ReferralLevelIcon::group;
    case 4: return ReferralLevelIcon::handshake;
    default: return ReferralLevelIcon::globe;
    }
}

QString ReferralLevels::labelOf(qint64 level) { return u'D' + QString::number(level); }

qint64 ReferralLevels::levelOfCommission(const Json& commission) {
    // A text "3" or a floating-point 2.0 is no integer to the JSON library and gives level 1; an
    // integer is not checked for range, so 0 or 7 can come out.
    const Json* distance = fields::find(commission, "distance");
    if (!distance || !distance->is_number_integer()) return 1;
    return fields::truncateNumber(*distance);
}

}  // namespace nimbara
