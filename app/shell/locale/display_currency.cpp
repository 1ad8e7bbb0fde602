/*
 * Keeps the label and amount prefix of two currencies in globals shared by the whole process.
 * updateDisplayCurrency() replaces both entries, and the getters return copies.
 */
#include "app/shell/locale/display_currency.h"

namespace nimbara {

namespace {
struct Currency {
    QString label;
    QString prefix;
};
Currency g_aud{QStringLiteral("AUD"), QStringLiteral("A$")};
Currency g_usd{QStringLiteral("USD"), QStringLiteral("US$")};

Currency currencyFrom(const std::optional<QString>& name, const QString& code, const QString& symbol) {
    const QString label = name.value_or(code);
    const QString trimmed = label.trimmed();
    // "AUD" or a blank name gives "A$", while " Dollar " gives "Dollar " with one trailing blank.
    // The label keeps the name untrimmed.
    const QString prefix = !trimmed.isEmpty() && trimmed != code ? trimmed + u' ' : symbol;
    return Currency{label, prefix};
}
}  // namespace

QString audCurrencyLabel() { return g_aud.label; }
QString audCurrencyPrefix() { return g_aud.prefix; }
QString usdCurrencyLabel() { return g_usd.label; }
QString usdCurrencyPrefix() { return g_usd.prefix; }

void updateDisplayCurrency(const std::optional<QString>& audName, const std::optional<QString>& usdName) {
    g_aud = currencyFrom(audName, QStringLiteral("AUD"), QStringLiteral("A$"));
    g_usd = currencyFrom(usdName, QStringLiteral("USD"), QStringLiteral("US$"));
}

}  // namespace nimbara
