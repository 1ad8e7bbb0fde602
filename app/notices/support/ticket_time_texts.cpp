/*
 * Turns a service time into a short age by subtracting it from the current UTC time and taking the
 * largest whole unit of days, hours or minutes. The two public functions differ only in whether
 * old times become a date.
 */
#include "app/notices/support/ticket_time_texts.h"

#include "app/backend/models/model_fields.h"
#include "app/catalogue/app_localizations.h"
#include "app/shell/settings/date_helpers.h"

#include <algorithm>
#include <climits>

namespace nimbara {

namespace {

constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;

QString relative(const QString& time, const AppLocalizations& texts, bool dateFromEightDays) {
    if (time.isEmpty()) return QString();
    // No zone means UTC; a fraction beyond six digits is cut; an offset is honoured.
    const std::optional<QDateTime> at = tryParseServerTimestamp(time);
    if (!at) return time;
    const qint64 ago = nowUtc().toMSecsSinceEpoch() - at->toMSecsSinceEpoch();
    // A future time gives a negative difference and ends here too.
    if (ago < kMinuteMs) return texts.justNow();
    const qint64 days = ago / kDayMs;
    // Days are full 24-hour spans, so the date starts at 192 hours, whatever the calendar says.
    if (dateFromEightDays && days >= 8) {
        const QDate local = at->toLocalTime().date();
        return QStringLiteral("%1/%2/%3").arg(local.day()).arg(local.month()).arg(local.year());
    }
    // Clamped before narrowing, so a very old time cannot overflow the int.
    if (days >= 1) return texts.daysAgo(int(std::min<qint64>(days, INT_MAX)));
    // 90 minutes gives 1 hour; the remainder is dropped.
    if (const qint64 hours = ago / kHourMs; hours >= 1) return texts.hoursAgo(int(hours));
    return texts.minutesAgo(int(ago / kMinuteMs));
}

}  // namespace

QString formatTicketDate(const QString& time, const AppLocalizations& texts) { return relative(time, texts, true); }

QString formatMessageTime(const QString& time, const AppLocalizations& texts) { return relative(time, texts, false); }

}  // namespace nimbara
