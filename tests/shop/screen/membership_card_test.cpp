// The shop's membership card: which card shows, its title, date, time left with its
// colour and its progress, on a manual clock; and the plan renew and upgrade buy.
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/shell/settings/date_helpers.h"
#include "app/shell/ui/theme/app_theme.h"
#include "app/shop/screen/membership_card.h"
#include "app/shop/screen/membership_figures.h"
#include "platform/seams/time_source.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QPushButton>

namespace nimbara::test {
namespace {

using Card = MembershipFigures::Card;

// Each test gets its own manual clock and English texts. The clock moves only when a test advances
// it, so repeated nowUtc() calls within a test give the same instant and exact boundaries can be
// checked.
class MembershipCardTest : public ::testing::Test {
protected:
    void SetUp() override { AppLocalizations::setCurrent(LocaleId::fromTag(u"en")); }
    // Needs the language that SetUp has set, as it dereferences the current texts.
    const AppLocalizations& t() const { return *AppLocalizations::current(); }
    // An ISO time `ms` from now on the manual clock.
    QString in(qint64 ms) const { return nowUtc().addMSecs(ms).toString(Qt::ISODateWithMs); }

    // A member, so it is in place before SetUp runs and is taken away with the fixture.
    ScopedManualClock time;
};

// Milliseconds in 64 bits: 25 days are 2,160,000,000 ms, already too many for a 32-bit int.
constexpr qint64 kMinute = 60'000;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

TEST_F(MembershipCardTest, StatesTimeLeftAndUrgency) {
    const AppTheme& theme = AppTheme::light();
    const QColor orange = QColor::fromRgba(0xFFFF9800);
    struct Case {
        const char* name;
        Json membership;
        Card card;
        QString timeLeft;
        QColor colour;  // invalid: no time-left line
    };
    // Time left is cut down to its largest whole unit: 3 days 5 hours reads 3 days, 5h30 reads 5h,
    // and under a minute there is no line. The colour is the error colour at 3 days and less,
    // orange at 10 and primary at 20. An expiry equal to now is still active; one millisecond
    // earlier is expired. A missing, null or empty expiry gives the empty card, while one that is
    // present but unreadable, or not text, gives the expired card.
    const Case cases[] = {
        {"trial, 3 days 5 hours", Json{{"status", "trial"}, {"expired_at", in(3 * kDay + 5 * kHour).toStdString()}},
         Card::trial, QStringLiteral("3 days remaining"), theme.error},
        {"active, 10 days", Json{{"status", "active"}, {"expired_at", in(10 * kDay).toStdString()}}, Card::active,
         QStringLiteral("10 days remaining"), orange},
        {"active, 20 days", Json{{"status", "active"}, {"expired_at", in(20 * kDay).toStdString()}}, Card::active,
         QStringLiteral("20 days remaining"), theme.primary},
        {"one day", Json{{"status", "active"}, {"expired_at", in(kDay + kMinute).toStdString()}}, Card::active,
         QStringLiteral("1 day remaining"), theme.error},
        {"5h30", Json{{"status", "active"}, {"expired_at", in(5 * kHour + 30 * kMinute).toStdString()}}, Card::active,
         QStringLiteral("5h remaining"), theme.error},
        {"59 minutes", Json{{"status", "active"}, {"expired_at", in(59 * kMinute).toStdString()}}, Card::active,
         QStringLiteral("59m remaining"), theme.error},
        {"30 seconds", Json{{"status", "active"}, {"expired_at", in(30'000).toStdString()}}, Card::active, QString(), {}},
        {"exactly now", Json{{"status", "active"}, {"expired_at", in(0).toStdString()}}, Card::active, QString(), {}},
        {"a millisecond ago", Json{{"status", "active"}, {"expired_at", in(-1).toStdString()}}, Card::expired, QString(), {}},
        {"trial past its end", Json{{"status", "trial"}, {"expired_at", in(-kDay).toStdString()}}, Card::expired, QString(), {}},
        {"no expiry", Json{{"status", "active"}}, Card::empty, QString(), {}},
        {"never bought", Json{{"status", "inactive"}, {"expired_at", ""}}, Card::empty, QString(), {}},
        {"expiry null", Json{{"status", "inactive"}, {"expired_at", nullptr}}, Card::empty, QString(), {}},
        {"garbage expiry", Json{{"status", "active"}, {"expired_at", "next tuesday"}}, Card::expired, QString(), {}},
        {"expiry not text", Json{{"status", "active"}, {"expired_at", 12345}}, Card::expired, QString(), {}},
        {"map not an object", Json::array({1, 2}), Card::empty, QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime now = nowUtc();
        EXPECT_EQ(MembershipFigures::cardFor(true, false, c.membership, now), c.card);
        // Built from the expected card rather than from cardFor's answer, so a wrong choice above
        // does not also upset the text checks.
        MembershipCard card(c.card, c.membership, now, {});
        EXPECT_EQ(card.timeLeftText(), c.timeLeft);
        // A default QColor is invalid, which marks the cases without a time-left line.
        if (c.colour.isValid()) {
            EXPECT_EQ(card.timeLeftColour(), c.colour);
        }
        // The button may be missing on some cards, hence the null check. Only the trial card
        // offers the upgrade, even when an expired membership has the status trial.
        const bool upgrade = card.actionButton() && card.actionButton()->objectName() == "shop-membership-upgrade";
        EXPECT_EQ(upgrade, c.card == Card::trial);
    }
    const Json active{{"status", "active"}, {"expired_at", in(kDay).toStdString()}};
    // The first flag is for being signed in, the second for loading. Signed out wins over loading,
    // and loading wins over a membership that is already there.
    EXPECT_EQ(MembershipFigures::cardFor(false, true, active, nowUtc()), Card::signedOut);
    EXPECT_EQ(MembershipFigures::cardFor(true, true, active, nowUtc()), Card::loading);
    // No membership at all and a JSON null are treated alike.
    EXPECT_EQ(MembershipFigures::cardFor(true, false, std::nullopt, nowUtc()), Card::empty);
    EXPECT_EQ(MembershipFigures::cardFor(true, false, Json(), nowUtc()), Card::empty);
}

TEST_F(MembershipCardTest, TheCardDoesNotTickButTheNextBuildSeesTheClock) {
    const Json membership{{"status", "active"}, {"expired_at", in(2 * kHour).toStdString()}};
    // The card takes the time as an argument and keeps the figures worked out from it.
    MembershipCard before(MembershipFigures::cardFor(true, false, membership, nowUtc()), membership, nowUtc(), {});
    // 61 of the 120 minutes pass, so 59 are left for the card built next.
    time.clock.advance(kHour + kMinute);
    EXPECT_EQ(before.timeLeftText(), QStringLiteral("2h remaining"));
    MembershipCard after(MembershipFigures::cardFor(true, false, membership, nowUtc()), membership, nowUtc(), {});
    EXPECT_EQ(after.timeLeftText(), QStringLiteral("59m remaining"));
    // 121 minutes have now gone by, one more than the membership had.
    time.clock.advance(kHour);
    EXPECT_EQ(MembershipFigures::cardFor(true, false, membership, nowUtc()), Card::expired);
}

TEST_F(MembershipCardTest, TimesWithOffsetsOrWithoutZoneAreReadAndUnreadableOnesAreMissing) {
    const QDateTime march = QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC);
    struct Case {
        const char* text;
        std::optional<QDateTime> expiry;
    };
    // The first four texts name the same instant. A time without a zone is read as UTC; 08:00 at
    // +08:00 is midnight UTC, and 19:00 at -05:00 on 28 February is midnight UTC on 1 March. Month
    // 13 is rejected rather than rolled over into the next year.
    const Case cases[] = {
        {"2026-03-01T00:00:00Z", march},
        {"2026-03-01T00:00:00", march},
        {"2026-03-01T08:00:00+08:00", march},
        {"2026-02-28T19:00:00-05:00", march},
        {"not a time", std::nullopt},
        {"2026-13-45T99:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The current time is set a day before the expiry, so a readable time cannot be past.
        const MembershipFigures figures = MembershipFigures::of(Json{{"expired_at", c.text}}, march.addDays(-1));
        EXPECT_EQ(figures.expiry, c.expiry);
        // An expiry that cannot be read counts as past, and here that includes the empty text,
        // although the "never bought" case above gets the empty card.
        EXPECT_EQ(figures.pastExpiry, !c.expiry);
        // Day, month and year without leading zeros. A missing date is written as the first day of
        // the Unix epoch, so a caller must check for a missing expiry if that should not be shown.
        EXPECT_EQ(membershipDateText(figures.expiry), c.expiry ? QStringLiteral("1/3/2026") : QStringLiteral("1/1/1970"));
    }
    // An unreadable time never breaks the card: it is the expired card, without a date
    // it cannot know.
    MembershipCard card(Card::expired, Json{{"status", "active"}, {"expired_at", "+08:00"}}, nowUtc(), {});
    // The text here is an offset with no date or time in front of it. The subtitle is the bare
    // word, without the 1970 date.
    EXPECT_EQ(card.subtitleText(), QStringLiteral("Expired"));
    EXPECT_EQ(card.actionButton()->text(), t().renewMembership());
}

TEST_F(MembershipCardTest, Progress) {
    const QDateTime now = nowUtc();
    struct Case {
        const char* name;
        std::optional<QDateTime> start;
        std::optional<QDateTime> end;
        double progress;
    };
    // Progress is the share of time left, not of time used: 20 days left of 30 give 2/3. It is
    // held between 0 and 1: with a start tomorrow, 30 days left of a 29-day span would be more
    // than 1. If either end is missing the result is 0.
    const Case cases[] = {
        {"10 of 30 days used", now.addDays(-10), now.addDays(20), 2.0 / 3.0},
        {"start in the future", now.addDays(1), now.addDays(30), 1.0},
        {"start now", now, now.addDays(30), 1.0},
        {"end now", now.addDays(-30), now, 0.0},
        {"ended", now.addDays(-30), now.addDays(-1), 0.0},
        {"no start", std::nullopt, now.addDays(3), 0.0},
        {"no end", now.addDays(-3), std::nullopt, 0.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(membershipProgress(c.start, c.end, now), c.progress, 1e-6) << c.name;
    // The card takes updated_at as the start of the period. Qt::ISODate drops the milliseconds,
    // but less than a second out of 30 days shifts the result by under 4e-7, within the tolerance.
    const Json membership{{"status", "active"},
                          {"updated_at", now.addDays(-10).toString(Qt::ISODate).toStdString()},
                          {"expired_at", now.addDays(20).toString(Qt::ISODate).toStdString()}};
    EXPECT_NEAR(MembershipCard(Card::active, membership, now, {}).progress(), 2.0 / 3.0, 1e-6);
}

TEST_F(MembershipCardTest, TitlesAndSubtitles) {
    const QString later = in(5 * kDay);
    struct Case {
        Json membership;
        QString title;
        QString subtitle;
    };
    // The title comes from status, whatever its case, then from status_label, then from a general
    // text. The subtitle prefers status_label and otherwise reads Active, so a membership with
    // both shows each in its own place: Active Membership over VIP.
    const Case cases[] = {
        {Json{{"status", "active"}, {"expired_at", later.toStdString()}}, QStringLiteral("Active Membership"),
         QStringLiteral("Active")},
        {Json{{"status", "TRIAL"}, {"expired_at", later.toStdString()}}, QStringLiteral("Trial Membership"),
         QStringLiteral("Active")},
        {Json{{"status_label", "Gold"}, {"expired_at", later.toStdString()}}, QStringLiteral("Gold Membership"),
         QStringLiteral("Gold")},
        {Json{{"expired_at", later.toStdString()}}, QStringLiteral("Membership Status"), QStringLiteral("Active")},
        {Json{{"status", "active"}, {"status_label", "VIP"}, {"expired_at", later.toStdString()}},
         QStringLiteral("Active Membership"), QStringLiteral("VIP")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.membership.dump());
        MembershipCard card(MembershipFigures::cardFor(true, false, c.membership, nowUtc()), c.membership, nowUtc(), {});
        EXPECT_EQ(card.titleText(), c.title);
        EXPECT_EQ(card.subtitleText(), c.subtitle);
    }
    // Expiry does not change the title: a trial that has ended is still called a trial.
    const Json trial{{"status", "trial"}, {"expired_at", in(-kDay).toStdString()}};
    MembershipCard expired(Card::expired, trial, nowUtc(), {});
    EXPECT_EQ(expired.titleText(), QStringLiteral("Trial Membership"));
    // The trial card has its own subtitle in place of Active.
    const Json live{{"status", "trial"}, {"expired_at", later.toStdString()}};
    EXPECT_EQ(MembershipCard(Card::trial, live, nowUtc(), {}).subtitleText(), QStringLiteral("Trial"));
}

TEST_F(MembershipCardTest, ButtonsRunTheirActions) {
    QStringList ran;
    // The callbacks are given by position: sign in, renew, upgrade. They hold a reference to ran,
    // so it has to outlive the cards.
    MembershipCard::Actions actions{[&] { ran << "sign in"; }, [&] { ran << "renew"; }, [&] { ran << "upgrade"; }};
    const Json trial{{"status", "trial"}, {"expired_at", in(kDay).toStdString()}};
    // The temporary card lives to the end of the statement, and click() runs its handler before it
    // returns, so the action is done before the card goes.
    MembershipCard(Card::signedOut, Json(), nowUtc(), actions).actionButton()->click();
    // The trial ends in one day, so a current time two days ahead puts it in the past, matching
    // the expired card.
    MembershipCard(Card::expired, trial, nowUtc().addDays(2), actions).actionButton()->click();
    MembershipCard(Card::trial, trial, nowUtc(), actions).actionButton()->click();
    EXPECT_EQ(ran, (QStringList{"sign in", "renew", "upgrade"}));
    EXPECT_EQ(MembershipCard(Card::empty, Json(), nowUtc(), actions).objectName(), "shop-membership-empty-state");
    EXPECT_EQ(MembershipCard(Card::signedOut, Json(), nowUtc(), actions).objectName(), "shop-membership-signed-out-state");
}

TEST(DearestPlan, TheLastOfTheDearestPlans) {
    // An empty list and a null both give no plan instead of an error, so callers have to check
    // before they read the result.
    EXPECT_FALSE(dearestPlan(Json::array()));
    EXPECT_FALSE(dearestPlan(Json()));
    // Quarterly and Annual tie at 1000. The later one in the list wins, so the order of the plans
    // matters to what renew and upgrade buy.
    const Json plans = Json::array({{{"id", "a"}, {"name", "Monthly"}, {"price", 500}, {"period", 30}},
                                    {{"id", "b"}, {"name", "Quarterly"}, {"price", 1000}, {"period", 30}},
                                    {{"id", "c"}, {"name", "Annual"}, {"price", 1000}, {"period", 90}}});
    const std::optional<Json> chosen = dearestPlan(plans);
    ASSERT_TRUE(chosen);
    EXPECT_EQ((*chosen)["id"], "c");
}

}  // namespace
}  // namespace nimbara::test
