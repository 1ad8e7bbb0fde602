#pragma once

#include "app/backend/envelope/json.h"
#include "app/backend/models/order.h"
#include "app/shell/ui/theme/app_icons.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

namespace nimbara {

class AppLocalizations;

// How an order map of the account holder is put into words, colours and money.
// Plans are the normalised plan entries; every figure is in cents.
struct OrderPresentation {
    enum class Status { pending, completed, refunded, cancelled };

    // None for an empty map or one the order model refuses (an "amount" as text).
    static std::optional<Order> tryParseOrder(const Json& order);
    // The plan of that id; an empty map when there is none, none without an id.
    static std::optional<Json> findPlanById(const Json& plans, const std::optional<QString>& id);
    // The plan's price (else the order's own "price") times "amount" (1 when absent).
    static double orderAmount(const Json& order, const Json& plans);
    // What "Total Spent" sums: the amounts of the completed orders only.
    static double totalSpent(const Json& orders, const Json& plans);
    static QString orderTitle(const AppLocalizations& texts, const Json& order, const Json& plans);
    static QString planTitle(const AppLocalizations& texts, const Json& plan);
    // "Just now", "5 min ago", "3 hours ago", "Yesterday", "4 days ago", else d/m/yyyy.
    static QString orderTimeAgo(const std::optional<QDateTime>& time);
    // The same counts in the catalogue's words, plural forms and all; still d/m/yyyy
    // from seven days on.
    static QString orderTimeAgo(const std::optional<QDateTime>& time, const AppLocalizations& texts);
    // Without case: "completed"/"complete", "refunded", "cancelled"/"canceled";
    // anything else pending.
    static Status parseStatus(const QString& text);
    static QString statusLabel(const AppLocalizations& texts, const QString& status);
    // Completed green, pending orange; any other status `fallback`.
    static QColor statusColor(const QString& status, const QColor& fallback);
    static IconGlyph statusIcon(const QString& status);
    // How many orders carry exactly this status.
    static int countWithStatus(const Json& orders, const char* status);
};

}  // namespace nimbara
