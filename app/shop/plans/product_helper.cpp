/*
 * Turns the service's product list into the ordered, coloured entries the shop shows, and puts
 * plan names, periods and badges into the user's language. normalizeProducts passes the list
 * through sellable, sorts what is left, finds the cheapest and the dearest plan, and has entryOf
 * write each one in the colour planColor gives its place. The sort has to come before the
 * colouring, because a colour depends on the plan's position. The text methods each work on a
 * single value and keep no state between calls.
 */
#include "app/shop/plans/product_helper.h"

#include "app/backend/models/model_fields.h"
#include "app/catalogue/app_localizations.h"
#include "app/shell/settings/dev_log.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace nimbara {

namespace {

constexpr double kDefaultMonthlyCents = 1000.0;
constexpr qint64 kMicrosPerDay = 86'400'000'000;
constexpr qint64 kMicrosPerHour = 3'600'000'000;
constexpr qint64 kMicrosPerMinute = 60'000'000;
// A hundred million days are 8.64e18 microseconds, just below the 64-bit limit of about 9.22e18,
// so there is little room to raise this.
constexpr double kMaxDays = 100'000'000.0;

// A product that passed the checks. It borrows from the caller's list, so that list must stay
// unchanged while the plans are in use.
struct Sellable {
    const Json* product;  // in the list given
    qint64 price = 0;
    double period = 0.0;
};

std::optional<Sellable> sellable(const Json& product) {
    if (!product.is_object()) return std::nullopt;
    const Json* id = fields::find(product, "id");
    // An id that is not a string passes here; entryOf turns it into text.
    if (!id || (id->is_string() && id->get_ref<const std::string&>().empty())) return std::nullopt;
    Sellable plan{&product, 0, 0.0};
    if (const Json* price = fields::find(product, "price")) {
        const std::optional<qint64> cents = fields::centsOf(*price);
        if (!cents || *cents < 0) return std::nullopt;
        plan.price = *cents;
    }
    // A period that is missing or no number stays 0, which entryOf prices as one month.
    if (const Json* period = fields::find(product, "period"); period && period->is_number())
        plan.period = period->get<double>();
    return plan;
}

Json entryOf(const Sellable& plan, quint32 color) {
    // Without a usable original price the plan is set against 1000 cents a month: 365 days round
    // to 12 months and 12000 cents, while 7 days round to 0 and are raised to one month, 1000
    // cents.
    const double months = std::clamp(std::round(plan.period / 30.0), 1.0, 1000.0);
    double original = kDefaultMonthlyCents * months;
    const Json& product = *plan.product;
    if (const Json* given = fields::find(product, "original_price"); given && given->is_number()) {
        const double value = given->get<double>();
        if (value > 0 && std::isfinite(value)) original = value;
    }
    Json entry = fields::objectWithRoom(7);
    // sellable has already found the id. That matters, as operator[] on a const object must not be
    // given a missing key.
    entry["id"] = fields::utf8TextForm(product["id"]);
    const Json* name = fields::find(product, "name");
    entry["name"] = name ? fields::utf8TextForm(*name) : std::string();
    if (const Json* sku = fields::find(product, "apple_sku")) {
        std::string text = fields::utf8TextForm(*sku);
        if (!text.empty()) entry["apple_sku"] = std::move(text);
    }
    entry["period"] = plan.period;
    entry["price"] = plan.price;
    entry["originalPrice"] = original;
    entry["color"] = color;
    return entry;
}

// Mixes each colour channel on its own and makes the result opaque. Halfway from 0x21 (33) to 0x66
// (102) is 67.5, rounded to 68. t must lie within 0 and 1, or a channel could spill into its
// neighbour.
quint32 blend(quint32 a, quint32 b, double t) {
    quint32 color = 0xFF000000;
    for (int shift : {16, 8, 0}) {
        const double from = (a >> shift) & 0xFF;
        const double to = (b >> shift) & 0xFF;
        color |= static_cast<quint32>(std::lround(from + (to - from) * t)) << shift;
    }
    return color;
}

}  // namespace

QString ProductHelper::nameKey(const QString& name) {
    static const QRegularExpression separators(QStringLiteral("[\\s_-]+"));
    return name.toLower().remove(separators);
}

Json ProductHelper::normalizeProducts(const Json& products) {
    std::vector<Sellable> plans;
    if (products.is_array())
        for (const Json& product : products)
            if (std::optional<Sellable> plan = sellable(product)) plans.push_back(std::move(*plan));
    std::stable_sort(plans.begin(), plans.end(), [](const Sellable& a, const Sellable& b) {
        if (a.price != b.price) return a.price < b.price;
        return a.period < b.period;
    });
    Json entries = Json::array();
    if (plans.empty()) return entries;
    const int count = static_cast<int>(plans.size());
    int cheapest = 0;
    int top = 0;
    // The strict comparison keeps the first of equal prices as top: 500, 900, 900 gives index 1. A
    // lone plan is both cheapest and top, and planColor settles that in favour of cheapest.
    for (int j = 1; j < count; ++j) {
        if (plans[j].price < plans[cheapest].price && plans[j].price > 0) cheapest = j;
        if (plans[j].price > plans[top].price) top = j;
    }
    for (int j = 0; j < count; ++j) entries.push_back(entryOf(plans[j], planColor(j, count, j == cheapest, j == top)));
    return entries;
}

