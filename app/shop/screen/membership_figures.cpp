/*
 * Turns an account's membership map and a given time into what the card shows: which card, how
 * much is left, and the texts. MembershipFigures::of does the reading; cardFor decides from its
 * result and membershipTimeLeftText words its counts. The time is an argument throughout, so the
 * same map and time must be passed to cardFor and to the card for the two to agree. dearestPlan
 * stands apart and works on the product list.
 */
#include "app/shop/screen/membership_figures.h"

#include "app/catalogue/app_localizations.h"
#include "app/catalogue/text_joins.h"
#include "app/shell/settings/date_helpers.h"
#include "app/shop/plans/product_helper.h"
#include "app/shop/screen/shop_view_helpers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace nimbara {

namespace {

// A missing, an empty and an unreadable time all come back as none; hasEnd is kept separately to
// tell a missing end from an unreadable one.
std::optional<QDateTime> timeAt(const Json& map, const char* key) {
    const std::optional<QString> text = shopview::string(map, key);
    if (!text || text->isEmpty()) return std::nullopt;
    return tryParseServiceTimestamp(*text);
}

// Limits the value before narrowing it, so a count too large for int becomes the largest int and
// does not wrap to a negative number.
int clampedInt(qint64 value) {
    return int(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

}  // namespace

MembershipFigures MembershipFigures::of(const Json& membership, const QDateTime& now) {
    MembershipFigures figures;
    figures.status = shopview::string(membership, "status").value_or(QStringLiteral("inactive"));
    figures.expiry = timeAt(membership, "expired_at");
    // Looks at the raw value and not at the parsed time, so garbage or a number still counts as an
    // end. contains() has to come before the const operator[], which must not be used with an
    // absent key.
    figures.hasEnd = membership.is_object() && membership.contains("expired_at") && !membership["expired_at"].is_null() &&
                     membership["expired_at"] != Json("");
    figures.start = timeAt(membership, "updated_at");
    // The test for a missing expiry comes first and guards the dereference. At the exact moment of
    // expiry the membership is not yet past, though its counts and progress are already 0.
    figures.pastExpiry = !figures.expiry || now > *figures.expiry;
    figures.trial = figures.status == QLatin1String("trial") && !figures.pastExpiry;
    if (!figures.pastExpiry) {
        // Each count is a total, not a remainder: 25 hours left gives 1 day, 25 hours and 1500
        // minutes. Division drops the started unit.
        const qint64 remainingMs = now.msecsTo(*figures.expiry);
        figures.daysLeft = remainingMs / 86'400'000;
        figures.hoursLeft = remainingMs / 3'600'000;
        figures.minutesLeft = remainingMs / 60'000;
    }
    figures.progress = membershipProgress(figures.start, figures.expiry, now);
    return figures;
}

MembershipFigures::Card MembershipFigures::cardFor(bool signedIn, bool loading, const std::optional<Json>& membership,
                                                   const QDateTime& now) {
    // The order sets the priority: signed out wins over loading, and loading over whatever map is
    // already there.
    if (!signedIn) return Card::signedOut;
    if (loading) return Card::loading;
    if (!membership || membership->is_null()) return Card::empty;
    const MembershipFigures figures = of(*membership, now);
    // Has to come before the expiry test, because a map without an end also has pastExpiry set and
    // would show as expired.
    if (!figures.hasEnd) return Card::empty;
    if (figures.pastExpiry) return Card::expired;
    // The status only separates trial from the rest; with an end still ahead, every other status
    // gives the active card.
    return figures.trial ? Card::trial : Card::active;
}

QString membershipStatusLabel(const AppLocalizations& texts, const QString& value) {
    const QString key = value.toLower();
    if (key == QLatin1String("active")) return texts.membershipStatusActive();
    if (key == QLatin1String("expired")) return texts.expiredStatus();
    if (key == QLatin1String("trial")) return texts.membershipStatusTrial();
    return value;
}

QString membershipStatusTitle(const AppLocalizations& texts, const Json& membership) {
    const std::optional<QString> value = shopview::string(membership, "status") ? shopview::string(membership, "status")
                                                                        : shopview::string(membership, "status_label");
    if (!value) return texts.membershipStatusTitle();
    return TextJoins::statusWithLabel(texts, membershipStatusLabel(texts, *value), texts.membershipLabel());
}

QString membershipStatusSubtitle(const AppLocalizations& texts, const Json& membership, bool trial) {
    // The server's label is tried first and shown as sent, the reverse of the title, which prefers
    // "status" and passes it through the catalogue.
    if (const std::optional<QString> label = shopview::string(membership, "status_label")) return *label;
    return membershipStatusLabel(texts, trial ? QStringLiteral("trial") : QStringLiteral("active"));
}

QString membershipDateText(const std::optional<QDateTime>& instant) {
    // Taking the date in UTC makes it independent of the device's zone: 23:30 on 4 March at UTC-5
    // reads as 5/3.
    const QDate date = (instant ? *instant : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)).toUTC().date();
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

QString membershipTimeLeftText(const AppLocalizations& texts, const MembershipFigures& figures) {
    // Only the largest unit that is not 0 is named, so 25 hours left reads as 1 day.
    if (figures.daysLeft >= 1) return texts.daysRemaining(clampedInt(figures.daysLeft));
    if (figures.hoursLeft >= 1) return texts.hoursRemaining(clampedInt(figures.hoursLeft));
    if (figures.minutesLeft >= 1) return texts.minutesRemaining(clampedInt(figures.minutesLeft));
    return {};
}

double membershipProgress(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end,
                          const QDateTime& now) {
    if (!start || !end) return 0;
    if (now >= *end) return 0;
    if (now <= *start) return 1;
    const double span = double(start->msecsTo(*end));
    if (span <= 0) return 0;
    // Here now lies strictly between start and end. With 10 days of a 30-day period gone, the
    // result is 1 - 10/30, about 0.67.
    return std::clamp(1.0 - double(start->msecsTo(now)) / span, 0.0, 1.0);
}

std::optional<Json> dearestPlan(const Json& products) {
    if (!products.is_array() || products.empty()) return std::nullopt;
    const Json plans = ProductHelper::normalizeProducts(products);
    std::optional<Json> chosen;
    double best = 0;
    for (const Json& plan : plans) {
        const double cents = shopview::number(plan, "price").value_or(0.0);
        // The first plan is taken whatever its price, and >= lets a later one win a tie: prices
        // 500, 900, 900 choose the third.
        if (!chosen || cents >= best) {
            chosen = plan;
            best = cents;
        }
    }
    return chosen;
}

}  // namespace nimbara
