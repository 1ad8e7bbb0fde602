/*
 * Sorts the age of a time into one unit with a count, then asks the catalogue for the matching
 * phrase. The overloads chain: service text is parsed to a time, the time becomes a TimeAgo, and
 * that becomes words.
 */
#include "app/shell/locale/time_ago_text.h"

#include "app/catalogue/app_localizations.h"
#include "app/shell/settings/date_helpers.h"

#include <QDateTime>

#include <algorithm>
#include <climits>

namespace nimbara {

TimeAgo timeAgo(const QDateTime& time) {
    using Unit = TimeAgo::Unit;
    // The age is in microseconds. An invalid time counts as age 0 and so reads as just now.
    const qint64 us = time.isValid() ? qint64(timeSince(time.toUTC()).count()) : 0;
    const auto count = [](qint64 n) { return int(std::min<qint64>(n, INT_MAX)); };
    const qint64 days = us / 86'400'000'000LL;
    // A future time has a negative age, fails the tests for hours and minutes, and ends at just
    // now.
    if (days <= 0) {
        if (const qint64 hours = us / 3'600'000'000LL; hours > 0) return {Unit::hours, count(hours)};
        if (const qint64 minutes = us / 60'000'000LL; minutes > 0) return {Unit::minutes, count(minutes)};
        return {Unit::justNow, 0};
    }
    // Days are full 24-hour spans, not calendar days: 36 hours ago is yesterday, 20 hours ago is
    // 20 hours.
    if (days == 1) return {Unit::yesterday, 1};
    if (days < 7) return {Unit::days, count(days)};
    // Division rounds down: 29 days are 4 weeks, 364 days are 12 months and 400 days are 1 year.
    if (days < 30) return {Unit::weeks, count(days / 7)};
    if (days < 365) return {Unit::months, count(days / 30)};
    return {Unit::years, count(days / 365)};
}

QString timeAgoText(const TimeAgo& ago, const AppLocalizations& texts) {
    switch (ago.unit) {
    case TimeAgo::Unit::justNow: break;
    case TimeAgo::Unit::minutes: return texts.timeAgoMinutes(ago.count);
    case TimeAgo::Unit::hours: return texts.timeAgoHours(ago.count);
    case TimeAgo::Unit::yesterday: return texts.yesterday();
    case TimeAgo::Unit::days: return texts.timeAgoDays(ago.count);
    case TimeAgo::Unit::weeks: return texts.timeAgoWeeks(ago.count);
    case TimeAgo::Unit::months: return texts.timeAgoMonths(ago.count);
    case TimeAgo::Unit::years: return texts.timeAgoYears(ago.count);
    }
    return texts.justNow();
}

QString timeAgoText(const QDateTime& time, const AppLocalizations& texts) { return timeAgoText(timeAgo(time), texts); }

QString timeAgoText(const QString& serviceTime, const AppLocalizations& texts) {
    if (serviceTime.isEmpty()) return QString();
    const std::optional<QDateTime> time = tryParseUtcTimestamp(serviceTime);
    if (!time) return serviceTime;
    return timeAgoText(*time, texts);
}

}  // namespace nimbara
