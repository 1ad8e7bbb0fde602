#pragma once

#include "app/backend/envelope/json.h"

#include <QString>
#include <QtGlobal>

namespace nimbara {

class AppLocalizations;

// The icon of a referral level (the views pick the glyph).
enum class ReferralLevelIcon { person, people, group, handshake, globe };

// Referral levels, numbered from 1 (the member's direct referrals; a
// commission's "distance", a downline level index + 1).
struct ReferralLevels {
    // Levels 1 to 5; any other level is grey.
    static constexpr quint32 kLevelColours[5] = {0xFF075A4C, 0xFF13795B, 0xFF159E9A, 0xFF3BBFB2, 0xFF79D7CC};
    static constexpr quint32 kOtherLevelColour = 0xFF9E9E9E;

    static quint32 colourOf(qint64 level);
    // "Direct Referral", "Secondary Referral", ... "Quinary Referral"; from level 6
    // "Direct Referral L6" and so on.
    static QString nameOf(const AppLocalizations& texts, qint64 level);
    static ReferralLevelIcon iconOf(qint64 level);
    // "D1", "D2", ..., "D7".
    static QString labelOf(qint64 level);
    // A commission's level: its "distance"; one without a whole-number distance is
    // of level 1.
    static qint64 levelOfCommission(const Json& commission);
};

}  // namespace nimbara
