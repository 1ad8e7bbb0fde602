/*
 * Joins a plan's JSON entry with the display price table and the in-app product list, and derives
 * the prices and discounts to show. The plan name is the key to both lookups, and the distribution
 * channel picks the table's fields. shopCardEntry writes displayPrice and displayPriceUsd into a
 * copy of the entry; formatDisplayPrice and usdOriginalPrice read them, so they belong after it.
 * Amounts are in cents, and a missing figure becomes none or zero, not an error.
 */
#include "app/shop/plans/plan_prices.h"

#include "app/backend/models/display_prices.h"
#include "app/backend/models/model_fields.h"
#include "app/shell/settings/distribution_channel.h"
#include "app/shop/plans/format_money.h"
#include "app/shop/plans/product_helper.h"

#include <cmath>

namespace nimbara {

namespace {

struct InAppProduct {
    const char* plan;
    const char* productId;
};
// A plan without a row here has no in-app product id.
constexpr InAppProduct kInAppProducts[] = {
    {"Daily", "HARBELLOWPLANDAY"},       {"Monthly", "HARBELLOWPLANMON"}, {"Quarterly", "HARBELLOWPLANQUA"},
    {"Semi-Annual", "HARBELLOWPLANSEM"}, {"Annual", "HARBELLOWPLANYEA"},  {"Two-Year", "HARBELLOWPLANTWY"},
};

// A figure of the entry as a number; none when missing or not a number.
std::optional<double> numberAt(const Json& entry, const char* key) {
    const Json* value = fields::find(entry, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// The field name is the platform key plus the suffix, such as "ios_onetime_usd". A missing plan or
// field, or a negative price, gives none so that the caller can fall back; zero is accepted.
std::optional<qint64> tablePrice(const QString& name, const QString& suffix) {
    const Json& table = displayPrices();
    const auto prices = table.find(name.toStdString());
    if (prices == table.end() || !prices->is_object()) return std::nullopt;
    // The joined key is a temporary that lives until the end of this statement, so its c_str
    // pointer must not be kept.
    const Json* value = fields::find(*prices, (pricePlatformKey() + suffix).toStdString().c_str());
    if (!value) return std::nullopt;
    const std::optional<qint64> cents = fields::centsOf(*value);
    if (!cents || *cents < 0) return std::nullopt;
    return cents;
}

QString nameOf(const Json& entry) {
    const Json* name = fields::find(entry, "name");
    return name ? fields::textForm(*name) : QString();
}

}  // namespace

QString pricePlatformKey() { return isDirectDistribution() ? QStringLiteral("windows") : QStringLiteral("ios"); }

bool isAppStoreBuild() { return !isDirectDistribution(); }

std::optional<qint64> displayPriceFor(const QString& name) { return tablePrice(name, QStringLiteral("_onetime")); }

std::optional<qint64> displayPriceUsdFor(const QString& name) { return tablePrice(name, QStringLiteral("_onetime_usd")); }

std::optional<QString> inAppProductIdForPlan(const std::optional<QString>& name) {
    if (!name) return std::nullopt;
    for (const InAppProduct& row : kInAppProducts)
        if (*name == QLatin1String(row.plan)) return QString::fromLatin1(row.productId);
    // An exact name wins; only then are names compared by key. Both sides go through nameKey, so
    // the table can keep its names in plain spelling.
    const QString key = ProductHelper::nameKey(*name);
    for (const InAppProduct& row : kInAppProducts)
        if (key == ProductHelper::nameKey(QLatin1String(row.plan))) return QString::fromLatin1(row.productId);
    return std::nullopt;
}

Json shopCardEntry(const Json& planEntry) {
    // The work is done on a copy. Anything but an object starts as an empty one, because setting
    // keys on an array or a string would throw.
    Json card = planEntry.is_object() ? planEntry : Json::object();
    const QString name = nameOf(card);
    if (const std::optional<QString> sku = inAppProductIdForPlan(name)) card["apple_sku"] = sku->toStdString();
    card["billing"] = "onetime";
    qint64 display = 0;
    // The table's price wins over the entry's own; with neither readable the card shows zero.
    if (const std::optional<qint64> table = displayPriceFor(name))
        display = *table;
    else if (const Json* price = fields::find(card, "price"))
        display = fields::centsOf(*price).value_or(0);
    card["displayPrice"] = display;
    // Without a table figure, a displayPriceUsd already in the entry stays as it was.
    if (const std::optional<qint64> usd = displayPriceUsdFor(name)) card["displayPriceUsd"] = *usd;
    // Other plans get an explicit null, so the key is present on each card.
    card["badge"] = name == QLatin1String("Annual") ? Json("MOST_POPULAR") : Json();
    return card;
}

QString formatDisplayPrice(const Json& entry) {
    return formatMoney(numberAt(entry, "displayPrice").value_or(numberAt(entry, "price").value_or(0.0)));
}

QString formatOriginalPrice(const Json& entry) {
    return formatMoney(numberAt(entry, "originalPrice").value_or(numberAt(entry, "price").value_or(0.0)));
}

bool hasDiscount(const Json& entry) {
    const double price = numberAt(entry, "price").value_or(0.0);
    // Without an originalPrice the price is compared with itself, which gives no discount.
    return price < numberAt(entry, "originalPrice").value_or(price);
}

qint64 discountPercent(const Json& entry) {
    const double price = numberAt(entry, "price").value_or(0.0);
    const double list = numberAt(entry, "originalPrice").value_or(price);
    // A list price of zero or less is refused, as it is the divisor below.
    if (!(price < list) || !(list > 0)) return 0;
    // A price of 7500 against a list price of 10000 gives 25; fractions round to the nearest whole
    // percent.
    return std::llround((list - price) / list * 100.0);
}

std::optional<qint64> usdOriginalPrice(const Json& entry) {
    if (!hasDiscount(entry)) return std::nullopt;
    const Json* given = fields::find(entry, "displayPriceUsd");
    const std::optional<qint64> usd = given ? fields::centsOf(*given) : std::nullopt;
    if (!usd || *usd <= 0) return std::nullopt;
    const double price = numberAt(entry, "price").value_or(0.0);
    const double list = numberAt(entry, "originalPrice").value_or(price);
    // hasDiscount takes a missing price as zero, but here the price is a divisor and must be
    // positive.
    if (!(price > 0) || !(price < list)) return std::nullopt;
    // Scales the US price by the entry's own ratio, rounds up to whole dollars and later takes off
    // one cent: 999 with a price of 1500 and a list price of 3000 gives 1998, then 2000, then
    // 1999.
    const double rounded = std::ceil(static_cast<double>(*usd) * list / price / 100.0) * 100.0;
    // Beyond any amount a double holds exactly there is no list price to show.
    if (!(rounded <= static_cast<double>(fields::kMaxCents))) return std::nullopt;
    // The larger value is taken so that the list price cannot fall below the US price shown with
    // it.
    return std::max(static_cast<qint64>(rounded) - 1, *usd);
}

std::optional<QString> formatUsdOriginalPrice(const Json& entry) {
    const std::optional<qint64> usd = usdOriginalPrice(entry);
    if (!usd) return std::nullopt;
    return formatUsd(static_cast<double>(*usd));
}

}  // namespace nimbara
