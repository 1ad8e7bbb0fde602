#include "app/shell/settings/date_helpers.h"

#include "platform/seams/time_source.h"

#include <QRegularExpression>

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

std::optional<QDateTime> tryParseServiceTimestamp(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})"
        "(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?"
        "(?:([Zz])|([+-])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    int ms = 0;
    if (const QString fraction = m.captured(7); !fraction.isEmpty())
        ms = fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();  // below 1 ms is dropped
    QTime time(0, 0);
    if (m.capturedLength(4) > 0) {
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
        if (!time.isValid())
            return std::nullopt;
    }
    QDateTime result(date, time, Qt::UTC);
    if (m.capturedLength(9) > 0) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        const qint64 offsetSeconds = (hours * 3600LL + minutes * 60LL) * (m.captured(9) == u'-' ? -1 : 1);
        result = result.addSecs(-offsetSeconds);
    }
    return result;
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
