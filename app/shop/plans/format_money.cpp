/*
 * Both formatters share one helper and differ only in the currency prefix.
 */
#include "app/shop/plans/format_money.h"

#include "app/shell/locale/display_currency.h"

#include <cmath>

namespace nimbara {

namespace {

QString withPrefix(const QString& prefix, double cents) {
    // NaN is shown as zero, as it would otherwise print as "nan".
    if (std::isnan(cents)) cents = 0.0;
    QString digits = QString::number(cents / 100.0, 'f', 2);
    // An amount of -0.4 cents prints as "-0.00" and loses its sign here.
    if (digits == QLatin1String("-0.00")) digits = QStringLiteral("0.00");
    return prefix + digits;
}

}  // namespace

QString formatMoney(double cents) { return withPrefix(audCurrencyPrefix(), cents); }

QString formatUsd(double cents) { return withPrefix(usdCurrencyPrefix(), cents); }

}  // namespace nimbara
