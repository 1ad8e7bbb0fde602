#pragma once

#include <QDate>
#include <QString>
#include <QStringView>

#include <optional>

namespace nimbara {

// The long date of a catalogue locale ("January 2, 2026", "2. Januar 2026", "12 دی 1404"),
// digits ASCII, written as ICU writes it for "<localeName>@numbers=latn" in the locale's own
// calendar, from patterns and month names the catalogue's generator took from that ICU.
// Loading ICU's date formatting for one date keeps its locale, calendar and number data
// resident for the rest of the process; these tables are a few kilobytes.
class LongDates {
public:
    LongDates() = delete;

    // Nothing for a locale outside the catalogue, a day outside the years the tables are
    // checked for (1900 to 2999) or a pattern field they do not carry: the caller asks ICU.
    static std::optional<QString> of(QStringView localeName, QDate day);
};

}  // namespace nimbara
