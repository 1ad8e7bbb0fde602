#pragma once

#include <QString>

class QDateTime;

namespace nimbara {

class AppLocalizations;

// How long ago a time was, counted as the English `relativeTimeText` counts it: whole
// minutes, hours, days, weeks, months of 30 days and years of 365 days.
struct TimeAgo {
    enum class Unit { justNow, minutes, hours, yesterday, days, weeks, months, years };
    Unit unit = Unit::justNow;
    int count = 0;
};
// A time ahead of now counts as just now.
TimeAgo timeAgo(const QDateTime& time);

// The catalogue's words for it, with the plural form the locale takes for the count.
QString timeAgoText(const TimeAgo& ago, const AppLocalizations& texts);
QString timeAgoText(const QDateTime& time, const AppLocalizations& texts);
// A service time text: empty for an empty text; one that cannot be read is shown as it is.
QString timeAgoText(const QString& serviceTime, const AppLocalizations& texts);

}  // namespace nimbara
