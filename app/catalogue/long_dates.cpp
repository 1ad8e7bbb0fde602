/*
 * Writes a date in a locale's long form from compiled-in tables. LongDates::of finds the locale's
 * entry, converts the day to the entry's calendar, then walks the pattern, copying literals and
 * replacing letter runs with the day, month or year. Whatever the tables or the walk cannot handle
 * ends in nullopt, not in an approximate text. No state is kept between calls.
 */
#include "app/catalogue/long_dates.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace nimbara {

namespace {

enum class Calendar { gregorian, buddhist, persian };

struct LongDate {
    const char16_t* locale;
    Calendar calendar;
    const char16_t* pattern;  // ICU's pattern syntax
    std::array<const char16_t*, 12> months;  // format context, wide
};

// kLongDates[]: one entry per catalogue locale whose calendar and pattern are written here.
#include "app/catalogue/app_localizations_dates.inc"

struct Day {
    int year;
    int month;  // 1..12
    int day;
};

// ICU's arithmetic Persian calendar (33-year cycles) from the Julian day number.
Day persian(qint64 julianDay) {
    constexpr qint64 kEpoch = 1948320;  // 1 Farvardin 1
    constexpr int kCumulativeDays[] = {0, 31, 62, 93, 124, 155, 186, 216, 246, 276, 306, 336};
    // Rounds down for negative a too, where plain division rounds towards zero: floorDiv(-1, 33)
    // is -1.
    const auto floorDiv = [](qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    const qint64 since = julianDay - kEpoch;
    const qint64 year = 1 + floorDiv(33 * since + 3, 12053);
    // Zero-based. For 2 January 2026, Julian day 2461043, since is 512723 and year 1404; 512723 -
    // (512095 + 341) leaves 287, which the next lines turn into month 10, day 12.
    const qint64 dayOfYear = since - (365 * (year - 1) + floorDiv(8 * year + 21, 33));
    // Six months of 31 days push later month starts 6 past a multiple of 30. Day 186 opens the
    // seventh month and 186 / 31 is still 6, so the first formula holds up to 215.
    const int month = int(dayOfYear < 216 ? dayOfYear / 31 : (dayOfYear - 6) / 30);
    return {int(year), month + 1, int(dayOfYear) - kCumulativeDays[month] + 1};
}

Day inCalendar(Calendar calendar, QDate date) {
    switch (calendar) {
    case Calendar::buddhist:
        return {date.year() + 543, date.month(), date.day()};
    case Calendar::persian:
        return persian(date.toJulianDay());
    case Calendar::gregorian:
        break;
    }
    return {date.year(), date.month(), date.day()};
}

// The width is a minimum: 2 at width 2 gives "02", while 2026 at width 1 stays whole.
QString padded(int value, int width) {
    return QString::number(value).rightJustified(width, u'0');
}

}  // namespace

std::optional<QString> LongDates::of(QStringView localeName, QDate day) {
    // The range applies to the Gregorian year, before conversion; 2026 passes even where 2569 is
    // shown.
    if (!day.isValid() || day.year() < 1900 || day.year() > 2999) return std::nullopt;
    const auto* entry = std::find_if(std::begin(kLongDates), std::end(kLongDates),
                                     [localeName](const LongDate& d) { return localeName == QStringView(d.locale); });
    if (entry == std::end(kLongDates)) return std::nullopt;
    const Day shown = inCalendar(entry->calendar, day);
    const QStringView pattern(entry->pattern);
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            // Quoted text; '' is a quote, inside quotes too.
            if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                out += u'\'';
                i += 2;
                continue;
            }
            for (++i; i < pattern.size(); ++i) {
                if (pattern[i] != u'\'') {
                    out += pattern[i];
                } else if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                    out += u'\'';
                    ++i;
                } else {
                    break;
                }
            }
            // Steps over the closing quote; after an unclosed one, i is past the end and the outer
            // loop stops.
            ++i;
            continue;
        }
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) {
            out += c;
            ++i;
            continue;
        }
        qsizetype count = 1;
        while (i + count < pattern.size() && pattern[i + count] == c) ++count;
        i += count;
        // Other fields, such as MMM or yy, discard the text built so far, so no partial date is
        // returned.
        if (c == u'd' && count <= 2) out += padded(shown.day, int(count));
        else if (c == u'M' && count <= 2) out += padded(shown.month, int(count));
        else if (c == u'M' && count == 4) out += QStringView(entry->months[std::size_t(shown.month - 1)]);
        else if (c == u'y' && count != 2) out += padded(shown.year, int(count));
        else return std::nullopt;
    }
    return out;
}

}  // namespace nimbara
