/*
 * Pins how timestamps are read and how elapsed time is worded. tryParseUtcTimestamp and
 * parseUtcTimestamp read a text as UTC after completing it with a "Z", so they refuse offsets;
 * tryParseServiceTimestamp takes offsets too and returns the same instant in UTC. Tables give
 * single inputs with their results, and one test compares the readers with a regular expression
 * over a large product of text pieces. The current time comes from a manual clock, which a test
 * creates before it asks for now or for a relative text.
 */
#include "app/shell/settings/date_helpers.h"

#include "platform/seams/time_source.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace nimbara;

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

}  // namespace

TEST(DateHelpers, ParsesServiceTextsAsUtc) {
    struct Case {
        const char* text;
        QDateTime expected;
    };
    const Case cases[] = {
        {"2024-05-01T10:00:00", utc(2024, 5, 1, 10, 0, 0)},
        {"2024-05-01T10:00:00Z", utc(2024, 5, 1, 10, 0, 0)},
        {"2024-05-01T10:00:00.123", utc(2024, 5, 1, 10, 0, 0, 123)},
        {"2024-05-01T10:00:00.123456Z", utc(2024, 5, 1, 10, 0, 0, 123)},
        {"2024-05-01T10:00:00.5", utc(2024, 5, 1, 10, 0, 0, 500)},
        {"2024-05-01 10:00:00", utc(2024, 5, 1, 10, 0, 0)},
        {"2024-05-01T10:00", utc(2024, 5, 1, 10, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = tryParseUtcTimestamp(QString::fromLatin1(c.text));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
        // Checked on its own because QDateTime equality compares instants, so a local time naming
        // the same moment would pass the line above.
        EXPECT_EQ(parsed->timeSpec(), Qt::UTC);
        EXPECT_EQ(parseUtcTimestamp(QString::fromLatin1(c.text)), c.expected);
    }
}

// The date alone fails because a zone may only follow a time, and "Z" already ends in one, so
// nothing is added to it.
TEST(DateHelpers, RejectsTextsThatDoNotParseAfterCompletion) {
    ScopedManualClock clock;
    // An offset or a lower-case "z" gets a "Z" appended and no longer parses.
    const char* bad[] = {"2024-05-01T10:00:00+08:00", "2024-05-01T10:00:00z", "2024-05-01",
                         "2024-13-01T10:00:00",       "2024-05-01T25:00:00",  " 2024-05-01T10:00:00",
                         "yesterday",                 "Z"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        const QString t = QString::fromLatin1(text);
        EXPECT_FALSE(tryParseUtcTimestamp(t).has_value());
        EXPECT_THROW(parseUtcTimestamp(t), TimestampFormatError);
        // A text that cannot be read is shown as it came instead of raising an error.
        EXPECT_EQ(relativeTimeText(t), t);
    }
}

// The offset is taken off the written time: 10:00+08:00 is 02:00 UTC and 10:00-0530 is 15:30. A
// date alone is its midnight in UTC.
TEST(DateHelpers, ServiceTimestampsWithAnOffsetAreReadAsTheInstantTheyName) {
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    const Case cases[] = {
        {"2024-05-01T10:00:00", utc(2024, 5, 1, 10, 0, 0)},
        {"2024-05-01T10:00:00.250Z", utc(2024, 5, 1, 10, 0, 0, 250)},
        {"2024-05-01T10:00:00z", utc(2024, 5, 1, 10, 0, 0)},
        {"2024-05-01T10:00:00+00:00", utc(2024, 5, 1, 10, 0, 0)},
        {"2024-05-01T10:00:00.5+08:00", utc(2024, 5, 1, 2, 0, 0, 500)},
        {"2024-05-01T10:00:00-0530", utc(2024, 5, 1, 15, 30, 0)},
        {"2024-05-01", utc(2024, 5, 1, 0, 0, 0)},
        {"2024-05-01T10:00:00+08", utc(2024, 5, 1, 2, 0, 0)},
        {"2024-05-01T10:00:00+24:00", std::nullopt},
        {" 2024-05-01T10:00:00+00:00", std::nullopt},
        {"2024-05-01T10:00:00+0", std::nullopt},
        {"+08:00", std::nullopt},
        {"", std::nullopt},
        {"soon", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = tryParseServiceTimestamp(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed, c.expected);
        if (parsed) {
            EXPECT_EQ(parsed->timeSpec(), Qt::UTC);
        }
    }
}

// The reader of service times against the pattern it follows, over texts built from
// pieces that are right, nearly right and wrong.
TEST(DateHelpers, ServiceTimestampsReadAsThePatternSays) {
    // Groups 1 to 3 are the date, 4 to 6 the time, 7 the fraction, 8 a Z, 9 to 11 the offset.
    // Nesting lets a fraction follow seconds only and a zone follow a time only: 10:00.5 is
    // refused.
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})"
        "(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?"
        "(?:([Zz])|([+-])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
    const auto reference = [](const QString& text) -> std::optional<QDateTime> {
        const QRegularExpressionMatch m = pattern.match(text);
        if (!m.hasMatch()) return std::nullopt;
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // The digits may fit and the day not exist, as in 2024-02-30, or in the year 0000, which
        // QDate does not have.
        if (!date.isValid()) return std::nullopt;
        int ms = 0;
        // Cut or padded to milliseconds, not rounded: "5" gives 500, "25" gives 250, "123456"
        // gives 123.
        if (const QString fraction = m.captured(7); !fraction.isEmpty())
            ms = fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();
        QTime time(0, 0);
        // Without a time the result stays at midnight; without seconds group 6 is empty and
        // toInt() gives 0.
        if (m.capturedLength(4) > 0) {
            time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
            if (!time.isValid()) return std::nullopt;
        }
        QDateTime result(date, time, Qt::UTC);
        if (m.capturedLength(9) > 0) {
            const int hours = m.captured(10).toInt();
            const int minutes = m.captured(11).toInt();
            if (hours > 23 || minutes > 59) return std::nullopt;
            // East of UTC is ahead, so +08:00 subtracts 28800 seconds and -05:30 adds 19800.
            result = result.addSecs(-(hours * 3600LL + minutes * 60LL) * (m.captured(9) == u'-' ? -1 : 1));
        }
        return result;
    };
    const char* dates[] = {"2024-05-01", "2024-02-30", "0000-01-01", "9999-12-31", "2024-5-01", "2024-05-1", "2024/05/01"};
    const char* separators[] = {"", "T", " ", "t"};
    const char* times[] = {"", "10:00", "10:00:00", "23:59:59", "24:00", "10:60", "10:00:0", "1:00", "10:00:60"};
    const char* fractions[] = {"", ".5", ".123456", ",25", ".", "..5"};
    // Pieces can also join into a good text: the time 10:00 with ":00" reads as 10:00:00.
    const char* zones[] = {"", "Z", "z", "+08", "+08:00", "+0800", "-05:30", "+24:00", "+08:", "+8", ":00", "Zz", "+08:60"};
    // In the pattern "$" also matches before one final line feed, so a good text with "\n" at its
    // end is still read and one with "\n\n" is not.
    const char* tails[] = {"", "\n", "\n\n", " ", "x"};
    int read = 0;
    // 7 * 4 * 9 * 6 * 13 * 5 = 98280 texts; the fatal assertions stop at the first mismatch.
    for (const char* date : dates)
        for (const char* separator : separators)
            for (const char* time : times)
                for (const char* fraction : fractions)
                    for (const char* zone : zones)
                        for (const char* tail : tails) {
                            const QString text = QString::fromLatin1(date) + QLatin1String(separator) + QLatin1String(time) +
                                                 QLatin1String(fraction) + QLatin1String(zone) + QLatin1String(tail);
                            const std::optional<QDateTime> expected = reference(text);
                            ASSERT_EQ(tryParseServiceTimestamp(text), expected) << text.toStdString();
                            // UTF-8 text is read as the same text with "Z" appended.
                            const QString completed = text.endsWith(u'Z') ? text : text + u'Z';
                            ASSERT_EQ(tryParseUtcTimestamp(std::string_view(text.toStdString())), reference(completed))
                                << text.toStdString();
                            read += expected.has_value();
                        }
    // The table reaches readable texts of every kind, not only refusals.
    EXPECT_GT(read, 500);
}

TEST(DateHelpers, NoneOrEmptyText) {
    ScopedManualClock clock;
    // No text is treated in two ways: the try form gives none, parseUtcTimestamp(QString()) gives
    // the current time. The clock stands still, so the two reads of now are equal.
    EXPECT_FALSE(tryParseUtcTimestamp(QString()).has_value());
    EXPECT_FALSE(tryParseUtcTimestamp(QStringLiteral("")).has_value());
    EXPECT_EQ(parseUtcTimestamp(QString()), QDateTime::fromMSecsSinceEpoch(clock.clock.wallMs(), Qt::UTC));
    EXPECT_EQ(parseUtcTimestamp(QString()), nowUtc());
    EXPECT_EQ(relativeTimeText(QString()), QString(""));
    EXPECT_TRUE(relativeTimeText(QString()).isEmpty());
}

TEST(DateHelpers, NowAndTimeSinceFollowTheTimeSource) {
    ScopedManualClock clock;
    const QDateTime start = nowUtc();
    EXPECT_EQ(start.timeSpec(), Qt::UTC);
    EXPECT_EQ(start.toMSecsSinceEpoch(), clock.clock.wallMs());
    clock.clock.advance(90 * kMinute);
    EXPECT_EQ(timeSince(start), std::chrono::minutes(90));
    // Same instant in local time gives the same duration; the future is negative.
    EXPECT_EQ(timeSince(start.toLocalTime()), std::chrono::minutes(90));
    EXPECT_EQ(timeSince(nowUtc().addSecs(3600)), -std::chrono::hours(1));
    // An invalid QDateTime counts as no time passed.
    EXPECT_EQ(timeSince(QDateTime()), std::chrono::microseconds(0));
}

// Counts are whole units cut toward zero: 29 days are 4 weeks, 364 are 12 months of 30 days, and
// -90 seconds are -1 minute. Ahead of now even 30 days stay in days, and one day is not worded as
// a day name.
TEST(DateHelpers, RelativeTimeText) {
    const QString text = QStringLiteral("2024-05-01T10:00:00");
    const qint64 base = utc(2024, 5, 1, 10, 0, 0).toMSecsSinceEpoch();
    struct Case {
        qint64 elapsedMs;
        const char* expected;
    };
    const Case cases[] = {
        {0, "Just now"},
        {59 * kSecond, "Just now"},
        {90 * kSecond, "1 min ago"},
        {59 * kMinute + 59 * kSecond, "59 min ago"},
        {kHour, "1 hours ago"},
        {2 * kHour + 59 * kMinute, "2 hours ago"},
        {23 * kHour + 59 * kMinute, "23 hours ago"},
        {kDay, "Yesterday"},
        {kDay + 23 * kHour, "Yesterday"},
        {2 * kDay, "2 days ago"},
        {6 * kDay, "6 days ago"},
        {7 * kDay, "1 week ago"},
        {14 * kDay, "2 weeks ago"},
        {29 * kDay, "4 weeks ago"},
        {30 * kDay, "1 month ago"},
        {60 * kDay, "2 months ago"},
        {364 * kDay, "12 months ago"},
        {365 * kDay, "1 year ago"},
        {730 * kDay, "2 years ago"},
        // The future: negative counts, same literals.
        {-59 * kSecond, "Just now"},
        {-90 * kSecond, "-1 min ago"},
        {-2 * kHour, "-2 hours ago"},
        {-kDay, "-1 days ago"},
        {-3 * kDay, "-3 days ago"},
        {-30 * kDay, "-30 days ago"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsedMs);
        // One clock per case, set to the text's instant plus the elapsed time; it ends with the
        // loop body, before the next one is made.
        ScopedManualClock clock(base + c.elapsedMs);
        EXPECT_EQ(relativeTimeText(text), QString::fromLatin1(c.expected));
    }
    // The "Z" form reads the same.
    ScopedManualClock clock(base + 3 * kDay);
    EXPECT_EQ(relativeTimeText(text + "Z"), QStringLiteral("3 days ago"));
}
