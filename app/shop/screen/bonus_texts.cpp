/*
 * Reads a bonus map into plain fields and turns its name and length into the title, amount and
 * accent a card shows. The fields are read leniently, so a bonus with missing or odd values still
 * yields something to show.
 */
#include "app/shop/screen/bonus_texts.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shop/screen/shop_view_helpers.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace nimbara {

namespace {

// True for a JSON true alone; a 1 or the text "true" counts as false.
bool flag(const Json& bonus, const char* key) {
    const auto found = bonus.find(key);
    return found != bonus.end() && found->is_boolean() && found->get<bool>();
}

bool whole(double value) { return value == std::floor(value); }

// 7 reads "7" and 1.5 reads "1.5". Wholeness is tested before rounding, so 2.96 reads "3.0".
QString figure(double value) { return QString::number(value, 'f', whole(value) ? 0 : 1); }

}  // namespace

BonusFields BonusFields::of(const Json& bonus) {
    BonusFields fields;
    if (!bonus.is_object()) return fields;
    fields.name = shopview::string(bonus, "name").value_or(QString());
    fields.days = shopview::number(bonus, "days").value_or(0.0);
    fields.claimed = flag(bonus, "claimed");
    fields.available = flag(bonus, "available");
    return fields;
}

QString bonusDisplayName(const AppLocalizations& texts, const QString& name) {
    if (name == QLatin1String("welcome_bonus")) return texts.welcomeBonusTitle();
    if (name == QLatin1String("refer_bonus")) return texts.referBonusTitle();
    if (name == QLatin1String("share_bonus")) return texts.shareBonusTitle();
    QStringList words = QString(name).replace(u'_', u' ').split(u' ');
    // An unknown name is made readable word by word: "spring_gift" becomes "Spring Gift". Empty
    // words from doubled underscores are skipped, as they have no first letter.
    for (QString& word : words)
        if (!word.isEmpty()) word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(u' ');
}

QString bonusDurationText(const AppLocalizations& texts, double days) {
    if (!std::isfinite(days) || days < 0) days = 0;
    if (days >= 1) return texts.durationDays(figure(days));
    const double hours = days * 24;
    // Minutes are rounded, not cut: 0.02 days are 0.48 hours, or 28.8 minutes, and read as 29.
    if (hours < 1) return texts.bonusDurationMinutes(int(std::round(hours * 60)));
    return texts.durationHours(figure(hours));
}

QString bonusAmountText(const AppLocalizations& texts, double days) {
    return QStringLiteral("+") + bonusDurationText(texts, days) + u' ' + texts.freeBonusTag();
}

// BonusCard chooses its on-colour by the same name test, so the two must change together to keep
// text readable on the accent.
QColor bonusAccentColor(const AppTheme& theme, const QString& name) {
    return name == QLatin1String("refer_bonus") ? theme.secondary : theme.primary;
}

}  // namespace nimbara
