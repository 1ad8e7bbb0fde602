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
    // What the service says the plan was, for an order whose plan is no longer
    // sold: its name and unit price (cents). A price that is not a whole amount of
    // cents from 0 up is none, never a wrong amount.
    std::optional<QString> productName;
    std::optional<qint64> price;

    static Order parse(const Json& map);
    // parse(map).toJson(), read straight into the map form (the order list's
    // answers are read this way); fails as parse does.
    static Json mapFormOf(const Json& map);
    // The same, taking the map over (its texts are moved, not copied).
    static Json mapFormOf(Json&& map);
    // "id", "product_id", "amount", "status", "payment_methods", then "pk",
    // "created_at", "updated_at", "product_name", "price" when present
    Json toJson() const;
    // "Order(id: <id>, productId: <product id>, amount: <amount>, status: <status>)"
    QString toString() const;
};

}  // namespace nimbara
