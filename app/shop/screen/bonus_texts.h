#pragma once

#include "app/backend/envelope/json.h"

#include <QColor>
#include <QString>

namespace nimbara {

class AppLocalizations;
class AppTheme;

// A bonus map as the cards read it: a value of another kind than the one expected
// counts as missing ("days" as text is 0 days, a flag as a number is false).
struct BonusFields {
    QString name;
    double days = 0;
    bool claimed = false;
    bool available = false;

    static BonusFields of(const Json& bonus);
};

// The bonus's title: the catalogue's for the three known names, else the name with
// "_" as blanks and each word capitalised ("vip_gift_BONUS" gives "Vip Gift Bonus").
QString bonusDisplayName(const AppLocalizations& texts, const QString& name);

// Days as a short duration: whole or one-decimal days from one day, else hours, and
// under an hour whole minutes (rounded half away from zero). Negative or not finite
// counts as 0.
QString bonusDurationText(const AppLocalizations& texts, double days);

// "+<duration> FREE".
QString bonusAmountText(const AppLocalizations& texts, double days);

// The secondary colour for "refer_bonus", the primary for every other bonus.
QColor bonusAccentColor(const AppTheme& theme, const QString& name);

}  // namespace nimbara
