#pragma once

#include "app/backend/envelope/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace nimbara {

// An order of a plan (POST /order, GET /order, PUT /confirm/order/<id>).
struct Order {
    QString id;         // text
    QString productId;  // text
    qint64 amount = 1;  // units of the plan ordered
    QString status = QStringLiteral("pending");  // text
    QStringList paymentMethods;  // ids of the methods offered for this order
    std::optional<QString> pk;   // the card provider's publishable key, Base64
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    static Order parse(const Json& map);
    // "id", "product_id", "amount", "status", "payment_methods", then "pk",
    // "created_at", "updated_at" when present
    Json toJson() const;
    // "Order(id: <id>, productId: <product id>, amount: <amount>, status: <status>)"
    QString toString() const;
};

}  // namespace nimbara
