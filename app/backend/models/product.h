#pragma once

#include "app/backend/envelope/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace nimbara {

// A membership plan of POST /public/product. Prices are in cents; "period" is the
// plan's length in days (730 is the two-year plan).
struct Product {
    QString id;  // text
    QString name;
    qint64 price = 0;
    std::optional<qint64> originalPrice;  // whole number
    std::optional<QString> appleSku;      // text
    double period = 0.0;
    QString status = QStringLiteral("active");
    QDateTime createdAt;
    QDateTime updatedAt;

    static Product parse(const Json& map);
    // "id", "name", "price", "original_price" (null when absent), "apple_sku" (only
    // when present and not empty), "period", "status", "created_at", "updated_at"
    Json toJson() const;
};

}  // namespace nimbara
