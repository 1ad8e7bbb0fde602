#pragma once

#include "app/backend/envelope/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace nimbara {

class AppLocalizations;

// What the shop's membership card shows of the account's membership map, worked
// out against one "now". A map without an end ("expired_at" absent or empty) is a
// membership never bought: the empty card, not one that ended in 1970. An end the
// app cannot read (garbage, a wrong type) counts as past, without a date.
struct MembershipFigures {
    enum class Card { signedOut, loading, empty, expired, active, trial };

    QString status;                   // "status", "inactive" when absent
    std::optional<QDateTime> expiry;  // "expired_at"; none when missing or unreadable
    bool hasEnd = false;              // "expired_at" holds something (readable or not)
    std::optional<QDateTime> start;   // "updated_at"; the same
    bool pastExpiry = true;
    bool trial = false;
    qint64 daysLeft = 0;  // whole days, hours and minutes left in total; 0 past expiry
    qint64 hoursLeft = 0;
    qint64 minutesLeft = 0;
    double progress = 0;  // the share of the paid period still left, 1 at its start

    static MembershipFigures of(const Json& membership, const QDateTime& now);
    // Which card the section shows.
    static Card cardFor(bool signedIn, bool loading, const std::optional<Json>& membership, const QDateTime& now);
};

// "Active", "Expired", "Trial" in the catalogue's words (compared without case);
// any other value unchanged.
QString membershipStatusLabel(const AppLocalizations& texts, const QString& value);
// The status (else the server's "status_label") as a label with the word
// "Membership"; "Membership Status" without either.
QString membershipStatusTitle(const AppLocalizations& texts, const Json& membership);
// The line under the title: the server's "status_label" when it sent one, else
// the label of "trial" or "active".
QString membershipStatusSubtitle(const AppLocalizations& texts, const Json& membership, bool trial);
// Day/month/year of the UTC date without leading zeros; none reads 1/1/1970.
QString membershipDateText(const std::optional<QDateTime>& instant);
// "3 days remaining", "5h remaining" or "59m remaining"; empty when nothing is left.
QString membershipTimeLeftText(const AppLocalizations& texts, const MembershipFigures& figures);
// 1 at the start of the paid period, 0 at its end (and without either time).
double membershipProgress(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end,
                          const QDateTime& now);
// The plan that renew and upgrade buy: the last of the dearest of the normalised
// plans (a missing price counts as 0); none without plans.
std::optional<Json> dearestPlan(const Json& products);

}  // namespace nimbara
