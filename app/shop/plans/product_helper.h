#pragma once

#include "app/backend/envelope/json.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace nimbara {

class AppLocalizations;

// The service's products as the plans the shop shows, and how a plan is put into
// words. Pure apart from the catalogue passed in and the debug log.
//
// A plan entry (normalizeProducts) is a map:
//   {"id": text, "name": text, "apple_sku": text (only when the product has one),
//    "period": days (a number), "price": cents, "originalPrice": cents (a real,
//    never absent), "color": ARGB}
class ProductHelper {
public:
    // Accent palette: blue, green, orange, red.
    static constexpr quint32 kPalette[4] = {0xFF2196F3, 0xFF66BB6A, 0xFFFFB74D, 0xFFF44336};

    // The plan entries of a product list, by price, then by period (the list given
    // is not changed). A product that cannot be sold is left out: one without an
    // "id", or whose "price" is no whole number of cents from 0 up (a price that
    // is missing is 0). The cheapest plan is blue, the first of the dearest red,
    // the others blended along the palette.
    static Json normalizeProducts(const Json& products);

    // "Monthly" reads "Monthly Package"; "45 Days" the catalogue's "45 Days
    // Package"; any other name is logged and reads "<name> Package".
    static QString getProductName(const AppLocalizations& texts, const QString& name);
    // Whole days ("30 days"), else whole hours ("12 hours"), else whole minutes.
    static QString getDurationLabel(const AppLocalizations& texts, double days);
    // "Best Value", "Most Popular" (also "MOST_POPULAR") and "Great Deal" in the
    // catalogue's words; none or empty reads empty; any other text as it is.
    static QString getBadgeLabel(const AppLocalizations& texts, const std::optional<QString>& badge);
    // A plan name as the name tables match it: lower case, without white space,
    // hyphens and underscores ("Two-Year" and "two year" both read "twoyear").
    static QString nameKey(const QString& name);
    // The colour of the plan at `position` of `count`.
    static quint32 planColor(int position, int count, bool isCheapest, bool isTop);
};

}  // namespace nimbara
