// How long ago, in each locale's own words and plural forms.
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/locale/time_ago_text.h"
#include "platform/seams/time_source.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace nimbara {
namespace {

// The units are in seconds, as addSecs takes them.
constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

TEST(TimeAgoText, EachLocaleSaysItInItsOwnWordsAndPluralForms) {
    // The manual clock stands still, so the ages in the table stay exact however long the loop
    // takes.
    ScopedManualClock time;
    const QDateTime now = TimeSource::instance().nowUtc();
    struct Case {
        const char* locale;
        qint64 secondsAgo;
        const char* text;
    };
    // Ages are cut down to whole units: 29 days are 4 weeks with a day left over, and 36 hours are
    // one day, hence "Yesterday". The Russian rows need three plural forms: 21 takes the singular,
    // 3 the few form and 5 the many form. In Arabic, 14 days become a dual that means two weeks
    // and carries no digit.
    const Case cases[] = {
        {"en", 30, "Just now"},
        {"en", -2 * kDay, "Just now"},  // a time ahead of the clock
        {"en", kMinute, "1 minute ago"},
        {"en", 59 * kMinute, "59 minutes ago"},
        {"en", kHour, "1 hour ago"},
        {"en", 36 * kHour, "Yesterday"},
        {"en", 6 * kDay, "6 days ago"},
        {"en", 29 * kDay, "4 weeks ago"},
        {"en", 364 * kDay, "12 months ago"},
        {"en", 730 * kDay, "2 years ago"},
        {"ar", 29 * kDay, "\u0645\u0646\u0630 4 \u0623\u0633\u0627\u0628\u064a\u0639"},   // few
        {"ar", 14 * kDay, "\u0645\u0646\u0630 \u0623\u0633\u0628\u0648\u0639\u064a\u0646"},     // two
        {"ar", 11 * kMinute, "\u0645\u0646\u0630 11 \u062f\u0642\u064a\u0642\u0629"},     // many
        {"ar", 36 * kHour, "\u0623\u0645\u0633"},
        {"ru", 21 * kDay, "3 \u043d\u0435\u0434\u0435\u043b\u0438 \u043d\u0430\u0437\u0430\u0434"},
        {"ru", 5 * 365 * kDay, "5 \u043b\u0435\u0442 \u043d\u0430\u0437\u0430\u0434"},
        {"ru", 21 * kMinute, "21 \u043c\u0438\u043d\u0443\u0442\u0443 \u043d\u0430\u0437\u0430\u0434"},
        {"de", 2 * kHour, "vor 2 Stunden"},
        {"ja", 60 * kDay, "2\u304b\u6708\u524d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.secondsAgo));
        const auto texts = localizationsForLocale(LocaleId::fromTag(QString::fromLatin1(c.locale)));
        // The age is subtracted, so the row with -2 days lands two days ahead of the clock.
        EXPECT_EQ(timeAgoText(now.addSecs(-c.secondsAgo), *texts), QString::fromUtf8(c.text));
    }
}

TEST(TimeAgoText, AServiceTimeIsReadAsUtcAndAnUnreadableOneShownAsItIs) {
    ScopedManualClock time;
    const auto texts = localizationsForLocale(LocaleId::fromTag(QStringLiteral("de")));
    const QDateTime threeDays = TimeSource::instance().nowUtc().addDays(-3);
    // The ISO text of a UTC time ends in "Z"; chopping it leaves a time without a zone. Read as
    // local time on a machine five hours behind UTC, it would be only 2 days and 19 hours old and
    // the text would say 2 days.
    EXPECT_EQ(timeAgoText(threeDays.toString(Qt::ISODate).chopped(1), *texts), QStringLiteral("vor 3 Tagen"));
    EXPECT_EQ(timeAgoText(QStringLiteral("yesterday-ish"), *texts), QStringLiteral("yesterday-ish"));
    // An empty time gives empty text rather than an age.
    EXPECT_EQ(timeAgoText(QString(), *texts), QString());
}

}  // namespace
}  // namespace nimbara
