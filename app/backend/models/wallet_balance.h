#pragma once

#include "app/backend/envelope/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace nimbara {

// Answer of GET /wallet. Amounts are integers in cents.
struct WalletBalance {
    QString id;            // required
    qint64 balance = 0;    // required
    qint64 clearing = 0;   // "clearing_balance", else "held_balance", else 0
    qint64 available = 0;  // "available_balance", else the balance
    std::optional<QDateTime> nextAvailableAt;
    QString currency;  // required
    QString status;    // required

    static WalletBalance parse(const Json& map);
    // "id", "balance", "held_balance", "clearing_balance" (both the clearing
    // amount), "available_balance", "next_available_at" (text or null), "currency",
    // "status"
    Json toJson() const;
};

}  // namespace nimbara
