#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <string_view>
#include <stdexcept>

namespace nimbara {

// Service times are ISO-8601 texts read as UTC: a text without a trailing "Z"
// gets one appended (nothing else is changed), then it must parse as
// date "T"|" " HH:MM[:SS[.fraction]] "Z". Offsets and a lower-case "z" therefore
// do not parse. A null QString stands for "none".
// "Now" always comes from TimeSource::instance() so tests can use a ManualClock.

// Raised by parseUtcTimestamp for a text that does not parse.
class TimestampFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The current instant, in UTC (from the time source).
QDateTime nowUtc();

// nowUtc() minus `moment` (local or UTC; the instant is kept). Negative for a
// moment in the future; zero for an invalid moment.
std::chrono::microseconds timeSince(const QDateTime& moment);

// Null/empty text or a text that does not parse: nullopt. Never throws.
std::optional<QDateTime> tryParseUtcTimestamp(const QString& text);
// The same of UTF-8 text.
std::optional<QDateTime> tryParseUtcTimestamp(std::string_view text);

// Null/empty text: nowUtc(). A text that does not parse: throws TimestampFormatError.
QDateTime parseUtcTimestamp(const QString& text);

// A time as the service may write it, for readers that must not misread one (the
// membership expiry, the models' ISO times): date "T"|" " HH:MM[:SS[.fraction]]
// with an optional "Z", "z" or numeric offset ("+08:00", "+0800", "+08", "-05:00",
// honoured), or a date alone (its midnight); no zone means UTC. None for anything
// else (blanks around the text included). Never throws.
std::optional<QDateTime> tryParseServiceTimestamp(const QString& text);

// Short English "how long ago": "Just now", "5 min ago", "2 hours ago",
// "Yesterday", "3 days ago", "1 week ago", "4 months ago", "2 years ago".
// Null/empty text: "". A text that does not parse is returned unchanged.
QString relativeTimeText(const QString& text);

}  // namespace nimbara
