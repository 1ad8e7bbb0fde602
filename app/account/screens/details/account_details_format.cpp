/*
 * Writes the user id and the registration date as display text, falling back to simpler text where
 * the input does not have the expected form.
 */
#include "app/account/screens/details/account_details_format.h"

#include "app/catalogue/long_dates.h"
#include "app/shell/settings/date_helpers.h"

#include <QDateTime>
#include <QStringList>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

namespace nimbara {

QString AccountDetailsFormat::maskedUserId(const QString& id) {
    if (!id.contains(u'-')) return id;
    const QStringList parts = id.split(u'-');
    // Keeps the first and fifth groups: "a-b-c-d-e" gives "a-****-e". With fewer than five groups
    // the id is shown whole.
    if (parts.size() < 5) return id;
    return parts.at(0) + QStringLiteral("-****-") + parts.at(4);
}

QString AccountDetailsFormat::registeredText(const std::optional<QString>& date, QStringView localeName) {
    if (!date || date->isEmpty()) return QStringLiteral("-");
    const std::optional<QDateTime> when = tryParseServiceTimestamp(*date);
    // A date that does not parse is shown as it came, cut to 20 characters.
    if (!when) return date->left(20);
    // The catalogue's tables write what ICU writes; ICU itself only for what they lack.
    if (std::optional<QString> text = LongDates::of(localeName, when->toUTC().date())) return *std::move(text);
    // The app writes numbers in ASCII digits in every language.
    const std::string tag = localeName.toString().toStdString() + "@numbers=latn";
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kLong, icu::Locale(tag.c_str())));
    if (!format) return when->toUTC().date().toString(Qt::ISODate);
    // The day is taken in UTC on each path; in the local zone a time near midnight could show a
    // neighbouring day.
    format->setTimeZone(*icu::TimeZone::getGMT());
    icu::UnicodeString text;
    format->format(static_cast<UDate>(when->toMSecsSinceEpoch()), text);
    // The length is passed because ICU's buffer need not end in a zero.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace nimbara