quint32 ProductHelper::planColor(int position, int count, bool isCheapest, bool isTop) {
    if (isCheapest) return kPalette[0];
    if (isTop) return kPalette[3];
    if (count == 1) return kPalette[0];
    // Spreads the positions over the palette's indices 0 to 3: position 1 of 3 gives 1.5, halfway
    // between green and orange. The divisor is held at 1 or more, so a count of 0 cannot divide by
    // zero.
    const double x = static_cast<double>(position) / std::clamp(count - 1, 1, std::max(count, 1)) * 3.0;
    const double low = std::floor(x);
    const double high = std::ceil(x);
    const auto index = [](double value) { return static_cast<int>(std::clamp(value, 0.0, 3.0)); };
    if (low == high) return kPalette[index(low)];
    return blend(kPalette[index(low)], kPalette[index(high)], x - low);
}

QString ProductHelper::getProductName(const AppLocalizations& texts, const QString& name) {
    const QString key = nameKey(name);
    struct Row {
        std::initializer_list<const char*> keys;
        QString (AppLocalizations::*text)() const;
    };
    static const Row rows[] = {
        {{"daily", "day", "1day", "oneday"}, &AppLocalizations::dailyPackage},
        {{"weekly", "week", "1week", "oneweek"}, &AppLocalizations::weeklyPackage},
        {{"monthly", "month", "1month", "onemonth"}, &AppLocalizations::monthlyPackage},
        {{"quarterly", "quarter", "3month", "3months", "threemonth", "threemonths"}, &AppLocalizations::quarterlyPackage},
        {{"semiannual", "semiannually", "halfyear", "halfyearly", "6month", "6months", "sixmonth", "sixmonths"},
         &AppLocalizations::semiAnnualPackage},
        {{"annual", "annually", "yearly", "year", "1year", "oneyear"}, &AppLocalizations::annualPackage},
        {{"2year", "2years", "twoyear", "twoyears", "biennial"}, &AppLocalizations::twoYearPackage},
    };
    // The key is already in lower case and without separators, so a spelling added to the table
    // must be too, or it cannot match.
    for (const Row& row : rows)
        for (const char* candidate : row.keys)
            if (key == QLatin1String(candidate)) return (texts.*row.text)();
    // Matched against the name as given, case included: "45 Days" fits, "45 days" falls through to
    // the logged fallback. A number too large for int does the same.
    static const QRegularExpression days(QStringLiteral("^(\\d+) Days$"));
    if (const QRegularExpressionMatch match = days.match(name); match.hasMatch()) {
        bool ok = false;
        const int count = match.captured(1).toInt(&ok);
        if (ok) return texts.daysPackage(count);
    }
    logEvent(QStringLiteral("ProductHelper.getProductName: unmatched product name \"%1\" (key \"%2\") \u2014"
                            " falling back to untranslated English. Add a case above plus an l10n key for it.")
                 .arg(name, key),
             QStringLiteral("ProductHelper"));
    return name + QStringLiteral(" Package");
}

QString ProductHelper::getDurationLabel(const AppLocalizations& texts, double days) {
    // Whole microseconds; a period is held within 0 and a hundred million days (the
    // microseconds stay within 64 bits).
    const double held = std::isfinite(days) ? std::clamp(days, 0.0, kMaxDays) : 0.0;
    const auto us = static_cast<qint64>(held * kMicrosPerDay);
    // The largest unit with at least one whole step wins and the rest is cut off: 1.5 days read as
    // 1 day, 0.5 as 12 hours, 0 as 0 minutes.
    if (const qint64 whole = us / kMicrosPerDay; whole >= 1)
        return QString::number(whole) + u' ' + texts.daysUnit(static_cast<int>(whole));
    if (const qint64 hours = us / kMicrosPerHour; hours >= 1)
        return QString::number(hours) + u' ' + texts.hoursUnit(static_cast<int>(hours));
    const qint64 minutes = us / kMicrosPerMinute;
    return QString::number(minutes) + u' ' + texts.minutesUnit(static_cast<int>(minutes));
}

QString ProductHelper::getBadgeLabel(const AppLocalizations& texts, const std::optional<QString>& badge) {
    if (!badge || badge->isEmpty()) return QString();
    if (*badge == QLatin1String("Best Value")) return texts.bestValueBadge();
    if (*badge == QLatin1String("Most Popular") || *badge == QLatin1String("MOST_POPULAR")) return texts.mostPopularBadge();
    if (*badge == QLatin1String("Great Deal")) return texts.greatDealBadge();
    return *badge;
}

}  // namespace nimbara
