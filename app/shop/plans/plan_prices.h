#pragma once

#include "app/backend/envelope/json.h"

#include <QString>

#include <optional>

// The prices of a plan entry (ProductHelper::normalizeProducts) and of the shop's
// card entry, in cents, and the build's price platform. Each reads its entry as it
// comes: a missing or unreadable figure counts as the fallback named.
namespace nimbara {

// The shop card entry of a plan entry: a copy with "apple_sku" (the in-app product
// of the plan's name, when it has one), "billing": "onetime", "displayPrice" (the
// display-price table's price, else the plan's price, else 0), "displayPriceUsd"
// (only when the table has one) and "badge" ("MOST_POPULAR" for the plan named
// exactly "Annual", else null) set on top.
Json shopCardEntry(const Json& planEntry);

// formatMoney of "displayPrice", else "price", else 0.
QString formatDisplayPrice(const Json& entry);
// formatMoney of "originalPrice", else "price", else 0.
QString formatOriginalPrice(const Json& entry);
// "price" (missing 0) is below "originalPrice" (missing: the price).
bool hasDiscount(const Json& entry);
// The saving in whole percent; 0 without a discount.
qint64 discountPercent(const Json& entry);
// The struck-through US list price (ending in 99 cents), none without a discount
// or a US price above 0.
std::optional<qint64> usdOriginalPrice(const Json& entry);
std::optional<QString> formatUsdOriginalPrice(const Json& entry);

// The display-price table's price of the plan name for this build's platform, in
// cents (a fraction cut off); none when the table has no such number from 0 up.
std::optional<qint64> displayPriceFor(const QString& name);
std::optional<qint64> displayPriceUsdFor(const QString& name);

// The in-app product of a plan name: an exact name of the table, else the first
// whose name matches without case, blanks, hyphens and underscores.
std::optional<QString> inAppProductIdForPlan(const std::optional<QString>& name);

// "windows" in the direct-download build, "ios" in the store build.
QString pricePlatformKey();
bool isAppStoreBuild();

}  // namespace nimbara
