#include "app/shell/settings/date_helpers.h"

#include "platform/seams/time_source.h"

#include <type_traits>


namespace nimbara {

namespace {

std::optional<QDateTime> parseText(const QString& text) {
    // A service time without a zone designator is UTC: append "Z" unless the
    // text already ends with it. Nothing else is touched, so "+08:00" or a
    // lower-case "z" end up not parsing: of what tryParseServiceTimestamp reads,
    // only a date with a time and that final "Z" passes.
    return tryParseServiceTimestamp(text.endsWith(QLatin1Char('Z')) ? text : text + QLatin1Char('Z'));
}

QString ago(qint64 n, const char* singular, const char* plural) {
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? singular : plural) +
           QLatin1String(" ago");
}

}  // namespace

QDateTime nowUtc() { return TimeSource::instance().nowUtc(); }

std::chrono::microseconds timeSince(const QDateTime& moment) {
    if (!moment.isValid())
        return std::chrono::microseconds{0};
    const qint64 ms = TimeSource::instance().wallMs() - moment.toMSecsSinceEpoch();
    return std::chrono::milliseconds{ms};
}

std::optional<QDateTime> tryParseUtcTimestamp(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    return parseText(text);
}

QDateTime parseUtcTimestamp(const QString& text) {
    if (text.isEmpty())
        return nowUtc();
    if (auto parsed = parseText(text))
        return *parsed;
    throw TimestampFormatError("Invalid date format: " + text.toStdString());
}

namespace {

// Reads a time text left to right; every step answers whether it matched. Char is
// QChar (a QString's UTF-16) or char (UTF-8: only ASCII ever matches).
template <typename Char>
class TimeTextReader {
public:
    // With `lineFeedEnds`, a final line feed is read as the end of the text.
    TimeTextReader(const Char* text, qsizetype size, bool lineFeedEnds) : s_(text), n_(size) {
        if (lineFeedEnds && n_ > 0 && unit(n_ - 1) == u'\n') --n_;
    }
    bool atEnd() const { return i_ == n_; }
    bool next(char16_t c) {
        if (i_ < n_ && unit(i_) == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool nextDigit(int& digit) {
        if (i_ >= n_ || unit(i_) < u'0' || unit(i_) > u'9') return false;
        digit = unit(i_++) - u'0';
        return true;
    }
    bool number(int count, int& value) {
        value = 0;
        for (int k = 0, digit = 0; k < count; ++k) {
            if (!nextDigit(digit)) return false;
            value = value * 10 + digit;
        }
        return true;
    }
    // One or more digits; the first three as milliseconds (shorter ones padded).
    bool fraction(int& ms) {
        int digits = 0;
        ms = 0;
        for (int digit = 0; nextDigit(digit); ++digits)
            if (digits < 3) ms = ms * 10 + digit;
        for (int k = digits; k < 3; ++k) ms *= 10;
        return digits > 0;
    }

private:
    char16_t unit(qsizetype i) const {
        if constexpr (std::is_same_v<Char, QChar>)
            return s_[i].unicode();
        else
            return static_cast<char16_t>(static_cast<unsigned char>(s_[i]));
    }

    const Char* s_;
    qsizetype n_;
    qsizetype i_ = 0;
};

// date ("T" | " ") HH:MM [:SS [(. | ,) fraction]] ["Z" | "z" | (+|-)HH[[:]MM]], or
// the date alone; with `zoneless` the text is read as if "Z" followed it.
template <typename Char>
std::optional<QDateTime> readServiceTime(const Char* text, qsizetype size, bool zoneless = false) {
    TimeTextReader<Char> in(text, size, !zoneless);
    int year = 0, month = 0, day = 0;
    if (!in.number(4, year) || !in.next(u'-') || !in.number(2, month) || !in.next(u'-') || !in.number(2, day))
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;
    // "<date>Z" is no time.
    if (in.atEnd()) return zoneless ? std::nullopt : std::optional<QDateTime>(QDateTime(date, QTime(0, 0), Qt::UTC));

    int hour = 0, minute = 0, second = 0, ms = 0;
    if (!in.next(u'T') && !in.next(u' ')) return std::nullopt;
    if (!in.number(2, hour) || !in.next(u':') || !in.number(2, minute)) return std::nullopt;
    if (in.next(u':')) {
        if (!in.number(2, second)) return std::nullopt;
        if ((in.next(u'.') || in.next(u',')) && !in.fraction(ms)) return std::nullopt;  // below 1 ms is dropped
    }
    qint64 offsetSeconds = 0;
    if (!zoneless && !in.next(u'Z') && !in.next(u'z')) {
        const bool minus = in.next(u'-');
        if (minus || in.next(u'+')) {
            int hours = 0, minutes = 0;
            if (!in.number(2, hours)) return std::nullopt;
            if (!in.atEnd()) {
                in.next(u':');
                if (!in.number(2, minutes)) return std::nullopt;
            }
            if (hours > 23 || minutes > 59) return std::nullopt;
            offsetSeconds = (hours * 3600LL + minutes * 60LL) * (minus ? -1 : 1);
        }
    }
    if (!in.atEnd()) return std::nullopt;
    const QTime time(hour, minute, second, ms);
    if (!time.isValid()) return std::nullopt;
    QDateTime result(date, time, Qt::UTC);
    if (offsetSeconds != 0) result = result.addSecs(-offsetSeconds);
    return result;
}

}  // namespace

std::optional<QDateTime> tryParseServiceTimestamp(const QString& text) {
    return readServiceTime(text.constData(), text.size());
}

std::optional<QDateTime> tryParseUtcTimestamp(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // As the text with "Z" appended: one that ends in "Z" is read as it is, any
    // other as a time without a zone that must end there.
    if (text.back() == 'Z') return readServiceTime(text.data(), static_cast<qsizetype>(text.size()));
    return readServiceTime(text.data(), static_cast<qsizetype>(text.size()), true);
}

QString relativeTimeText(const QString& text) {
    if (text.isEmpty())
        return QString();
    const std::optional<QDateTime> time = tryParseUtcTimestamp(text);
    if (!time)
        return text;

    const qint64 us = timeSince(*time).count();
    // Integer division truncates toward zero, so future times give negative counts.
    const qint64 days = us / 86'400'000'000;
    if (days == 0) {
        if (const qint64 hours = us / 3'600'000'000; hours != 0)
            return QString::number(hours) + QLatin1String(" hours ago");
        const qint64 minutes = us / 60'000'000;
        if (minutes == 0)
            return QStringLiteral("Just now");
        return QString::number(minutes) + QLatin1String(" min ago");
    }
    if (days == 1)
        return QStringLiteral("Yesterday");
    if (days < 7)
        return QString::number(days) + QLatin1String(" days ago");
    if (days < 30)
        return ago(days / 7, "week", "weeks");
    if (days < 365)
        return ago(days / 30, "month", "months");
    return ago(days / 365, "year", "years");
}

}  // namespace nimbara
