#pragma once

#include "app/backend/envelope/json.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace nimbara {

class AppLocalizations;

// The "Earnings" tab's two cards: the earnings of the chosen period ("month" or
// "year") and the first rows of the commission history.
struct EarningsCards {
    static constexpr int kShownRows = 10;

    // The period's figure of the commission statistics in cents: "this_month" for
    // "month", else "total_earned"; absent or no number: 0.
    static qint64 shownAmount(const Json& commissionStats, const QString& period);
    // "5 Jan 2025": the UTC calendar date of a history entry's "created_at" (an
    // offset is honoured); empty when it is missing or no time.
    static QString dateText(const AppLocalizations& texts, const Json& entry);

    // The earnings card; choosing a period calls `choosePeriod`.
    static QWidget* earningsCard(const AppLocalizations& texts, const Json& commissionStats, const QString& period,
                                 std::function<void(const QString&)> choosePeriod, QWidget* parent);
    static QWidget* historyCard(const AppLocalizations& texts, const Json& history, QWidget* parent);
};

}  // namespace nimbara
